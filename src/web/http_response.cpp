#include "web/http_response.h"

#include "com/codepage.h"
#include "web/http_status.h"

namespace web {

namespace {

// Where the footer of generated pages points.
constexpr std::string_view kHomePage = "https://velmar2.example/";

bool HasContentTypeLine(const HttpResponse& response) {
  if (!response.NamedHeader("Content-Type").empty()) return true;
  std::string_view raw = response.rawHeaders;
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find("\r\n", at);
    std::string_view line = raw.substr(at, end == std::string_view::npos ? end : end - at);
    if (line.size() >= 13 && com::EqualsIgnoreCaseAscii(line.substr(0, 13), "Content-Type:")) return true;
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  return false;
}

}  // namespace

bool HasLineBreakOrNul(std::string_view bytes) { return bytes.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

void HttpResponse::Reset() {
  status = 200;
  customStatus.clear();
  headersSent = false;
  buffering = true;
  rawHeaders.clear();
  namedHeaders.clear();
  body.clear();
}

HeaderChange HttpResponse::SetNamedHeader(std::string_view name, std::string_view value) {
  if (headersSent) return HeaderChange::kHeadersSent;
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value) || name.find(':') != std::string_view::npos)
    return HeaderChange::kInvalidHeader;
  for (auto it = namedHeaders.begin(); it != namedHeaders.end(); ++it) {
    if (!com::EqualsIgnoreCaseAscii(it->first, name)) continue;
    if (value.empty())
      namedHeaders.erase(it);
    else
      it->second.assign(value);
    return HeaderChange::kDone;
  }
  if (!value.empty()) namedHeaders.emplace_back(std::string(name), std::string(value));
  return HeaderChange::kDone;
}

HeaderChange HttpResponse::AppendHeader(std::string_view name, std::string_view value) {
  if (headersSent) return HeaderChange::kHeadersSent;
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value) || name.find(':') != std::string_view::npos)
    return HeaderChange::kInvalidHeader;
  size_t length = name.size() + 2 + value.size() + 2;
  if (rawHeaders.size() + length > kMaxRawHeaders) return HeaderChange::kDone;  // left out whole
  rawHeaders.append(name).append(": ").append(value).append("\r\n");
  return HeaderChange::kDone;
}

HeaderChange HttpResponse::AppendHeaderText(std::string_view lines) {
  if (headersSent) return HeaderChange::kHeadersSent;
  // Only whole lines: every CR must start a CR LF that ends a line, and the
  // text must end with one; no NUL and no bare LF.
  if (lines.empty()) return HeaderChange::kDone;
  if (lines.size() < 2 || lines.substr(lines.size() - 2) != "\r\n" || lines.find('\0') != std::string_view::npos)
    return HeaderChange::kInvalidHeader;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r')) return HeaderChange::kInvalidHeader;
    if (lines[i] == '\r' && (i + 1 >= lines.size() || lines[i + 1] != '\n')) return HeaderChange::kInvalidHeader;
  }
  if (rawHeaders.size() + lines.size() > kMaxRawHeaders) return HeaderChange::kDone;
  rawHeaders.append(lines);
  return HeaderChange::kDone;
}

HeaderChange HttpResponse::SetStatusText(std::string_view text) {
  if (headersSent) return HeaderChange::kHeadersSent;
  if (HasLineBreakOrNul(text)) return HeaderChange::kInvalidHeader;
  customStatus.assign(text.substr(0, kMaxStatusText));
  return HeaderChange::kDone;
}

std::string_view HttpResponse::NamedHeader(std::string_view name) const {
  for (const auto& [key, value] : namedHeaders)
    if (com::EqualsIgnoreCaseAscii(key, name)) return value;
  return {};
}

std::string_view HttpResponse::StatusLineText() const {
  return customStatus.empty() ? StatusText(status) : std::string_view(customStatus);
}

int32_t HttpResponse::EffectiveStatus() const {
  return customStatus.empty() ? StatusCodeOf(StatusText(status)) : StatusCodeOf(customStatus);
}

std::string ErrorPage(std::string_view statusText, std::string_view serverVersion) {
  std::string page;
  page.reserve(256);
  page.append("<html><head><title>").append(statusText).append("</title></head>\r\n<body><h1>").append(statusText);
  page.append("</h1><hr>\r\n<small>Host by <a href=\"").append(kHomePage).append("\" target=\"_blank\">");
  page.append(serverVersion).append("</a></small>\r\n</body></html>");
  return page;
}

std::string ComposeHead(const HttpResponse& response, const HeadFacts& facts, std::string* errorPage) {
  errorPage->clear();
  std::string_view statusText = response.StatusLineText();
  const int32_t code = response.EffectiveStatus();
  std::string head;
  head.reserve(256 + response.rawHeaders.size() + facts.siteHeaders.size());
  head.append("HTTP/1.1 ").append(statusText).append("\r\n");
  head.append(response.rawHeaders);
  for (const auto& [name, value] : response.namedHeaders)
    head.append(name).append(": ").append(value).append("\r\n");
  head.append(facts.siteHeaders);

  const bool informational = code >= 100 && code < 200;
  if (informational || code == 204) return head.append("\r\n");  // no body, no length
  if (code == 304) return head.append("Content-Length: 0\r\n\r\n");
  if (facts.hasBody) {
    if (facts.chunked) return head.append("Transfer-Encoding: chunked\r\n\r\n");
    if (!response.buffering) return head.append("\r\n");  // the body ends with the connection
    return head.append("Content-Length: ").append(std::to_string(facts.bodyLength)).append("\r\n\r\n");
  }
  if (code == 200) return head.append("Content-Length: 0\r\n\r\n");
  std::string page = ErrorPage(statusText, facts.serverVersion);
  head.append("Content-Length: ").append(std::to_string(page.size())).append("\r\n");
  if (!HasContentTypeLine(response)) head.append("Content-Type: text/html\r\n");
  head.append("\r\n");
  if (!facts.headRequest) *errorPage = std::move(page);
  return head;
}

}  // namespace web
