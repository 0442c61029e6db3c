/*
 * Parses an HTTP request head incrementally: Parse is called again as bytes arrive, each time with
 * the head from its start, and position_ marks the first unread line. The first non-empty line is
 * the request line, and the lines after it are headers up to an empty line. Each header line is
 * checked and stored by name and value. It is then handed by case-insensitive name to a handler in
 * kHeaders, which fills typed fields of the request or returns a status that refuses it. kDone and
 * kFailed persist, so later calls return them without reading.
 */
#include "web/http_head_parser.h"

#include <array>
#include <charconv>

#include "com/codepage.h"
#include "web/http_date.h"

namespace web {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && com::EqualsIgnoreCaseAscii(text.substr(0, prefix.size()), prefix);
}

// Leading decimal digits with an optional sign, as C's atoi reads them
// (0 when there are none), held to 32 bits.
int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Saturates rather than overflowing: "99999999999" gives INT32_MAX and "-12ab" gives -12.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// A header name is a token: no blanks, controls or separators a client
// could use to make two readers see different names.
bool IsTokenChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
    case '"': case '/': case '[': case ']': case '?': case '=': case '{': case '}':
      return false;
    default:
      return true;
  }
}

// Values may hold any byte but the controls other than tab.
bool IsValueText(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// What a recognised header does to the record; 0 or the status that refuses it.
using HeaderHandler = int32_t (*)(std::string_view value, HttpRequest* request, bool* sawHost);

int32_t OnContentLength(std::string_view value, HttpRequest* r, bool*) {
  // More than 18 characters is refused as too large before parsing, which keeps any accepted
  // number within int64.
  if (value.empty() || value.size() > 18) return value.empty() ? 400 : 413;
  int64_t length = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The sign test refuses "-5", which from_chars alone would accept; trailing text such as "5x"
  // fails the end check.
  if (error != std::errc() || end != value.data() + value.size() || value[0] == '-' || value[0] == '+') return 400;
  // A repeated Content-Length must equal the first. A length after chunked is refused, as
  // OnTransferEncoding refuses chunked after a length, so either order fails.
  if (r->hasContentLength && r->contentLength != length) return 400;
  if (r->chunked) return 400;
  if (length > kMaxBodyLength) return 413;
  r->contentLength = length;
  r->hasContentLength = true;
  return 0;
}

int32_t OnTransferEncoding(std::string_view value, HttpRequest* r, bool*) {
  if (r->hasContentLength) return 400;
  // Only chunked, last and once, can be read here: anything else leaves the
  // end of the body unknown.
  size_t comma = value.rfind(',');
  std::string_view last = TrimBlanks(comma == std::string_view::npos ? value : value.substr(comma + 1));
  // "chunked" must be the last element and not seen before: "identity" or a second chunked header
  // gets 400, while "gzip, chunked" gets 501.
  if (!com::EqualsIgnoreCaseAscii(last, "chunked") || r->chunked) return 400;
  if (comma != std::string_view::npos) return 501;  // another coding under the chunks
  r->chunked = true;
  return 0;
}

int32_t OnRange(std::string_view value, HttpRequest* r, bool*) {
  if (!StartsWithIgnoringCase(value, "bytes=")) return 0;
  size_t dash = value.find('-');
  if (dash == std::string_view::npos) return 0;
  // Only the first range is read, the start from after "bytes=" and the end from after the first
  // dash: "bytes=100-199" gives 100 and 199, "bytes=500-" gives 500 and 0, "bytes=-500" gives -500
  // and 500.
  r->rangeStart = LeadingNumber(value.substr(6));
  r->rangeEnd = LeadingNumber(value.substr(dash + 1));
  r->hasRange = true;
  return 0;
}

int32_t OnContentType(std::string_view value, HttpRequest* r, bool*) {
  r->contentType.assign(value);
  return 0;
}

int32_t OnCookie(std::string_view value, HttpRequest* r, bool*) {
  r->cookie.assign(value);
  return 0;
}

int32_t OnAcceptEncoding(std::string_view value, HttpRequest* r, bool*) {
  r->acceptEncoding.assign(value);
  // Kept with ASCII letters lower-cased.
  for (char& c : r->acceptEncoding)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return 0;
}

int32_t OnConnection(std::string_view value, HttpRequest* r, bool*) {
  // Replaces the protocol's default: any value other than Keep-Alive alone, such as "close" or
  // "keep-alive, Upgrade", turns keepAlive off.
  r->keepAlive = com::EqualsIgnoreCaseAscii(value, "Keep-Alive");
  return 0;
}

int32_t OnHost(std::string_view value, HttpRequest* r, bool* sawHost) {
  // A second Host, or one longer than kMaxHostName, is refused; HeaderLine passes only non-empty
  // values, so front below has a byte to read.
  if (*sawHost || value.size() > kMaxHostName) return 400;
  *sawHost = true;
  // A bracketed IPv6 literal keeps its colons.
  size_t portColon = value.find(':', value.front() == '[' ? value.find(']') : 0);
  // "[::1]:8080" gives host "[::1]" and port 8080; "example.com" keeps the whole value and leaves
  // hostPort as it was.
  r->hostName.assign(value.substr(0, portColon));
  if (portColon != std::string_view::npos) r->hostPort = LeadingNumber(value.substr(portColon + 1));
  return 0;
}

int32_t OnIfModifiedSince(std::string_view value, HttpRequest* r, bool*) {
  // An unreadable date stores the all-zero record.
  r->ifModifiedSince = ParseHttpDate(value);
  return 0;
}

int32_t OnUserAgent(std::string_view value, HttpRequest* r, bool*) {
  r->userAgent.assign(value);
  // An old WebDAV client whose requests this server cannot answer properly.
  if (static_cast<int32_t>(r->method) >= static_cast<int32_t>(HttpMethod::kOptions) &&
      StartsWithIgnoringCase(value, "Microsoft-WebDAV-MiniRedir"))
    r->method = HttpMethod::kUnknown;
  return 0;
}

int32_t OnExpect(std::string_view value, HttpRequest* r, bool*) {
  if (com::EqualsIgnoreCaseAscii(value, "100-continue")) r->expectContinue = true;
  return 0;
}

int32_t OnContentLanguage(std::string_view, HttpRequest* r, bool*) {
  // Recorded only for methods ordered at or after kOptions in HttpMethod, the same test
  // OnUserAgent and OnDepth use.
  if (static_cast<int32_t>(r->method) >= static_cast<int32_t>(HttpMethod::kOptions)) r->contentLanguage = true;
  return 0;
}

int32_t OnDepth(std::string_view value, HttpRequest* r, bool*) {
  // Any value but exactly "0", e.g. "1" or "infinity", sets the flag.
  if (static_cast<int32_t>(r->method) >= static_cast<int32_t>(HttpMethod::kOptions) && value != "0")
    r->depthNotZero = true;
  return 0;
}

struct HeaderRow {
  std::string_view name;
  HeaderHandler handler;
};

// Names are matched case-insensitively and each appears once, so a header runs at most one
// handler.
constexpr std::array<HeaderRow, 13> kHeaders = {{
    {"Content-Length", OnContentLength},
    {"Transfer-Encoding", OnTransferEncoding},
    {"Range", OnRange},
    {"Content-Type", OnContentType},
    {"Cookie", OnCookie},
    {"Accept-Encoding", OnAcceptEncoding},
    {"Connection", OnConnection},
    {"Host", OnHost},
    {"If-Modified-Since", OnIfModifiedSince},
    {"User-Agent", OnUserAgent},
    {"Expect", OnExpect},
    {"Content-Language", OnContentLanguage},
    {"Depth", OnDepth},
}};

}  // namespace

HeadResult HttpHeadParser::Fail(int32_t status) {
  phase_ = Phase::kFailed;
  status_ = status;
  return HeadResult::kFailed;
}

HeadResult HttpHeadParser::Parse(std::string_view head, HttpRequest* request) {
  for (;;) {
    if (phase_ == Phase::kDone) return HeadResult::kDone;
    if (phase_ == Phase::kFailed) return HeadResult::kFailed;
    const bool requestLine = phase_ == Phase::kRequestLine;
    const size_t limit = requestLine ? kMaxRequestLine : kMaxHeaderLine;
    const int32_t tooLong = requestLine ? 414 : 431;

    std::string_view rest = head.substr(position_);
    size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      // With no line end yet, the +1 lets a line of exactly the limit wait after its CR for the
      // LF; a head past kMaxHead is refused even mid-line.
      if (rest.size() > limit + 1) return Fail(tooLong);
      if (head.size() > kMaxHead) return Fail(431);
      return HeadResult::kNeedMore;
    }
    std::string_view line = rest.substr(0, lf);
    // CR LF and bare LF both end a line; a CR left inside the line is refused below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    position_ += lf + 1;
    if (line.size() > limit) return Fail(tooLong);
    if (position_ > kMaxHead) return Fail(431);
    if (line.find('\r') != std::string_view::npos) return Fail(400);

    if (requestLine) {
      // Empty lines before the request line are skipped.
      if (line.empty()) continue;
      if (!RequestLine(line, request)) return HeadResult::kFailed;
      // A request line without a protocol has no header lines.
      phase_ = request->protocol.empty() ? Phase::kDone : Phase::kHeaders;
      continue;
    }
    if (line.empty()) {
      phase_ = Phase::kDone;
      continue;
    }
    if (!HeaderLine(line, request)) return HeadResult::kFailed;
  }
}

bool HttpHeadParser::RequestLine(std::string_view line, HttpRequest* r) {
  size_t space = line.find(' ');
  std::string_view method = line.substr(0, space);
  // The method text is kept to 16 characters; a longer method is kUnknown, and a line with no
  // space or no path clears the text before it is refused.
  r->methodText.assign(method.substr(0, 16));
  r->method = method.size() > 16 ? HttpMethod::kUnknown : MethodFromText(method);
  if (space == std::string_view::npos) {
    r->methodText.clear();
    return Refuse(400);
  }
  size_t at = line.find_first_not_of(' ', space);
  // Repeated spaces are skipped and the path ends at a space or '?': "GET /a?x=1 HTTP/1.1" gives
  // path "/a", query "x=1" and protocol "HTTP/1.1".
  size_t pathEnd = at == std::string_view::npos ? at : line.find_first_of(" ?", at);
  std::string_view path = at == std::string_view::npos ? std::string_view() : line.substr(at, pathEnd - at);
  if (path.empty()) {
    r->methodText.clear();
    return Refuse(400);
  }
  if (path.size() > kMaxTargetPart) return Refuse(414);
  r->rawPath.assign(path);
  at = pathEnd;
  if (at != std::string_view::npos && line[at] == '?') {
    size_t queryEnd = line.find(' ', at + 1);
    std::string_view query = line.substr(at + 1, queryEnd == std::string_view::npos ? queryEnd : queryEnd - at - 1);
    if (query.size() > kMaxTargetPart) return Refuse(414);
    r->query.assign(query);
    at = queryEnd;
  }
  if (at != std::string_view::npos) at = line.find_first_not_of(' ', at);
  std::string_view protocol = at == std::string_view::npos ? std::string_view() : line.substr(at);
  // The protocol is the rest of the line and must be eight characters, "HTTP/" with a '.' at index
  // 6, so "HTTP/1.1 x" is refused.
  if (!protocol.empty() &&
      !(protocol.size() == 8 && StartsWithIgnoringCase(protocol, "HTTP/") && protocol[6] == '.'))
    return Refuse(400);
  r->protocol.assign(protocol);
  // HTTP/1.1 and later keep the connection unless told otherwise.
  r->keepAlive = !protocol.empty() && protocol[7] > '0';
  return true;
}

bool HttpHeadParser::HeaderLine(std::string_view line, HttpRequest* r) {
  // Counted before any other check, so lines with empty values also count toward kMaxHeaderLines.
  if (++headerLines_ > kMaxHeaderLines) return Refuse(431);
  if (IsBlank(line.front())) return Refuse(400);  // folded continuation
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return Refuse(400);
  std::string_view name = line.substr(0, colon);
  // A name with a blank before its colon, as in "Host :", fails here.
  for (unsigned char c : name)
    if (!IsTokenChar(c)) return Refuse(400);
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (!IsValueText(value)) return Refuse(400);
  if (value.empty()) return true;  // nothing to keep
  // Every non-empty header is stored in order, recognised or not, before its handler runs.
  r->headerNames.emplace_back(name);
  r->headerValues.emplace_back(value);
  for (const HeaderRow& row : kHeaders) {
    if (!com::EqualsIgnoreCaseAscii(name, row.name)) continue;
    if (int32_t status = row.handler(value, r, &sawHost_)) return Refuse(status);
    break;
  }
  return true;
}

}  // namespace web
