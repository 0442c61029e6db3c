// Text conversion between UTF-16 script strings and 8-bit text.
//
// Inside the runtime 8-bit text is UTF-8 (code page 65001, CP_UTF8); explicit
// code pages go through iconv. Characters a code page cannot hold become '?'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/bstr.h"

namespace com {

constexpr uint32_t CP_ACP = 0;        // the runtime's 8-bit code page: UTF-8 here
constexpr uint32_t CP_OEMCP = 1;
constexpr uint32_t CP_UTF7 = 65000;
constexpr uint32_t CP_UTF8 = 65001;
constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+FFFD; unpaired surrogates
// become U+FFFD when going to UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Conversion through a numbered code page (0 and 65001 are UTF-8).
// Returns nullopt for a code page that has no converter.
std::optional<std::u16string> DecodeCodePage(uint32_t codePage, std::string_view bytes);
std::optional<std::string> EncodeCodePage(uint32_t codePage, std::u16string_view text);

// Whether a code page number can be converted here.
bool IsValidCodePage(uint32_t codePage);

// The iconv name of a code page ("WINDOWS-1252", "GBK", ...), or empty.
std::string CodePageName(uint32_t codePage);
// The code page for a charset name ("utf-8", "iso-8859-1", "shift_jis"), or nullopt.
std::optional<uint32_t> CodePageFromCharset(std::string_view charset);
// Decodes bytes in a named charset: a name of the table above, else any name
// iconv itself knows. Nullopt for a name neither knows.
std::optional<std::u16string> DecodeCharset(std::string_view charset, std::string_view bytes);

// ASCII case folding, the default for names.
char AsciiLower(char c);
char16_t AsciiLower(char16_t c);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool EqualsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b);
int CompareIgnoreCaseAscii(std::u16string_view a, std::u16string_view b);

}  // namespace com
