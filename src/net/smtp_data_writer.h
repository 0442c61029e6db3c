// The transparency rule of SMTP message data: every line that begins with
// "." gets a second "." and every bare CR or LF becomes CR LF, so that no
// text a script sends can end the message early and have its rest read as
// commands. The state survives between pieces, so a message may be written
// in any number of parts (a CR at the end of one and an LF at the start of
// the next make one line end).
#pragma once

#include <string>
#include <string_view>

namespace net {

class SmtpDataWriter {
 public:
  // Starts a new message (the first byte is at the start of a line).
  void Begin() { *this = SmtpDataWriter(); }
  // The bytes to send for the next piece of the message.
  std::string Encode(std::string_view piece);
  // The bytes that end the message: a line end when the last line is open,
  // then the lone ".".
  std::string Finish();

 private:
  bool atLineStart_ = true;
  bool afterCr_ = false;  // the last byte was a CR already sent as CR LF
};

}  // namespace net
