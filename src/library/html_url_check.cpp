#include "library/html_url_check.h"

#include <cstdint>
#include <string>

#include "com/codepage.h"

namespace library::html {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The named references a scheme could be spelled with. Anything else before
// the scheme is known is refused rather than guessed at.
struct NamedReference {
  std::string_view name;
  char32_t value;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},     {"lt", '<'},       {"gt", '>'},       {"quot", '"'},  {"apos", '\''}, {"colon", ':'},
    {"Tab", '\t'},    {"NewLine", '\n'}, {"nbsp", 0xA0},    {"sol", '/'},   {"period", '.'}, {"plus", '+'},
    {"hyphen", '-'},  {"dash", '-'},     {"num", '#'},      {"quest", '?'}, {"lpar", '('},  {"rpar", ')'},
};

// Decodes the reference at text[at] ('&'). Returns the number of bytes used,
// 0 when the '&' is a plain ampersand (nothing that looks like a reference
// follows), -1 when it looks like one that is not decoded here.
int DecodeReference(std::string_view text, size_t at, char32_t* value) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    size_t start = i;
    uint32_t code = 0;
    while (i < text.size() && (hex ? IsHexDigit(text[i]) : IsDigit(text[i]))) {
      char c = text[i];
      uint32_t d = IsDigit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      if (code < 0x110000) code = code * (hex ? 16 : 10) + d;
      ++i;
    }
    if (i == start) return -1;
    if (i < text.size() && text[i] == ';') ++i;
    *value = code == 0 || code >= 0x110000 ? 0xFFFD : code;
    return static_cast<int>(i - at);
  }
  size_t start = i;
  while (i < text.size() && (IsAsciiAlpha(text[i]) || IsDigit(text[i]))) ++i;
  if (i == start) return 0;
  std::string_view name = text.substr(start, i - start);
  for (const NamedReference& ref : kNamedReferences) {
    if (ref.name != name) continue;
    if (i < text.size() && text[i] == ';') ++i;
    *value = ref.value;
    return static_cast<int>(i - at);
  }
  return -1;
}

}  // namespace

bool IsSafeUrlAttribute(std::string_view value) {
  // Only the part up to the end of the scheme decides; decoding stops there.
  std::string head;
  bool started = false;
  for (size_t i = 0; i < value.size();) {
    char32_t c = static_cast<unsigned char>(value[i]);
    size_t used = 1;
    if (c == '&') {
      int n = DecodeReference(value, i, &c);
      if (n < 0) return false;
      if (n > 0) used = static_cast<size_t>(n);
      else c = '&';
    }
    i += used;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (!started && c <= 0x20) continue;
    started = true;
    if (c == ':') {
      // A scheme: only the listed ones, spelled in plain ASCII.
      if (head.empty() || !IsAsciiAlpha(head[0])) return false;
      for (char& h : head) {
        if (!IsAsciiAlpha(h) && !IsDigit(h) && h != '+' && h != '-' && h != '.') return false;
        h = com::AsciiLower(h);
      }
      return head == "http" || head == "https" || head == "ftp" || head == "mailto" || head == "tel";
    }
    if (c == '/' || c == '?' || c == '#') return true;  // relative: no scheme can follow
    head.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
  }
  return true;  // no ':' at all: a relative reference
}

}  // namespace library::html
