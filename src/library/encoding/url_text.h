// URL escapes in a code page (the calling thread's, for the script members).
//
// Encode: the text in the code page's bytes; a double-byte character's
// lead byte is copied with the byte after it; the unreserved bytes
// * - . / 0-9 : @ A-Z _ a-z are copied; every other byte is "%" and two
// upper-case hex digits. The result is read back in the code page.
//
// Decode: "+" is a space, "%" and two hex digits a byte, "%u" and four hex
// digits one UTF-16 code unit (the bytes before it are converted first);
// any other "%" is itself. Bytes are converted with the code page.
//
// A code page without a converter is ERROR_INVALID_PARAMETER.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/hresult.h"
#include "library/text_characters.h"

namespace library {

// The plain form, which defines the result.
com::HRESULT UrlEncodeText(uint32_t codePage, std::u16string_view text, std::u16string* out);
// The same straight into a script string: for code pages without lead
// bytes the escaped text is pure ASCII, so it is counted first and written
// once; double-byte pages take the plain form.
com::HRESULT UrlEncodeToString(uint32_t codePage, std::u16string_view text, com::BSTR* out);
com::HRESULT UrlDecodeText(uint32_t codePage, std::u16string_view text, std::u16string* out);

}  // namespace library
