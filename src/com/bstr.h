// BSTR: the length-prefixed UTF-16 string of every script value.
//
// Layout: a 32-bit byte count, then the characters, then a zero char16_t.
// The BSTR points at the first character. A null BSTR reads as "".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace com {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

BSTR SysAllocString(LPCOLESTR text);                       // null text gives null
BSTR SysAllocStringLen(LPCOLESTR text, uint32_t length);   // text may be null: zero-filled
BSTR SysAllocStringByteLen(const char* bytes, uint32_t byteLength);  // odd byte counts allowed
// The characters are left unset for the caller, who writes every one of them.
BSTR SysAllocStringForWrite(uint32_t length);
// Strings that grow in place (string builders). SysResizeString gives `text`
// (null for a new string) room for `capacity` characters, keeping what fits,
// and sets its length; it returns null on failure, `text` then still valid.
// SysSetStringLen sets the length of a string within that room.
BSTR SysResizeString(BSTR text, uint32_t length, uint32_t capacity);
void SysSetStringLen(BSTR text, uint32_t length);
// The same in bytes (a byte string may end in half a character).
void SysSetStringByteLen(BSTR text, uint32_t bytes);
int SysReAllocString(BSTR* target, LPCOLESTR text);
int SysReAllocStringLen(BSTR* target, LPCOLESTR text, uint32_t length);
void SysFreeString(BSTR text);
// Inline: joining and comparing strings ask for lengths in their inner loops.
inline uint32_t SysStringByteLen(BSTR text) {  // bytes; 0 for null
  uint32_t bytes = 0;
  if (text) std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
  return bytes;
}
inline uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }  // characters; 0 for null

// Allocation from C++ strings.
BSTR SysAllocString(std::u16string_view text);

// A view of a BSTR's characters (empty for null).
inline std::u16string_view BstrView(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

// Owning BSTR: frees on destruction; Detach hands ownership on.
class BStr {
 public:
  BStr() = default;
  explicit BStr(std::u16string_view text) : value_(SysAllocString(text)) {}
  static BStr Attach(BSTR owned) { BStr b; b.value_ = owned; return b; }
  static BStr FromUtf8(std::string_view utf8);
  BStr(const BStr& other) : value_(other.value_ ? SysAllocStringByteLen(reinterpret_cast<const char*>(other.value_), SysStringByteLen(other.value_)) : nullptr) {}
  BStr(BStr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  BStr& operator=(BStr other) noexcept { std::swap(value_, other.value_); return *this; }
  ~BStr() { SysFreeString(value_); }

  BSTR get() const { return value_; }
  BSTR* out() { SysFreeString(value_); value_ = nullptr; return &value_; }
  BSTR Detach() { return std::exchange(value_, nullptr); }
  uint32_t length() const { return SysStringLen(value_); }
  std::u16string_view view() const { return BstrView(value_); }
  std::string ToUtf8() const;

 private:
  BSTR value_ = nullptr;
};

}  // namespace com
