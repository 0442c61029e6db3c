/*
 * Turns bytes into Base32, Base64 or hex text and back. Encoders first compute the exact output
 * length in 64 bits with UnbrokenLength and WithLineBreaks, then allocate the script string once
 * through AllocateText and write straight into it. When line breaks are asked for, they encode
 * into a scratch string and CopyWithLineBreaks spreads it into the string. Decoders look each
 * character up in a compile-time DecodeTable and skip those marked -1. They reserve an upper bound
 * in a ByteOutput and report the bytes actually written through *size; the vector overloads cut
 * the vector to that count.
 */
#include "library/encoding/radix_text.h"

#include <array>
#include <cstring>

namespace library {
namespace {

// Upper-case alphabets, indexed by the value of a group of bits; kHexDigits is indexed by a
// nibble.
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The longest text a script string holds.
constexpr uint64_t kMaxTextLength = (uint64_t{0xFFFFFFFF} - 16) / 2;

// Value of each character below 128 in a decode alphabet; -1 skips it.
using DecodeTable = std::array<int8_t, 128>;

// Every entry starts at -1, which decoders skip. '-' and '_' are given the values of '+' and '/',
// so URL-safe text decodes the same.
constexpr DecodeTable MakeBase64Table() {
  DecodeTable table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
  table['-'] = 62;
  table['_'] = 63;
  return table;
}

// Both cases of each letter map to 0–25, so decoding ignores case. '2'..'7' map to 26–31, and
// everything else, '=' included, stays -1.
constexpr DecodeTable MakeBase32Table() {
  DecodeTable table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<int8_t>(i);
    table['a' + i] = static_cast<int8_t>(i);
  }
  for (int i = 0; i < 6; ++i) table['2' + i] = static_cast<int8_t>(26 + i);
  return table;
}

constexpr DecodeTable kBase64Table = MakeBase64Table();
constexpr DecodeTable kBase32Table = MakeBase32Table();

// '0'..'9' give 0–9, and both cases of 'A'..'F' give 10–15.
constexpr DecodeTable MakeHexTable() {
  DecodeTable table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<int8_t>(10 + i);
    table['a' + i] = static_cast<int8_t>(10 + i);
  }
  return table;
}
constexpr DecodeTable kHexTable = MakeHexTable();

// Characters at or above 128 lie outside every table and count as skipped.
int ValueIn(const DecodeTable& table, char16_t c) { return c < 128 ? table[c] : -1; }

// Base64 needs 4 characters per 3 bytes and Base32 needs 8 per 5, both rounded up. 4 bytes give 8
// characters in both (4×2 and 8×1), and 0 bytes give 0.
uint64_t UnbrokenLength(Radix radix, uint64_t n) { return radix == Radix::Base64 ? 4 * ((n + 2) / 3) : 8 * ((n + 4) / 5); }

// Adds two characters for every full line, the last one included: 8 characters at line length 4
// give 8 + 2×2 = 12. Zero or a negative length means no breaks.
uint64_t WithLineBreaks(uint64_t length, int lineLength) {
  return lineLength > 0 ? length + 2 * (length / static_cast<uint64_t>(lineLength)) : length;
}

// Copies unbroken text into out with CR LF after every lineLength characters.
void CopyWithLineBreaks(const char16_t* text, uint64_t length, int lineLength, char16_t* out) {
  // lineLength must be positive here; callers only get here when it is.
  const uint64_t line = static_cast<uint64_t>(lineLength);
  for (uint64_t at = 0; at < length; at += line) {
    uint64_t piece = length - at < line ? length - at : line;
    std::memcpy(out, text + at, piece * sizeof(char16_t));
    out += piece;
    // Only a full piece gets CR LF, matching the length / line breaks that WithLineBreaks counted.
    // A shorter last piece ends the text without one.
    if (piece == line) {
      *out++ = u'\r';
      *out++ = u'\n';
    }
  }
}

// Base64 three bytes at a time into four characters.
void EncodeBase64Unbroken(std::span<const uint8_t> bytes, char16_t* out) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n >= 3) {
    uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    out[0] = static_cast<char16_t>(kBase64[v >> 18]);
    out[1] = static_cast<char16_t>(kBase64[(v >> 12) & 63]);
    out[2] = static_cast<char16_t>(kBase64[(v >> 6) & 63]);
    out[3] = static_cast<char16_t>(kBase64[v & 63]);
    out += 4;
    p += 3;
    n -= 3;
  }
  // One leftover byte gives two characters and "==", and two give three and "=". The single byte
  // 0x4D gives v = 0x4D0000, indices 19 and 16, so "TQ==".
  if (n) {
    uint32_t v = uint32_t{p[0]} << 16;
    if (n == 2) v |= uint32_t{p[1]} << 8;
    out[0] = static_cast<char16_t>(kBase64[v >> 18]);
    out[1] = static_cast<char16_t>(kBase64[(v >> 12) & 63]);
    out[2] = n == 2 ? static_cast<char16_t>(kBase64[(v >> 6) & 63]) : u'=';
    out[3] = u'=';
  }
}

// Groups of bits, most significant first; the rest shifted up with zeros.
void EncodeByBits(Radix radix, std::span<const uint8_t> bytes, char16_t* out, uint64_t length) {
  const int width = radix == Radix::Base64 ? 6 : 5;
  const char* alphabet = radix == Radix::Base64 ? kBase64 : kBase32;
  // Between bytes, pending holds fewer than width bits because it is masked after each byte, so
  // shifting in 8 more stays well inside 32 bits.
  uint32_t pending = 0;
  int bits = 0;
  uint64_t written = 0;
  for (uint8_t byte : bytes) {
    pending = (pending << 8) | byte;
    bits += 8;
    while (bits >= width) {
      bits -= width;
      out[written++] = static_cast<char16_t>(alphabet[(pending >> bits) & ((1u << width) - 1)]);
    }
    pending &= (1u << bits) - 1;
  }
  // Leftover bits become the top of one last character. In Base32 one 0xFF byte gives '7' (11111),
  // then 111 shifted to 11100 = 28 = '4', then six '=' to reach 8: "74======".
  if (bits > 0) out[written++] = static_cast<char16_t>(alphabet[(pending << (width - bits)) & ((1u << width) - 1)]);
  while (written < length) out[written++] = u'=';
}

com::HRESULT AllocateText(uint64_t length, com::BSTR* text) {
  // The check comes before allocating, so the uint32_t cast keeps the value and length *
  // sizeof(char16_t) cannot overflow.
  if (length > kMaxTextLength) return com::E_OUTOFMEMORY;
  // Every character is written before the text is used: no zero fill.
  *text = com::SysAllocStringForWrite(static_cast<uint32_t>(length));
  if (!*text) return com::E_OUTOFMEMORY;
  AdviseLargeBuffer(*text, length * sizeof(char16_t));
  return com::S_OK;
}

}  // namespace

// Clamps to 0..76: -5 gives 0 and 100 gives 76.
int RadixLineLength(int requested) { return requested < 0 ? 0 : requested > 76 ? 76 : requested; }

// A negative value gives 0. Clearing the low bit keeps breaks between digit pairs, so 75 becomes
// 74, while anything from 76 up becomes 76.
int HexLineLength(int requested) {
  if (requested < 0) return 0;
  requested &= ~1;
  return requested > 74 ? 76 : requested;
}

uint64_t RadixTextLength(Radix radix, uint64_t byteCount, int lineLength) {
  return WithLineBreaks(UnbrokenLength(radix, byteCount), lineLength);
}

// The string is allocated at its final length before any encoding, so the only failure is
// allocation. Base64 takes the three-byte path and Base32 goes through EncodeByBits.
com::HRESULT EncodeRadix(Radix radix, std::span<const uint8_t> bytes, int lineLength, com::BSTR* text) {
  const uint64_t unbroken = UnbrokenLength(radix, bytes.size());
  com::HRESULT hr = AllocateText(WithLineBreaks(unbroken, lineLength), text);
  if (com::FAILED(hr)) return hr;
  std::u16string scratch;
  char16_t* target = *text;
  // With line breaks the text is encoded into scratch first, because CopyWithLineBreaks reads it
  // unbroken while inserting CR LF.
  if (lineLength > 0) {
    scratch.resize(unbroken);
    target = scratch.data();
  }
  if (radix == Radix::Base64) EncodeBase64Unbroken(bytes, target);
  else EncodeByBits(radix, bytes, target, unbroken);
  if (lineLength > 0) CopyWithLineBreaks(scratch.data(), unbroken, lineLength, *text);
  return com::S_OK;
}

// Produces the same text as EncodeRadix in a std::u16string, with no length check, but always bit
// by bit, even for Base64.
std::u16string EncodeRadixByBits(Radix radix, std::span<const uint8_t> bytes, int lineLength) {
  const uint64_t unbroken = UnbrokenLength(radix, bytes.size());
  std::u16string scratch(unbroken, u'\0');
  EncodeByBits(radix, bytes, scratch.data(), unbroken);
  if (lineLength <= 0) return scratch;
  std::u16string text(WithLineBreaks(unbroken, lineLength), u'\0');
  CopyWithLineBreaks(scratch.data(), unbroken, lineLength, text.data());
  return text;
}

// Writes two upper-case digits per byte, high nibble first, with line breaks handled as in
// EncodeRadix.
com::HRESULT EncodeHex(std::span<const uint8_t> bytes, int lineLength, com::BSTR* text) {
  const uint64_t unbroken = uint64_t{2} * bytes.size();
  com::HRESULT hr = AllocateText(WithLineBreaks(unbroken, lineLength), text);
  if (com::FAILED(hr)) return hr;
  std::u16string scratch;
  char16_t* target = *text;
  if (lineLength > 0) {
    scratch.resize(unbroken);
    target = scratch.data();
  }
  for (uint8_t byte : bytes) {
    *target++ = static_cast<char16_t>(kHexDigits[byte >> 4]);
    *target++ = static_cast<char16_t>(kHexDigits[byte & 15]);
  }
  if (lineLength > 0) CopyWithLineBreaks(scratch.data(), unbroken, lineLength, *text);
  return com::S_OK;
}

// Each accepted character adds width bits, so text.size() × width / 8 bytes is enough even when
// nothing is skipped.
com::HRESULT DecodeRadix(Radix radix, std::u16string_view text, ByteOutput& output, uint64_t* size) {
  const DecodeTable& table = radix == Radix::Base64 ? kBase64Table : kBase32Table;
  const int width = radix == Radix::Base64 ? 6 : 5;
  com::HRESULT hr = output.GrowTo(uint64_t{text.size()} * static_cast<uint64_t>(width) / 8);
  if (com::FAILED(hr)) return hr;
  uint8_t* out = output.data();
  uint64_t written = 0;
  uint32_t pending = 0;
  int bits = 0;
  for (char16_t c : text) {
    int value = ValueIn(table, c);
    if (value < 0) continue;
    pending = (pending << width) | static_cast<uint32_t>(value);
    bits += width;
    // A byte is taken as soon as 8 bits are pending, and bits short of a byte at the end are
    // dropped. For "TQ==", T=19 and Q=16 give 12 bits: the top 8 are 0x4D, 4 zero bits are dropped
    // and the '=' signs are skipped.
    if (bits >= 8) {
      bits -= 8;
      out[written++] = static_cast<uint8_t>(pending >> bits);
      pending &= (1u << bits) - 1;
    }
  }
  *size = written;
  return com::S_OK;
}

com::HRESULT DecodeHex(std::u16string_view text, ByteOutput& output, uint64_t* size) {
  // Every byte takes two characters except possibly the last, so ceil(n/2) bytes is enough.
  com::HRESULT hr = output.GrowTo((uint64_t{text.size()} + 1) / 2);
  if (com::FAILED(hr)) return hr;
  uint8_t* out = output.data();
  uint64_t written = 0;
  for (size_t i = 0; i < text.size();) {
    int high = ValueIn(kHexTable, text[i]);
    if (high < 0) {
      ++i;
      continue;
    }
    // A digit with no digit after it is a byte alone. "ABC" gives 0xAB and 0x0C, and "A-B" gives
    // 0x0A and 0x0B, with the '-' consumed along with the A.
    int low = i + 1 < text.size() ? ValueIn(kHexTable, text[i + 1]) : -1;
    out[written++] = static_cast<uint8_t>(low < 0 ? high : (high << 4) | low);
    i += 2;  // a lone digit takes its neighbour with it
  }
  *size = written;
  return com::S_OK;
}

// A failed reservation gives an empty vector rather than an error.
std::vector<uint8_t> DecodeRadix(Radix radix, std::u16string_view text) {
  std::vector<uint8_t> bytes;
  VectorOutput output(&bytes);
  uint64_t size = 0;
  if (com::FAILED(DecodeRadix(radix, text, output, &size))) size = 0;
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

std::vector<uint8_t> DecodeHex(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  VectorOutput output(&bytes);
  uint64_t size = 0;
  if (com::FAILED(DecodeHex(text, output, &size))) size = 0;
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

}  // namespace library
