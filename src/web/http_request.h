// The request side of one HTTP exchange: the method, the raw target, the
// protocol, the values of the headers the server understands and every
// header line as received.
//
// One record belongs to each connection handler and is Reset before every
// request on a kept connection; the header lists keep their storage.
// The record is filled by HttpHeadParser (http_head_parser.h) and read by
// everything that answers the request. It is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/datetime.h"

namespace web {

// The order matters: later rules compare codes with Options (3) and Put (6).
enum class HttpMethod : int32_t {
  kGet = 0,
  kPost = 1,
  kHead = 2,
  kOptions = 3,
  kPropfind = 4,
  kDelete = 5,
  kPut = 6,
  kMove = 7,
  kCopy = 8,
  kMkcol = 9,
  kUnknown = 10,  // answered with 400
};

// The method code of a method text, compared without regard to case.
HttpMethod MethodFromText(std::string_view text);

// Limits on what a client may send; beyond them the head is refused with
// the status given, never cut to fit.
inline constexpr size_t kMaxRequestLine = 8192;     // 414
inline constexpr size_t kMaxTargetPart = 4096;      // path or query: 414
inline constexpr size_t kMaxHeaderLine = 8192;      // 431
inline constexpr size_t kMaxHead = 32768;           // 431
inline constexpr size_t kMaxHeaderLines = 100;      // 431
inline constexpr size_t kMaxHostName = 255;         // 400
inline constexpr int64_t kMaxBodyLength = 0x7FFFFFFF;  // 413

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  std::string methodText;  // as received (REQUEST_METHOD), at most 16 bytes
  std::string rawPath;     // the target up to "?", not decoded
  std::string query;       // after "?", not decoded
  std::string protocol;    // "HTTP/1.1"; empty for a request line without a version
  std::string hostName;    // the Host header up to its port
  int32_t hostPort = 80;
  std::string userAgent;
  std::string contentType;
  int64_t contentLength = 0;
  bool hasContentLength = false;
  bool chunked = false;         // Transfer-Encoding: chunked; the body is read decoded
  bool expectContinue = false;  // Expect: 100-continue
  int64_t bodyConsumed = 0;
  int32_t rangeStart = 0;
  int32_t rangeEnd = 0;
  bool hasRange = false;
  com::SYSTEMTIME ifModifiedSince{};
  std::string cookie;          // the raw Cookie header
  std::string acceptEncoding;  // lower case
  bool keepAlive = false;
  bool depthNotZero = false;
  bool contentLanguage = false;
  std::vector<std::string> headerNames;   // every header line, in arrival order
  std::vector<std::string> headerValues;

  void Reset();
  // The value of the first header line named `name` (any case), or "".
  std::string_view FindHeader(std::string_view name) const;
};

}  // namespace web
