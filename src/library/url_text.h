// The URL escaping rules of the request parsers and cookies, over 8-bit text
// in a code page: "+" is a blank, %XX a byte, %uXXXX a UTF-16 code unit.
//
// The Encoding object's UrlDecode and UrlEncode follow the same rules; once
// both live on one branch, one of the two copies should go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace library {

// The calling thread's conversion code page (0 is the runtime's 8-bit page).
uint32_t ThreadCodePage();

// 8-bit text in a code page to UTF-16 and back; a code page without a
// converter falls back to UTF-8.
std::u16string DecodeBytes(std::string_view bytes, uint32_t codePage);
std::string EncodeText(std::u16string_view text, uint32_t codePage);

// Decodes URL-escaped 8-bit text: bytes collected are converted with the
// code page, %uXXXX code units go in directly, any other "%" stays.
std::u16string UrlDecodeBytes(std::string_view bytes, uint32_t codePage);

// Escapes 8-bit text: letters, digits and * - . / : @ _ stay, as do the two
// bytes of a double-byte character of the code page; every other byte
// becomes "%" and two upper-case hex digits.
std::string UrlEncodeBytes(std::string_view bytes, uint32_t codePage);

}  // namespace library
