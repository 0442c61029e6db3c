#include "os/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

namespace os {

namespace {

struct BaudSpeed {
  uint32_t baud;
  speed_t speed;
};

constexpr BaudSpeed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000},
};

std::optional<speed_t> SpeedOf(uint32_t baud) {
  for (const BaudSpeed& s : kSpeeds)
    if (s.baud == baud) return s.speed;
  return std::nullopt;
}

uint32_t BaudOf(speed_t speed) {
  for (const BaudSpeed& s : kSpeeds)
    if (s.speed == speed) return s.baud;
  return 0;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Trim(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

bool ParseBaud(const std::string& text, uint32_t* baud) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // The two-digit abbreviations of the mode command.
  switch (value) {
    case 11: value = 110; break;
    case 15: value = 150; break;
    case 30: value = 300; break;
    case 60: value = 600; break;
    case 12: value = 1200; break;
    case 24: value = 2400; break;
    case 48: value = 4800; break;
    case 96: value = 9600; break;
    case 19: value = 19200; break;
    default: break;
  }
  if (value == 0) return false;
  *baud = value;
  return true;
}

bool ParseParity(const std::string& text, uint8_t* parity) {
  if (text.size() != 1) return false;
  switch (text[0]) {
    case 'n': *parity = 0; return true;
    case 'o': *parity = 1; return true;
    case 'e': *parity = 2; return true;
    case 'm': *parity = 3; return true;
    case 's': *parity = 4; return true;
    default: return false;
  }
}

bool ParseDataBits(const std::string& text, uint8_t* bits) {
  if (text.size() != 1 || text[0] < '5' || text[0] > '8') return false;
  *bits = static_cast<uint8_t>(text[0] - '0');
  return true;
}

bool ParseStopBits(const std::string& text, uint8_t* stop) {
  if (text == "1") *stop = 0;
  else if (text == "1.5") *stop = 1;
  else if (text == "2") *stop = 2;
  else return false;
  return true;
}

bool ParseOnOff(const std::string& text, bool* value) {
  if (text == "on") *value = true;
  else if (text == "off") *value = false;
  else return false;
  return true;
}

bool ParseLine(const std::string& text, bool allowToggle, LineControl* value) {
  if (text == "on") *value = LineControl::On;
  else if (text == "off") *value = LineControl::Off;
  else if (text == "hs") *value = LineControl::Handshake;
  else if (allowToggle && text == "tg") *value = LineControl::Toggle;
  else return false;
  return true;
}

bool ParseKeyValues(const std::string& text, SerialSettings* s, SerialTimeouts* t) {
  for (const std::string& raw : Split(text, " \t")) {
    if (raw.empty()) continue;
    size_t eq = raw.find('=');
    if (eq == std::string::npos) return false;
    std::string key = raw.substr(0, eq), value = raw.substr(eq + 1);
    bool ok;
    bool flag = false;
    if (key == "baud") ok = ParseBaud(value, &s->baudRate);
    else if (key == "parity") ok = ParseParity(value, &s->parity);
    else if (key == "data") ok = ParseDataBits(value, &s->dataBits);
    else if (key == "stop") ok = ParseStopBits(value, &s->stopBits);
    else if (key == "xon") ok = ParseOnOff(value, &s->xonXoff);
    else if (key == "odsr") ok = ParseOnOff(value, &s->dsrFlow);
    else if (key == "octs") ok = ParseOnOff(value, &s->ctsFlow);
    else if (key == "idsr") ok = ParseOnOff(value, &s->dsrSensitivity);
    else if (key == "dtr") ok = ParseLine(value, false, &s->dtr);
    else if (key == "rts") ok = ParseLine(value, true, &s->rts);
    else if (key == "to") {
      ok = ParseOnOff(value, &flag);
      if (ok) t->writeTotalMs = flag ? 60000 : 0;
    } else ok = false;
    if (!ok) return false;
  }
  return true;
}

bool ParseCommaForm(const std::string& text, SerialSettings* s) {
  std::vector<std::string> parts = Split(text, ",");
  if (parts.size() > 5) return false;
  for (std::string& part : parts) part = Trim(part);
  if (!parts[0].empty() && !ParseBaud(parts[0], &s->baudRate)) return false;
  if (parts.size() > 1 && !parts[1].empty() && !ParseParity(parts[1], &s->parity)) return false;
  if (parts.size() > 2 && !parts[2].empty() && !ParseDataBits(parts[2], &s->dataBits)) return false;
  if (parts.size() > 3 && !parts[3].empty() && !ParseStopBits(parts[3], &s->stopBits)) return false;
  std::string flow = parts.size() > 4 ? parts[4] : "";
  if (flow.empty()) {
    s->xonXoff = s->ctsFlow = s->dsrFlow = false;
    s->dtr = s->rts = LineControl::On;
  } else if (flow == "x") {
    s->xonXoff = true;
    s->ctsFlow = s->dsrFlow = false;
    s->dtr = s->rts = LineControl::On;
  } else if (flow == "p") {
    s->xonXoff = false;
    s->ctsFlow = s->dsrFlow = true;
    s->dtr = s->rts = LineControl::Handshake;
  } else {
    return false;
  }
  return true;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What is left of a total time-out: -1 for none, else at least 0.
int Remaining(uint32_t totalMs, int64_t started) {
  if (totalMs == 0) return -1;
  int64_t left = static_cast<int64_t>(totalMs) - (NowMs() - started);
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string SerialDevicePath(int port) {
  if (port < 1) return {};
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool ParseSerialMode(std::string_view text, SerialSettings* settings, SerialTimeouts* timeouts) {
  std::string lowered = Trim(Lower(text));
  // "COM1:" in front names the port, which the caller already chose.
  if (lowered.starts_with("com")) {
    size_t colon = lowered.find(':');
    if (colon != std::string::npos) lowered = Trim(lowered.substr(colon + 1));
  }
  if (lowered.empty()) return false;
  SerialSettings s = *settings;
  SerialTimeouts t = *timeouts;
  bool ok = lowered.find('=') != std::string::npos ? ParseKeyValues(lowered, &s, &t) : ParseCommaForm(lowered, &s);
  if (!ok) return false;
  *settings = s;
  *timeouts = t;
  return true;
}

int OpenSerialDevice(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int error = 0;
  struct termios tio;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? EBUSY : errno;
  } else if (::tcgetattr(fd, &tio) != 0) {
    error = errno;
  } else {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) error = errno;
  }
  if (error) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int ApplySerialSettings(int fd, const SerialSettings& s) {
  struct termios tio;
  if (::tcgetattr(fd, &tio) != 0) return errno;
  std::optional<speed_t> speed = SpeedOf(s.baudRate);
  if (!speed || s.dataBits < 5 || s.dataBits > 8 || s.parity > 4 || s.stopBits > 2) return EINVAL;
  ::cfsetispeed(&tio, *speed);
  ::cfsetospeed(&tio, *speed);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[s.dataBits - 5];
  switch (s.parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // Parity is checked for every setting but none.
  if (s.parity) tio.c_iflag |= INPCK;
  else tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  // Termios has one and two stop bits; one and a half is the two-bit
  // setting, which the hardware sends as 1.5 with five data bits.
  if (s.stopBits) tio.c_cflag |= CSTOPB;
  if (s.ctsFlow || s.rts == LineControl::Handshake) tio.c_cflag |= CRTSCTS;
  if (s.xonXoff) tio.c_iflag |= IXON | IXOFF;
  else tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) {
    // A pseudo-terminal has no modem lines to set.
    return errno == ENOTTY || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
  }
  auto set = [&](int bit, LineControl control) {
    if (control == LineControl::Off) lines &= ~bit;
    else lines |= bit;
  };
  set(TIOCM_DTR, s.dtr);
  set(TIOCM_RTS, s.rts);
  return ::ioctl(fd, TIOCMSET, &lines) == 0 ? 0 : errno;
}

int ReadSerialSettings(int fd, SerialSettings* s) {
  struct termios tio;
  if (::tcgetattr(fd, &tio) != 0) return errno;
  if (uint32_t baud = BaudOf(::cfgetospeed(&tio))) s->baudRate = baud;
  switch (tio.c_cflag & CSIZE) {
    case CS5: s->dataBits = 5; break;
    case CS6: s->dataBits = 6; break;
    case CS7: s->dataBits = 7; break;
    default: s->dataBits = 8; break;
  }
  if (!(tio.c_cflag & PARENB)) s->parity = 0;
  else if (tio.c_cflag & CMSPAR) s->parity = (tio.c_cflag & PARODD) ? 3 : 4;
  else s->parity = (tio.c_cflag & PARODD) ? 1 : 2;
  if (!(tio.c_cflag & CSTOPB)) s->stopBits = 0;
  else if (s->stopBits == 0) s->stopBits = 2;
  s->xonXoff = (tio.c_iflag & IXON) != 0;
  s->ctsFlow = (tio.c_cflag & CRTSCTS) != 0;
  return 0;
}

int ReadSerial(int fd, void* buffer, size_t size, uint32_t totalMs, bool untilFull, size_t* done) {
  *done = 0;
  int64_t started = NowMs();
  while (*done < size) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + *done, size - *done);
    if (n > 0) {
      *done += static_cast<size_t>(n);
      if (!untilFull) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return *done ? 0 : errno;
    int wait = Remaining(totalMs, started);
    if (wait == 0) break;
    struct pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) break;
    // A hang-up with nothing to read ends the read instead of spinning.
    if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) break;
  }
  return 0;
}

int WriteSerial(int fd, const void* buffer, size_t size, uint32_t totalMs, size_t* done) {
  *done = 0;
  int64_t started = NowMs();
  while (*done < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + *done, size - *done);
    if (n > 0) {
      *done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    int wait = Remaining(totalMs, started);
    if (wait == 0) return *done ? 0 : ETIMEDOUT;
    struct pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return *done ? 0 : ETIMEDOUT;
  }
  return 0;
}

}  // namespace os
