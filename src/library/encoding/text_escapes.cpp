/*
 * Escapes text for HTML, XML and JavaScript literals, and fills positional message formats.
 * Replacement is the single source of the escapes, and SpecialSet turns it into a lookup per kind
 * for characters below 128. EscapeText uses that lookup twice: first to compute the exact length,
 * then to copy unchanged runs and replacements into one string allocated at that length.
 */
#include "library/encoding/text_escapes.h"

#include <cstdint>
#include <cstring>

#include "library/encoding/byte_output.h"

namespace library {
namespace {

constexpr uint64_t kMaxTextLength = (uint64_t{0xFFFFFFFF} - 16) / 2;

// The replacement of a character under an escape; empty: the character stays.
std::u16string_view Replacement(TextEscape kind, char16_t c) {
  switch (c) {
    case u'"': return kind == TextEscape::JavaScript ? u"\\\"" : u"&quot;";
    case u'&': return kind == TextEscape::JavaScript ? u"" : u"&amp;";
    case u'<': return kind == TextEscape::JavaScript ? u"" : u"&lt;";
    case u'>': return kind == TextEscape::JavaScript ? u"" : u"&gt;";
    // The apostrophe becomes &apos; only for XML and gets a backslash for JavaScript; HTML leaves
    // it.
    case u'\'': return kind == TextEscape::Xml ? u"&apos;" : kind == TextEscape::JavaScript ? u"\\'" : u"";
    case u'/': return kind == TextEscape::JavaScript ? u"\\/" : u"";
    case u'\\': return kind == TextEscape::JavaScript ? u"\\\\" : u"";
    case u'\t': return kind == TextEscape::JavaScript ? u"\\t" : u"";
    case u'\n': return kind == TextEscape::JavaScript ? u"\\n" : u"";
    case u'\r': return kind == TextEscape::JavaScript ? u"\\r" : u"";
    default: return u"";
  }
}

// Which characters below 128 an escape may change; the rest are copied in runs.
struct SpecialSet {
  // Every replaced character is below 128, so nothing at or above 128 is ever special.
  bool special[128] = {};
  explicit SpecialSet(TextEscape kind) {
    for (char16_t c = 0; c < 128; ++c) special[c] = !Replacement(kind, c).empty();
  }
  bool operator()(char16_t c) const { return c < 128 && special[c]; }
};

const SpecialSet& SpecialsOf(TextEscape kind) {
  // Function-local statics, each built once on first use.
  static const SpecialSet html(TextEscape::Html), xml(TextEscape::Xml), js(TextEscape::JavaScript);
  return kind == TextEscape::Html ? html : kind == TextEscape::Xml ? xml : js;
}

}  // namespace

com::HRESULT EscapeText(TextEscape kind, std::u16string_view text, com::BSTR* out) {
  const SpecialSet& special = SpecialsOf(kind);
  uint64_t length = text.size();
  // Each special character adds its replacement's length minus one. For HTML, "a<b" is 3 + (4 − 1)
  // = 6 characters, written as a&lt;b.
  for (char16_t c : text)
    if (special(c)) length += Replacement(kind, c).size() - 1;
  if (length > kMaxTextLength) return com::E_OUTOFMEMORY;
  *out = com::SysAllocStringForWrite(static_cast<uint32_t>(length));
  if (!*out) return com::E_OUTOFMEMORY;
  AdviseLargeBuffer(*out, length * sizeof(char16_t));
  char16_t* target = *out;
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!special(text[i])) continue;
    // Runs between special characters are copied whole. The copy after the loop takes the text
    // after the last special, or all of it when there was none.
    std::memcpy(target, text.data() + runStart, (i - runStart) * sizeof(char16_t));
    target += i - runStart;
    std::u16string_view replacement = Replacement(kind, text[i]);
    std::memcpy(target, replacement.data(), replacement.size() * sizeof(char16_t));
    target += replacement.size();
    runStart = i + 1;
  }
  std::memcpy(target, text.data() + runStart, (text.size() - runStart) * sizeof(char16_t));
  return com::S_OK;
}

std::u16string FormatMessageText(std::u16string_view format, const std::array<std::u16string_view, 8>& arguments) {
  std::u16string text;
  text.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c != u'%') {
      text += c;
      continue;
    }
    if (++i == format.size()) break;  // a "%" at the very end
    char16_t next = format[i];
    // Inserted arguments are not scanned again. "%1 of %2%%" with "3" and "5" gives "3 of 5%".
    if (next >= u'1' && next <= u'8') text += arguments[next - u'1'];
    else if (next == u'0' || next == u'S' || next == u's') text += arguments[0];
    else text += next;  // "%%" and any other: the character without the "%"
  }
  return text;
}

}  // namespace library
