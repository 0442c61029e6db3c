// The parsers that fill request dictionaries from outside bytes, and the
// response side of the cookie collection.
//
// Every parser stays inside the bytes it is given, stops at the first thing
// it cannot read and keeps what it has added; its work is linear in the
// input. 8-bit text is converted with the code page given (the calling
// thread's, as the web server hands them bytes).
#pragma once

#include <string>
#include <string_view>

#include "com/com_ptr.h"
#include "com/hresult.h"
#include "com/interfaces.h"
#include "library/request_dictionary.h"

namespace library {

// Query strings and application/x-www-form-urlencoded bodies (kind 0): the
// raw text is kept; "a=1&a=2" gives one key with two values.
void ParseUrlEncoded(RequestDictionary* dictionary, std::string_view bytes, uint32_t codePage);

// multipart/form-data bodies (kind 1); the boundary is the body's first
// line. E_OUTOFMEMORY when an item cannot be built (earlier items stay).
com::HRESULT ParseMultipart(RequestDictionary* dictionary, std::string_view bytes, uint32_t codePage);

// A Cookie header's text (kind 2); a name that occurs twice keeps the later
// value.
void ParseCookies(RequestDictionary* dictionary, std::string_view bytes, uint32_t codePage);

// Response.Cookies(name): the cookie's IWriteCookie, created empty when
// missing. TYPE_E_TYPEMISMATCH when the dictionary is not a cookie one.
com::HRESULT ResponseCookie(RequestDictionary* cookies, std::u16string_view name, com::IDispatch** out);

// The "Set-Cookie: ...\r\n" lines of the changed cookies, in insertion order.
std::string SetCookieText(const RequestDictionary& cookies, uint32_t codePage);

}  // namespace library
