// Escapes of text for HTML, XML and JavaScript string literals, and the
// small positional message formatter.
//
// HtmlEncode: " & < > become &quot; &amp; &lt; &gt;; XmlEncode also turns
// the apostrophe into &apos;. JsEncode puts a backslash before " ' / and \,
// and writes TAB, LF and CR as \t, \n and \r; every other character stays.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/hresult.h"

namespace library {

enum class TextEscape { Html, Xml, JavaScript };

// The escaped text as a new script string (E_OUTOFMEMORY when it would be
// longer than a string holds).
com::HRESULT EscapeText(TextEscape kind, std::u16string_view text, com::BSTR* out);

// The format with "%1" to "%8" replaced by the arguments; "%0", "%S" and
// "%s" stand for the first; "%%" is one "%"; "%" before any other character
// is dropped, and so is a "%" at the very end.
std::u16string FormatMessageText(std::u16string_view format, const std::array<std::u16string_view, 8>& arguments);

}  // namespace library
