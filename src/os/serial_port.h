// Serial ports through termios: the device of a port number, opening a
// port raw and for one user, line settings in both directions, and the
// mode strings that describe settings as text.
//
// Mode strings come in two forms, and a string may mix their parts:
//   "baud=9600 parity=N data=8 stop=1 xon=on odsr=off octs=off dtr=on
//    rts=hs idsr=off to=on"      (any subset, any order, any case)
//   "9600,n,8,1[,x|p]"           (baud, parity, data bits, stop bits, and
//                                 x for XON/XOFF or p for hardware flow)
// Two-digit bauds are the usual abbreviations (96 is 9600, 19 is 19200).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

enum class LineControl : uint8_t { Off, On, Handshake, Toggle };

struct SerialSettings {
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;
  uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  bool xonXoff = false;  // in both directions
  bool ctsFlow = false;  // output waits for CTS
  // DSR has no termios counterpart: these are kept and reported only.
  bool dsrFlow = false;
  bool dsrSensitivity = false;
  LineControl dtr = LineControl::On;
  LineControl rts = LineControl::On;
};

struct SerialTimeouts {
  uint32_t readTotalMs = 0;   // 0: a read waits for all its bytes
  uint32_t writeTotalMs = 0;  // 0: a write waits until it is done
};

// "/dev/ttyS<port - 1>"; empty for a port below 1.
std::string SerialDevicePath(int port);

// Changes the settings the text names (others keep their values); "to="
// sets the write time-out (on: 60 s). False, with nothing changed, for text
// neither form reads.
bool ParseSerialMode(std::string_view text, SerialSettings* settings, SerialTimeouts* timeouts);

// Opens the device for reading and writing, non-blocking, without making it
// the controlling terminal, locked against a second open (flock), in raw
// mode. The descriptor, or -1 with errno set (EBUSY for a port in use).
int OpenSerialDevice(const std::string& path);

// Applies settings to an open port at once (0, or the errno). Changing the
// DTR and RTS lines is skipped where the device has no modem lines (a
// pseudo-terminal).
int ApplySerialSettings(int fd, const SerialSettings& settings);

// The line settings as the device has them (baud, data bits, parity, stop
// bits, XON/XOFF and CTS flow); other fields keep their values.
int ReadSerialSettings(int fd, SerialSettings* settings);

// Waits at most totalMs (0: no limit) for the whole buffer (untilFull) or
// for the first bytes; *done counts what came. 0, or the errno.
int ReadSerial(int fd, void* buffer, size_t size, uint32_t totalMs, bool untilFull, size_t* done);
// Writes within totalMs (0: no limit); ETIMEDOUT when nothing could be
// written in time.
int WriteSerial(int fd, const void* buffer, size_t size, uint32_t totalMs, size_t* done);

}  // namespace os
