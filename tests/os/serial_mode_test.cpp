// Mode strings of serial ports in both forms, and the text they refuse.
#include <gtest/gtest.h>

#include "os/serial_port.h"

namespace os {
namespace {

TEST(SerialMode, BothFormsAndTheirParts) {
  struct Case {
    const char* text;
    uint32_t baud;
    int data, parity, stop;
    bool xon, cts;
    uint32_t writeTimeout;
  } cases[] = {
      {"baud=9600 parity=N data=8 stop=1", 9600, 8, 0, 0, false, false, 0},
      {"BAUD=19200 PARITY=e DATA=7 STOP=2 xon=on to=on", 19200, 7, 2, 2, true, false, 60000},
      {"baud=115200 parity=m stop=1.5 octs=on", 115200, 8, 3, 1, false, true, 0},
      {"9600,n,8,1", 9600, 8, 0, 0, false, false, 0},
      {"96,o,7,2,x", 9600, 7, 1, 2, true, false, 0},
      {"COM1: 2400,s,5,1.5,p", 2400, 5, 4, 1, false, true, 0},
      {"19,e", 19200, 8, 2, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SerialSettings s;
    SerialTimeouts t;
    ASSERT_TRUE(ParseSerialMode(c.text, &s, &t)) << c.text;
    EXPECT_EQ(s.baudRate, c.baud) << c.text;
    EXPECT_EQ(s.dataBits, c.data) << c.text;
    EXPECT_EQ(s.parity, c.parity) << c.text;
    EXPECT_EQ(s.stopBits, c.stop) << c.text;
    EXPECT_EQ(s.xonXoff, c.xon) << c.text;
    EXPECT_EQ(s.ctsFlow, c.cts) << c.text;
    EXPECT_EQ(t.writeTotalMs, c.writeTimeout) << c.text;
  }
  SerialSettings s;
  SerialTimeouts t;
  ParseSerialMode("dtr=hs rts=tg odsr=on idsr=on", &s, &t);
  EXPECT_EQ(s.dtr, LineControl::Handshake);
  EXPECT_EQ(s.rts, LineControl::Toggle);
  EXPECT_TRUE(s.dsrFlow && s.dsrSensitivity);
}

TEST(SerialMode, RefusedTextChangesNothing) {
  for (const char* text : {"", "baud=", "baud=x", "parity=q", "data=9", "stop=3", "xon=maybe", "speed=9600",
                           "9600,n,8,1,z", "9600,n,8,1,x,extra", "dtr=tg", "1234567890"}) {
    SerialSettings s;
    s.baudRate = 1200;
    SerialTimeouts t;
    EXPECT_FALSE(ParseSerialMode(text, &s, &t)) << text;
    EXPECT_EQ(s.baudRate, 1200u) << text;
  }
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(0), "");
}

}  // namespace
}  // namespace os
