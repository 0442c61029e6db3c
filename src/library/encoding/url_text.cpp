/*
 * Percent-encodes and decodes text through a code page, starting by converting the text to that
 * code page's bytes with EncodeCodePage. Encoding keeps unreserved bytes, keeps double-byte
 * characters whole and writes every other byte as %XX with upper-case digits. Decoding gathers
 * bytes in a pending buffer that DecodeCodePage turns back into text. A conversion failure in
 * either direction becomes ERROR_INVALID_PARAMETER through BadCodePage.
 */
#include "library/encoding/url_text.h"

#include "com/codepage.h"
#include "library/encoding/byte_output.h"
#include "com/win32_error.h"

namespace library {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreservedByRule(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
         b == '.' || b == '/' || b == ':' || b == '@' || b == '_';
}

struct UnreservedTable {
  bool unreserved[256] = {};
  // Only bytes 32..127 are filled, so control bytes and bytes from 128 up are always escaped.
  UnreservedTable() {
    for (int b = 32; b < 128; ++b) unreserved[b] = IsUnreservedByRule(static_cast<uint8_t>(b));
  }
};

bool IsUnreserved(uint8_t b) {
  static const UnreservedTable table;
  return table.unreserved[b];
}

// Any byte from 0x80 up that IsLeadByte accepts for the code page sends UrlEncodeToString down the
// UrlEncodeText path.
bool HasLeadBytes(uint32_t codePage) {
  for (int b = 0x80; b < 0x100; ++b)
    if (IsLeadByte(codePage, static_cast<uint8_t>(b))) return true;
  return false;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

com::HRESULT BadCodePage() { return com::HRESULT_FROM_WIN32(com::ERROR_INVALID_PARAMETER); }

}  // namespace

com::HRESULT UrlEncodeText(uint32_t codePage, std::u16string_view text, std::u16string* out) {
  std::optional<std::string> bytes = com::EncodeCodePage(codePage, text);
  if (!bytes) return BadCodePage();
  std::string escaped;
  escaped.reserve(bytes->size() + bytes->size() / 2);
  bool copiedHighBytes = false;
  for (size_t i = 0; i < bytes->size(); ++i) {
    const uint8_t b = static_cast<uint8_t>((*bytes)[i]);
    // A lead byte with a byte after it is copied together with that byte, unescaped, so the
    // character is not split. A lead byte at the very end is escaped like any other byte.
    if (IsLeadByte(codePage, b) && i + 1 < bytes->size()) {
      escaped += static_cast<char>(b);
      escaped += (*bytes)[++i];
      copiedHighBytes = true;
    } else if (IsUnreserved(b)) {
      escaped += static_cast<char>(b);
    } else {
      escaped += '%';
      escaped += kHexDigits[b >> 4];
      escaped += kHexDigits[b & 15];
    }
  }
  // With no copied high bytes every byte of escaped is ASCII, so widening each one gives the text.
  // Otherwise the bytes go back through the code page.
  if (!copiedHighBytes) {
    // Only ASCII is left, which every code page reads as itself.
    out->assign(escaped.begin(), escaped.end());
    return com::S_OK;
  }
  std::optional<std::u16string> back = com::DecodeCodePage(codePage, escaped);
  if (!back) return BadCodePage();
  *out = std::move(*back);
  return com::S_OK;
}

com::HRESULT UrlEncodeToString(uint32_t codePage, std::u16string_view text, com::BSTR* out) {
  // Code pages without lead bytes are counted first, 1 per unreserved byte and 3 per other, so the
  // string is allocated once: "a b" gives 5 characters, "a%20b".
  if (HasLeadBytes(codePage)) {
    std::u16string plain;
    com::HRESULT hr = UrlEncodeText(codePage, text, &plain);
    if (com::FAILED(hr)) return hr;
    *out = com::SysAllocString(plain);
    return *out ? com::S_OK : com::E_OUTOFMEMORY;
  }
  std::optional<std::string> bytes = com::EncodeCodePage(codePage, text);
  if (!bytes) return BadCodePage();
  uint64_t length = 0;
  for (char c : *bytes) length += IsUnreserved(static_cast<uint8_t>(c)) ? 1 : 3;
  if (length > (uint64_t{0xFFFFFFFF} - 16) / 2) return com::E_OUTOFMEMORY;
  *out = com::SysAllocStringForWrite(static_cast<uint32_t>(length));
  if (!*out) return com::E_OUTOFMEMORY;
  AdviseLargeBuffer(*out, length * sizeof(char16_t));
  char16_t* target = *out;
  for (char c : *bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (IsUnreserved(b)) {
      *target++ = b;
    } else {
      target[0] = u'%';
      target[1] = static_cast<char16_t>(kHexDigits[b >> 4]);
      target[2] = static_cast<char16_t>(kHexDigits[b & 15]);
      target += 3;
    }
  }
  return com::S_OK;
}

com::HRESULT UrlDecodeText(uint32_t codePage, std::u16string_view text, std::u16string* out) {
  std::optional<std::string> bytes = com::EncodeCodePage(codePage, text);
  if (!bytes) return BadCodePage();
  const std::string& in = *bytes;
  out->clear();
  std::string pending;
  auto flush = [&]() -> bool {
    if (pending.empty()) return true;
    std::optional<std::u16string> decoded = com::DecodeCodePage(codePage, pending);
    if (!decoded) return false;
    *out += *decoded;
    pending.clear();
    return true;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // A plus is a space, a % with two hex digits is that byte, and %u with four is a UTF-16 code
    // unit added directly. Any other % is kept literally.
    if (c == '+') {
      pending += ' ';
    } else if (c != '%') {
      pending += c;
    } else if (i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
      // Bytes from %XX stay pending beside their neighbours, so a character spread over several
      // %XX is decoded as one. "a+b%2C%u0041" gives "a b,A".
      pending += static_cast<char>(HexValue(in[i + 1]) << 4 | HexValue(in[i + 2]));
      i += 2;
    } else if (i + 5 < in.size() && (in[i + 1] == 'u' || in[i + 1] == 'U') && HexValue(in[i + 2]) >= 0 &&
               HexValue(in[i + 3]) >= 0 && HexValue(in[i + 4]) >= 0 && HexValue(in[i + 5]) >= 0) {
      // Pending bytes are decoded before the %u unit is appended, so the output keeps the input's
      // order.
      if (!flush()) return BadCodePage();
      *out += static_cast<char16_t>(HexValue(in[i + 2]) << 12 | HexValue(in[i + 3]) << 8 | HexValue(in[i + 4]) << 4 |
                                    HexValue(in[i + 5]));
      i += 5;
    } else {
      pending += '%';
    }
  }
  return flush() ? com::S_OK : BadCodePage();
}

}  // namespace library
