#include "web/http_status.h"

#include <array>

namespace web {

namespace {

constexpr std::array<std::string_view, 55> kRows = {
    "100 Continue",
    "101 Switching Protocols",
    "102 Processing",
    "200 OK",
    "201 Created",
    "202 Accepted",
    "203 Non-Authoritative Information",
    "204 No Content",
    "205 Reset Content",
    "206 Partial Content",
    "207 Multi-Status",
    "300 Multiple Choices",
    "301 Moved Permanently",
    "302 Object moved",
    "303 See Other",
    "304 Not Modified",
    "305 Use Proxy",
    "306 unused",
    "307 Temporary Redirect",
    "400 Bad Request",
    "401 Authorization Required",
    "402 Payment Required",
    "403 Forbidden",
    "404 File Not Found",
    "405 Method Not Allowed",
    "406 Not Acceptable",
    "407 Proxy Authentication Required",
    "408 Request Time-out",
    "409 Conflict",
    "410 Gone",
    "411 Length Required",
    "412 Precondition Failed",
    "413 Request Entity Too Large",
    "414 Request-URI Too Large",
    "415 Unsupported Media Type",
    "416 Requested Range Not Satisfiable",
    "417 Expectation Failed",
    "418 Host Not Found",
    "419 unused",
    "420 unused",
    "421 unused",
    "422 Unprocessable Entity",
    "423 Locked",
    "424 Failed Dependency",
    "500 Internal Server Error",
    "501 Method Not Implemented",
    "502 Bad Gateway",
    "503 Service Temporarily Unavailable",
    "504 Gateway Time-out",
    "505 HTTP Version Not Supported",
    "506 Variant Also Negotiates",
    "507 Insufficient Storage",
    "508 unused",
    "509 unused",
    "510 Not Extended",
};

// First row of the groups 1xx..5xx, and the end of the table.
constexpr std::array<size_t, 6> kGroupStart = {0, 3, 11, 19, 44, 55};
constexpr size_t kServerErrorRow = 44;
constexpr std::string_view kHeaderFieldsTooLarge = "431 Request Header Fields Too Large";

constexpr int32_t LeadingCode(std::string_view text) {
  int32_t code = 0;
  for (size_t i = 0; i < 3 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) code = code * 10 + (text[i] - '0');
  return code;
}

// Every row must carry the code its position stands for.
constexpr bool RowsMatchTheirPositions() {
  for (size_t group = 0; group < 5; ++group)
    for (size_t row = kGroupStart[group]; row < kGroupStart[group + 1]; ++row)
      if (LeadingCode(kRows[row]) != static_cast<int32_t>((group + 1) * 100 + (row - kGroupStart[group])) ||
          kRows[row].size() < 5 || kRows[row][3] != ' ')
        return false;
  return true;
}
static_assert(RowsMatchTheirPositions(), "a status row is out of place");

}  // namespace

std::string_view StatusText(int32_t code) {
  if (code == 431) return kHeaderFieldsTooLarge;
  if (code < 100 || code >= 600) return kRows[kServerErrorRow];
  size_t group = static_cast<size_t>(code / 100) - 1;
  size_t row = kGroupStart[group] + static_cast<size_t>(code % 100);
  return row < kGroupStart[group + 1] ? kRows[row] : kRows[kServerErrorRow];
}

int32_t StatusCodeOf(std::string_view text) { return LeadingCode(text); }

}  // namespace web
