// The response side of one HTTP exchange: status, headers and the buffered
// body, and the text of the head that goes out before the body.
//
// Rules:
//  1. Nothing is changed once the head has been sent (kHeadersSent).
//  2. No CR, LF or NUL from a name, a value or a status text ever reaches
//     the wire: such a change is refused whole (kInvalidHeader).
//  3. The raw header text holds whole lines only, at most kMaxRawHeaders
//     bytes; a line that does not fit is left out whole, so a cut can never
//     glue two header lines into one.
//  4. Answers that must not have a body (1xx, 204, 304) get none, and 1xx
//     and 204 no Content-Length; a HEAD gets the Content-Length its GET
//     would have.
//
// States: reset --Set*/Append*/body writes--> composing --ComposeHead-->
//   headers sent --(body written by the connection)--> done --Reset-->.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

inline constexpr size_t kMaxRawHeaders = 4096;
inline constexpr size_t kMaxStatusText = 128;

enum class HeaderChange { kDone, kHeadersSent, kInvalidHeader };

struct HttpResponse {
  int32_t status = 200;
  std::string customStatus;  // a whole status text set by a page; empty: from the table
  bool headersSent = false;
  bool buffering = true;
  std::string rawHeaders;  // whole header lines, in order
  std::vector<std::pair<std::string, std::string>> namedHeaders;  // one value per name, in first-set order
  std::string body;        // the buffered body

  void Reset();

  // A non-empty value sets the name's value, an empty one removes the name.
  HeaderChange SetNamedHeader(std::string_view name, std::string_view value);
  // Appends "name: value" CR LF to the raw header text.
  HeaderChange AppendHeader(std::string_view name, std::string_view value);
  // Appends lines already formed (each ending in CR LF), such as cookies.
  HeaderChange AppendHeaderText(std::string_view lines);
  HeaderChange SetStatusText(std::string_view text);

  // The value of a named header, or "".
  std::string_view NamedHeader(std::string_view name) const;
  // The status line text that will be sent.
  std::string_view StatusLineText() const;
  // The code that will be sent (from the custom text when one is set).
  int32_t EffectiveStatus() const;
};

// What the head needs to know beyond the response itself.
struct HeadFacts {
  bool headRequest = false;   // the request was a HEAD
  bool hasBody = false;       // a body stream follows (buffered or not)
  int64_t bodyLength = 0;     // of a buffered body
  bool chunked = false;       // an unbuffered body that goes out in chunks
  std::string_view siteHeaders;    // lines the site or folder adds to every answer
  std::string_view serverVersion;  // for the error page's footer
};

// The status line, the headers and the tail that ends the head. For an
// answer without a body stream, *errorPage receives the page that follows
// (left empty when none may follow).
std::string ComposeHead(const HttpResponse& response, const HeadFacts& facts, std::string* errorPage);

// The HTML page sent for a bare status: its title and heading are the
// status text, its footer names the server.
std::string ErrorPage(std::string_view statusText, std::string_view serverVersion);

// Whether bytes hold CR, LF or NUL.
bool HasLineBreakOrNul(std::string_view bytes);

}  // namespace web
