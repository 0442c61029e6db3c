#include "web/http_request.h"

#include <array>

#include "com/codepage.h"

namespace web {

namespace {

constexpr std::array<std::string_view, 10> kMethodNames = {
    "GET", "POST", "HEAD", "OPTIONS", "PROPFIND", "DELETE", "PUT", "MOVE", "COPY", "MKCOL",
};

}  // namespace

HttpMethod MethodFromText(std::string_view text) {
  for (size_t i = 0; i < kMethodNames.size(); ++i)
    if (com::EqualsIgnoreCaseAscii(text, kMethodNames[i])) return static_cast<HttpMethod>(i);
  return HttpMethod::kUnknown;
}

void HttpRequest::Reset() {
  method = HttpMethod::kGet;
  methodText.clear();
  rawPath.clear();
  query.clear();
  protocol.clear();
  hostName.clear();
  hostPort = 80;
  userAgent.clear();
  contentType.clear();
  contentLength = 0;
  hasContentLength = false;
  chunked = false;
  expectContinue = false;
  bodyConsumed = 0;
  rangeStart = rangeEnd = 0;
  hasRange = false;
  ifModifiedSince = com::SYSTEMTIME{};
  cookie.clear();
  acceptEncoding.clear();
  keepAlive = false;
  depthNotZero = false;
  contentLanguage = false;
  headerNames.clear();
  headerValues.clear();
}

std::string_view HttpRequest::FindHeader(std::string_view name) const {
  for (size_t i = 0; i < headerNames.size(); ++i)
    if (com::EqualsIgnoreCaseAscii(headerNames[i], name)) return headerValues[i];
  return {};
}

}  // namespace web
