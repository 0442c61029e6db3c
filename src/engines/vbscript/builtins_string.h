// The string functions of the library: character codes (Asc, AscB, AscW,
// ChrB), searching (InStr, InStrB, InStrRev), byte slices (LeftB, RightB,
// MidB, LenB), trimming, Space, String, StrComp, StrReverse, Replace, Split,
// Join, Filter, Escape and Unescape.
//
// Text comparison (vbTextCompare) folds both sides to lower case one code
// unit at a time, so positions in the folded text are positions in the
// original and a search can run over the folded copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/vbscript/builtins.h"

namespace vbs::builtin {

// The Windows-1252 code of a character as Asc gives it ('?' when the code
// page has none).
int16_t AnsiCodeOf(char16_t c);
// Lower and upper case of one code unit (Latin-1, Latin Extended-A, Greek
// and Cyrillic letters besides ASCII), as LCase, UCase and text comparison use.
char16_t FoldCase(char16_t c);
char16_t UpperCase(char16_t c);
std::u16string FoldText(std::u16string_view text);

// Position (0-based) of what in text at or after from; npos when absent.
size_t FindText(std::u16string_view text, std::u16string_view what, size_t from);
// Replace's work on plain text: the result starts at start (0-based); count
// -1 replaces every occurrence.
std::u16string ReplaceText(std::u16string_view text, std::u16string_view find, std::u16string_view with,
                           size_t start, int32_t count, bool textCompare);
// Split's work: at most count pieces (-1 for all).
std::vector<std::u16string_view> SplitText(std::u16string_view text, std::u16string_view delimiter, int32_t count,
                                           bool textCompare);
std::u16string EscapeText(std::u16string_view text);
std::u16string UnescapeText(std::u16string_view text);
// The bytes of a string or byte-array argument, as the B functions and
// CStr read it: a string keeps its byte length (odd after ChrB or LeftB), a
// byte array gives its bytes, anything else is converted to text first.
// Raises 94 for Null.
std::string BytesArg(CallContext& ctx, const com::VARIANT& arg);

#define VBS_STRING_BUILTIN(name) void name(CallContext& ctx, com::VARIANT* args, uint32_t count, com::Variant* result)

VBS_STRING_BUILTIN(AscB);
VBS_STRING_BUILTIN(AscW);
VBS_STRING_BUILTIN(ChrB);
VBS_STRING_BUILTIN(InStr);
VBS_STRING_BUILTIN(InStrB);
VBS_STRING_BUILTIN(InStrRev);
VBS_STRING_BUILTIN(LeftB);
VBS_STRING_BUILTIN(RightB);
VBS_STRING_BUILTIN(MidB);
VBS_STRING_BUILTIN(LenB);
VBS_STRING_BUILTIN(LTrim);
VBS_STRING_BUILTIN(RTrim);
VBS_STRING_BUILTIN(Trim);
VBS_STRING_BUILTIN(Space);
VBS_STRING_BUILTIN(String);
VBS_STRING_BUILTIN(StrComp);
VBS_STRING_BUILTIN(StrReverse);
VBS_STRING_BUILTIN(Replace);
VBS_STRING_BUILTIN(Split);
VBS_STRING_BUILTIN(Join);
VBS_STRING_BUILTIN(Filter);
VBS_STRING_BUILTIN(Escape);
VBS_STRING_BUILTIN(Unescape);

#undef VBS_STRING_BUILTIN

}  // namespace vbs::builtin
