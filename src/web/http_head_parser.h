// The parser of a request head: the request line and the header lines.
//
// It is resumable. The connection appends what arrives to one head buffer
// whose start never moves, and calls Parse with the whole buffer each time;
// the parser goes on from where it stopped and stores nothing of the bytes
// but the values it fills into the record. So a head that comes one byte at
// a time is parsed exactly as one that comes whole.
//
// Rules:
//  1. A line ends at LF, with or without a CR before it; a CR anywhere else
//     in the head is malformed.
//  2. Empty lines before the request line are skipped.
//  3. A request line without a protocol (method and path alone) ends the
//     head at once: no header lines are read.
//  4. Nothing a client sends is cut to fit: a line, a target or a head over
//     its limit (http_request.h) refuses the request with its status.
//  5. Headers that could make two parsers disagree on where the body ends
//     (Transfer-Encoding with Content-Length, a Transfer-Encoding not ending
//     in chunked, differing or non-numeric Content-Length lines), lines
//     without a colon, with blanks before it, folded lines and a second Host
//     are refused with 400.
//
// States: request line --LF--> headers --empty line--> done; any --fault-->
// failed (status() says which); Reset starts over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/http_request.h"

namespace web {

enum class HeadResult { kNeedMore, kDone, kFailed };

class HttpHeadParser {
 public:
  // Parses head[scanned()..] into request (reset by the caller before the
  // first call of a request).
  HeadResult Parse(std::string_view head, HttpRequest* request);
  // Starts a new head.
  void Reset() { *this = HttpHeadParser(); }

  // Bytes of the buffer that belong to the head once it is done (the body,
  // or the next request, begins there).
  size_t headLength() const { return position_; }
  // The status of a refused head: 400, 413, 414 or 431.
  int32_t status() const { return status_; }

 private:
  enum class Phase { kRequestLine, kHeaders, kDone, kFailed };

  HeadResult Fail(int32_t status);
  // Fail for the line readers: always false.
  bool Refuse(int32_t status) {
    Fail(status);
    return false;
  }
  bool RequestLine(std::string_view line, HttpRequest* request);
  bool HeaderLine(std::string_view line, HttpRequest* request);

  Phase phase_ = Phase::kRequestLine;
  size_t position_ = 0;  // start of the first line not yet taken
  size_t headerLines_ = 0;
  bool sawHost_ = false;
  int32_t status_ = 0;
};

}  // namespace web
