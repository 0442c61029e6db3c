/*
 * Holds the filter's three fixed lookup tables (tags, kept attributes and kept style properties),
 * each sorted by name so it can be searched by halving. A compile-time check rejects any edit that
 * breaks the sort order or the shape of a tag's rules string. FindTag compares each table name
 * with the caller's name lowered byte by byte, so mixed-case tag names from the input are found
 * without copying them. The attribute and style lookups compare bytes exactly, so their argument
 * must already be lower case.
 */
#include "library/html_filter_tables.h"

#include <algorithm>
#include <array>

#include "com/codepage.h"

namespace library::html {
namespace {

// Entry order is the tag index: FindTag returns it, Tag takes it, and RelationTo(k) reads
// character k + 1 of a rules string. Inserting a tag therefore shifts every later index and needs
// one more character in every rules string.
constexpr TagInfo kTags[kTagCount] = {
    {"a", 0x02, "00000000302000020000020000000000000000220000000100000000210200000"},
    {"acronym", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"address", 0x1E, "20000002322000220022220000000000000000222200320100000022212220202"},
    {"b", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"bdo", 0x16, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"big", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"blockquote", 0x16, "20020000322000220022220000000000000000222200320100000022212220202"},
    {"br", 0x08, "00000000000000000000000000000000000000000000000100000000010000000"},
    {"button", 0x16, "30030003302300000033300003333330000000223300330100000022212220203"},
    {"caption", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"center", 0x1E, "00000000322000020000020000000000000000220000300100000000210200000"},
    {"cite", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"code", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"colgroup", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"dd", 0x16, "20020002322000000022220000000000000000222200220100000022212220202"},
    {"del", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"dfn", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"dir", 0x16, "20020002322000220002220000000000000000222200320100000022212220202"},
    {"div", 0x16, "00020002322000020020220000000000000000222200320100000022212220202"},
    {"dl", 0x1E, "20020002322000220022020000000000000000222200320100000022212220202"},
    {"dt", 0x16, "20020002322000020022200000000000000000222200220100000022212220202"},
    {"em", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"embed", 0x0C, "00000000300000000000000000000000000000000000000100000000010000000"},
    {"font", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"h1", 0x16, "00000000322000020000020000222220000000220000300100000000210200000"},
    {"h2", 0x16, "00000000322000020000020002022220000000220000300100000000210200000"},
    {"h3", 0x16, "00000000322000020000020002202220000000220000300100000000210200000"},
    {"h4", 0x16, "00000000322000020000020002220220000000220000300100000000210200000"},
    {"h5", 0x16, "00000000322000020000020002222020000000220000300100000000210200000"},
    {"h6", 0x16, "00000000322000020000020002222200000000220000300100000000210200000"},
    {"hr", 0x0C, "00000000300000000000000000000000000000000000000100000000010000000"},
    {"i", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"img", 0x00, "00000000300000000000000000000000000000000000000100000000010000000"},
    {"input", 0x0C, "00000000300000000000000000000000000000000000000000000000010000000"},
    {"ins", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"kbd", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"label", 0x16, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"li", 0x04, "20020002322000020022220000000000000000022200220100000022212220202"},
    {"marquee", 0x1E, "30030003302300000033300003333330000000203300330100000022212220203"},
    {"menu", 0x1E, "20020002322000220022220000000000000000220200320100000022212220202"},
    {"ol", 0x1E, "20020002322000220022220000000000000000222000320100000022212220202"},
    {"optgroup", 0x16, "11111111300111001111101011111110100111001100101211101100010000011"},
    {"option", 0x16, "11111111300111001111101011111110100111001100101211101100010000011"},
    {"p", 0x04, "20020002322000220022220000000000000000222200020100000022212220202"},
    {"pre", 0x36, "20020002322000020022220000000000000000222200200100000022212220202"},
    {"q", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"select", 0x1E, "22222222202222222222222222222222222222222222222122202222212220222"},
    {"small", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"span", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"strong", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"style", 0x01, "11111111000111001111101011111110100111001100101111101100010000011"},
    {"sub", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"sup", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"table", 0x1E, "30030003300000200033300000000000000000223322330100000001012020103"},
    {"tbody", 0x1E, "11111111300111001111101011111110100111001100101111101120010000111"},
    {"td", 0x16, "11111111300111001111101011111110100111001100101111101100010000211"},
    {"textarea", 0x16, "22222222202222222222222222222222222222222222222222202222212220222"},
    {"tfoot", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"th", 0x16, "11111111300111001111101011111110100111001100101111101100010000011"},
    {"thead", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"title", 0x01, "11111111111111111111111111111111111111111111111111101111111110111"},
    {"tr", 0x16, "11111111300111001111101011111110100111001100101111101122012020011"},
    {"tt", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"ul", 0x1E, "20020002322000220022220000000000000000222200320100000022212220200"},
};

// Kept only if the lower-cased attribute name is listed here; entries must stay in strictly
// ascending byte order for std::binary_search.
constexpr std::string_view kAttributes[] = {
    "align", "alt", "background", "bgcolor", "border", "bordercolor", "bordercolordark", "bordercolorlight",
    "cellpadding", "cellspacing", "clear", "color", "cols", "colspan", "dir", "direction", "disabled", "face",
    "frame", "galleryimg", "headers", "height", "href", "loop", "lowsrc", "rows", "rowspan", "rules", "scope",
    "scrollamount", "scrolldelay", "size", "span", "src", "start", "summary", "target", "text", "title",
    "truespeed", "type", "units", "unselectable", "urn", "valign", "value", "volume", "vspace", "width", "wrap",
};

// Style properties checked one by one, searched the same way as kAttributes, so the same ordering
// rule applies.
constexpr std::string_view kStyleProperties[] = {
    "background", "background-attachment", "background-color", "background-image", "background-position",
    "background-position-x", "background-position-y", "background-repeat", "border", "border-bottom",
    "border-bottom-color", "border-bottom-style", "border-bottom-width", "border-collapse", "border-color",
    "border-left", "border-left-color", "border-left-style", "border-left-width", "border-right",
    "border-right-color", "border-right-style", "border-right-width", "border-style", "border-top",
    "border-top-color", "border-top-style", "border-top-width", "border-width", "clear", "color", "direction",
    "float", "font", "font-family", "font-size", "font-style", "font-variant", "font-weight", "height",
    "layout-flow", "layout-grid", "layout-grid-char", "layout-grid-line", "layout-grid-mode", "layout-grid-type",
    "letter-spacing", "line-break", "line-height", "margin", "margin-bottom", "margin-left", "margin-right",
    "margin-top", "min-height", "padding", "padding-bottom", "padding-left", "padding-right", "padding-top",
    "ruby-align", "ruby-overhang", "ruby-position", "scrollbar-3dlight-color", "scrollbar-arrow-color",
    "scrollbar-base-color", "scrollbar-darkshadow-color", "scrollbar-face-color", "scrollbar-highlight-color",
    "scrollbar-shadow-color", "scrollbar-track-color", "table-layout", "text-align", "text-align-last",
    "text-autospace", "text-decoration", "text-indent", "text-justify", "text-kashida-space", "text-overflow",
    "text-transform", "text-underline-position", "unicode-bidi", "vertical-align", "white-space", "width",
    "word-break", "word-spacing", "word-wrap",
};

// Pins the list sizes, so adding or removing a name without updating this count fails the build.
static_assert(std::size(kAttributes) == 50);
static_assert(std::size(kStyleProperties) == 89);

// Runs only at compile time, and any broken rule makes the static_assert below fail instead of
// letting a lookup quietly miss at run time.
consteval bool SortedTables() {
  // A strict less-than also rejects duplicate names, which would make the search result depend on
  // where the halving lands.
  for (int i = 1; i < kTagCount; ++i)
    if (!(kTags[i - 1].name < kTags[i].name)) return false;
  for (size_t i = 1; i < std::size(kAttributes); ++i)
    if (!(kAttributes[i - 1] < kAttributes[i])) return false;
  for (size_t i = 1; i < std::size(kStyleProperties); ++i)
    if (!(kStyleProperties[i - 1] < kStyleProperties[i])) return false;
  for (const TagInfo& tag : kTags) {
    // One class character plus one per tag: with 64 tags each string must be 65 long, so
    // RelationTo stays in range for every valid index.
    if (tag.rules.size() != kTagCount + 1) return false;
    // Restricting the characters to '0'..'3' keeps tagClass and RelationTo within 0..3, since
    // RelationTo subtracts '0'.
    for (char c : tag.rules)
      if (c < '0' || c > '3') return false;
  }
  return true;
}
static_assert(SortedTables(), "the tables are searched by halving and must stay sorted");

// Three-way comparison in the same byte order as the table sort: only the caller's name is
// lowered, since table names are stored lower case. Bytes compare as unsigned, so non-ASCII input
// bytes sort above every ASCII table byte and never match.
int CompareLower(std::string_view tableName, std::string_view name) {
  size_t n = std::min(tableName.size(), name.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(tableName[i]);
    unsigned char b = static_cast<unsigned char>(com::AsciiLower(name[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  // When one name is a prefix of the other, the shorter sorts first: CompareLower("b", "bdo")
  // gives -1, matching how "b" sorts before "bdo" in kTags.
  return tableName.size() == name.size() ? 0 : tableName.size() < name.size() ? -1 : 1;
}

}  // namespace

// The index must lie in 0..kTagCount-1. A -1 from FindTag for an unknown tag must be tested before
// calling this.
const TagInfo& Tag(int index) { return kTags[index]; }

// Binary search over kTags. For "TD": mid 31 is "i", below "td", so low becomes 32; mid 47 is
// "small", still below, so low becomes 48; mid 55 is "td" and 55 is returned.
int FindTag(std::string_view name) {
  int low = 0, high = kTagCount - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = CompareLower(kTags[mid].name, name);
    // CompareLower returns a negative value when the table name sorts before the wanted one, so
    // the wanted name lies above mid.
    if (c == 0) return mid;
    if (c < 0) low = mid + 1;
    else high = mid - 1;
  }
  // Reached when the range empties, including for an empty name, which sorts below "a" and ends
  // with high at -1.
  return -1;
}

bool IsKeptAttribute(std::string_view lowerName) {
  // Matches exact bytes with no case folding: "HREF" is not found while "href" is.
  return std::binary_search(std::begin(kAttributes), std::end(kAttributes), lowerName);
}

bool IsKeptStyleProperty(std::string_view lowerName) {
  // Also an exact match, so a property such as "Color" must be lower-cased first; a name absent
  // from the list is reported as not kept.
  return std::binary_search(std::begin(kStyleProperties), std::end(kStyleProperties), lowerName);
}

}  // namespace library::html
