/*
 * Applies SMTP dot-stuffing and CR LF line ends to message data piece by piece; the line state
 * carries across Encode calls until Finish ends the message and resets it.
 */
#include "net/smtp_data_writer.h"

namespace net {

std::string SmtpDataWriter::Encode(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + piece.size() / 32 + 4);
  for (char c : piece) {
    // Example: "a\r\nb" emits "a\r\n", sets afterCr_, then drops the LF.
    if (c == '\r') {
      out += "\r\n";
      atLineStart_ = true;
      afterCr_ = true;
      continue;
    }
    if (c == '\n') {
      if (!afterCr_) out += "\r\n";
      atLineStart_ = true;
      afterCr_ = false;
      continue;
    }
    if (atLineStart_ && c == '.') out += '.';
    out += c;
    atLineStart_ = false;
    afterCr_ = false;
  }
  return out;
}

std::string SmtpDataWriter::Finish() {
  std::string out = atLineStart_ ? ".\r\n" : "\r\n.\r\n";
  Begin();
  return out;
}

}  // namespace net
