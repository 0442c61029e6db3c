// How many bytes one character of a code page takes, for the members that
// count text in characters (ReadText): UTF-8 by its lead bytes, double-byte
// code pages by their lead-byte ranges, UTF-16 two bytes a unit, every
// other code page one byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace library {

enum class CharacterRule : uint8_t { SingleByte, Utf8, DoubleByte, Utf16 };

// The rule of an effective code page (0 is the runtime's UTF-8).
CharacterRule CharacterRuleOf(uint32_t codePage);

// Whether b starts a two-byte character in a double-byte code page
// (932, 936, 949, 950, 1361, 20932, 51949); false for every other page.
bool IsLeadByte(uint32_t codePage, uint8_t b);

// The length of the UTF-8 sequence that lead begins (1 for ASCII and for
// bytes that begin nothing); continuation bytes are not leads.
size_t Utf8SequenceLength(uint8_t lead);
constexpr bool IsUtf8Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace library
