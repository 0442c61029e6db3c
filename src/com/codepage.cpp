// UTF-8 and UTF-16 by hand (they are on every hot path); other code pages
// through iconv, one converter opened per call so no state is shared.
#include "com/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace com {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

struct CodePageName {
  uint32_t codePage;
  const char* iconvName;
};

// The code pages that applications name, with the names glibc's iconv knows.
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},           {850, "CP850"},          {852, "CP852"},        {866, "CP866"},
    {874, "CP874"},           {932, "CP932"},          {936, "GBK"},          {949, "CP949"},
    {950, "BIG5"},            {1200, "UTF-16LE"},      {1201, "UTF-16BE"},    {1250, "WINDOWS-1250"},
    {1251, "WINDOWS-1251"},   {1252, "WINDOWS-1252"},  {1253, "WINDOWS-1253"}, {1254, "WINDOWS-1254"},
    {1255, "WINDOWS-1255"},   {1256, "WINDOWS-1256"},  {1257, "WINDOWS-1257"}, {1258, "WINDOWS-1258"},
    {12000, "UTF-32LE"},      {12001, "UTF-32BE"},     {20127, "ASCII"},      {20866, "KOI8-R"},
    {21866, "KOI8-U"},        {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},    {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},    {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"},   {51932, "EUC-JP"},       {51936, "GB2312"},     {51949, "EUC-KR"},
    {54936, "GB18030"},       {65000, "UTF-7"},        {65001, "UTF-8"},
};

struct CharsetAlias {
  const char* name;
  uint32_t codePage;
};

constexpr CharsetAlias kCharsets[] = {
    {"utf-8", 65001},        {"utf8", 65001},          {"utf-7", 65000},         {"unicode", 1200},
    {"utf-16", 1200},        {"utf-16le", 1200},       {"utf-16be", 1201},       {"unicodefffe", 1201},
    {"us-ascii", 20127},     {"ascii", 20127},         {"iso-8859-1", 28591},    {"latin1", 28591},
    {"iso-8859-2", 28592},   {"iso-8859-3", 28593},    {"iso-8859-4", 28594},    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},   {"iso-8859-7", 28597},    {"iso-8859-8", 28598},    {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},  {"iso-8859-15", 28605},   {"windows-1250", 1250},   {"windows-1251", 1251},
    {"windows-1252", 1252},  {"windows-1253", 1253},   {"windows-1254", 1254},   {"windows-1255", 1255},
    {"windows-1256", 1256},  {"windows-1257", 1257},   {"windows-1258", 1258},   {"shift_jis", 932},
    {"shift-jis", 932},      {"sjis", 932},            {"gb2312", 936},          {"gbk", 936},
    {"gb18030", 54936},      {"big5", 950},            {"ks_c_5601-1987", 949},  {"euc-kr", 51949},
    {"euc-jp", 51932},       {"iso-2022-jp", 50220},   {"koi8-r", 20866},        {"koi8-u", 21866},
    {"ibm437", 437},         {"ibm850", 850},          {"cp866", 866},           {"windows-874", 874},
};

const char* IconvName(uint32_t codePage) {
  for (const auto& e : kCodePages)
    if (e.codePage == codePage) return e.iconvName;
  return nullptr;
}

// Runs iconv over the whole input. Unconvertible input is replaced (one
// replacement per bad input unit) rather than failing the whole text.
bool RunIconv(const char* to, const char* from, const char* in, size_t inLen, size_t inUnit,
              const char* replacement, size_t replacementLen, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  out->clear();
  std::vector<char> buffer(inLen * 4 + 16);
  char* src = const_cast<char*>(in);
  size_t srcLeft = inLen;
  while (true) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t r = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    out->append(buffer.data(), size_t(dst - buffer.data()));
    if (r != size_t(-1)) {
      if (srcLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) continue;
    if (errno == EILSEQ || errno == EINVAL) {
      out->append(replacement, replacementLen);
      size_t skip = inUnit < srcLeft ? inUnit : srcLeft;
      src += skip;
      srcLeft -= skip;
      if (srcLeft == 0) break;
      continue;
    }
    iconv_close(cd);
    return false;
  }
  // Flush any shift state.
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out->append(buffer.data(), size_t(dst - buffer.data()));
  iconv_close(cd);
  return true;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += char16_t(c);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else { out += kReplacement; ++i; continue; }
    bool ok = true;
    size_t j = 1;
    for (; ok && j <= size_t(extra); ++j) {
      if (i + j >= n) { ok = false; break; }
      unsigned char cc = static_cast<unsigned char>(s[i + j]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
      i += j;  // skip the lead byte and the continuation bytes that were valid
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 | (cp >> 10));
      out += char16_t(0xDC00 | (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += size_t(extra) + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::optional<std::u16string> DecodeCodePage(uint32_t codePage, std::string_view bytes) {
  if (codePage == CP_ACP || codePage == CP_UTF8) return Utf8ToUtf16(bytes);
  if (codePage == CP_UTF16LE) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return out;
  }
  const char* name = IconvName(codePage);
  if (!name) return std::nullopt;
  std::string utf16;
  static const char kRep[] = {char(0xFD), char(0xFF)};
  if (!RunIconv("UTF-16LE", name, bytes.data(), bytes.size(), 1, kRep, 2, &utf16)) return std::nullopt;
  std::u16string out(utf16.size() / 2, u'\0');
  std::memcpy(out.data(), utf16.data(), out.size() * 2);
  return out;
}

std::optional<std::string> EncodeCodePage(uint32_t codePage, std::u16string_view text) {
  if (codePage == CP_ACP || codePage == CP_UTF8) return Utf16ToUtf8(text);
  if (codePage == CP_UTF16LE) return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  const char* name = IconvName(codePage);
  if (!name) return std::nullopt;
  std::string out;
  if (!RunIconv(name, "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2, 2, "?", 1, &out))
    return std::nullopt;
  return out;
}

bool IsValidCodePage(uint32_t codePage) {
  if (codePage == CP_ACP || codePage == CP_UTF8) return true;
  const char* name = IconvName(codePage);
  if (!name) return false;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == iconv_t(-1)) return false;
  iconv_close(cd);
  return true;
}

std::string CodePageName(uint32_t codePage) {
  if (codePage == CP_ACP) codePage = CP_UTF8;
  const char* name = IconvName(codePage);
  return name ? name : "";
}

std::optional<uint32_t> CodePageFromCharset(std::string_view charset) {
  for (const auto& e : kCharsets)
    if (EqualsIgnoreCaseAscii(charset, e.name)) return e.codePage;
  return std::nullopt;
}

std::optional<std::u16string> DecodeCharset(std::string_view charset, std::string_view bytes) {
  if (auto codePage = CodePageFromCharset(charset)) return DecodeCodePage(*codePage, bytes);
  std::string name(charset);
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  std::string utf16;
  static const char kRep[] = {char(0xFD), char(0xFF)};
  if (!RunIconv("UTF-16LE", name.c_str(), bytes.data(), bytes.size(), 1, kRep, 2, &utf16)) return std::nullopt;
  std::u16string out(utf16.size() / 2, u'\0');
  std::memcpy(out.data(), utf16.data(), out.size() * 2);
  return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool EqualsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

int CompareIgnoreCaseAscii(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace com
