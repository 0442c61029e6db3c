// Base32, Base64 and hexadecimal text for bytes.
//
// Encoders: upper-case alphabets (RFC 4648 for Base32 and Base64, "=" fill
// up to 8 × ceil(n/5) or 4 × ceil(n/3) characters); with a line length L,
// CR LF after every L characters, fill included, so a text that fills its
// last line ends with CR LF. Lengths are computed in 64 bits; a text longer
// than a script string can hold is E_OUTOFMEMORY.
//
// Decoders never fail: Base32 takes A-Z, a-z and 2-7; Base64 its alphabet
// and the URL-safe "-" and "_"; every other character ("=" included) is
// skipped, and bits short of a whole byte at the end are dropped. Hex takes
// pairs of digits; a digit whose neighbour is not a digit is a byte alone
// and takes that neighbour with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/bstr.h"
#include "com/hresult.h"
#include "library/encoding/byte_output.h"

namespace library {

enum class Radix { Base32, Base64 };

// The line lengths the encoders use for the one a script gives.
int RadixLineLength(int requested);   // Base32, Base64: 0 to 76
int HexLineLength(int requested);     // even, 0 to 74, or 76

// The encoded length, CR LF included, in 64 bits.
uint64_t RadixTextLength(Radix radix, uint64_t byteCount, int lineLength);

com::HRESULT EncodeRadix(Radix radix, std::span<const uint8_t> bytes, int lineLength, com::BSTR* text);
com::HRESULT EncodeHex(std::span<const uint8_t> bytes, int lineLength, com::BSTR* text);

// Decoding into output; *size receives the byte count.
com::HRESULT DecodeRadix(Radix radix, std::u16string_view text, ByteOutput& output, uint64_t* size);
com::HRESULT DecodeHex(std::u16string_view text, ByteOutput& output, uint64_t* size);
std::vector<uint8_t> DecodeRadix(Radix radix, std::u16string_view text);
std::vector<uint8_t> DecodeHex(std::u16string_view text);

// The plain encoder that defines what EncodeRadix produces: one character
// per group of bits, most significant first. Kept for the tests.
std::u16string EncodeRadixByBits(Radix radix, std::span<const uint8_t> bytes, int lineLength);

}  // namespace library
