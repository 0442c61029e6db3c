// BSTR allocation. The block is [uint32 byte count][characters][two zero bytes],
// and the BSTR points just past the count, so length queries are O(1) and the
// text is always zero-terminated for code that wants a C string.
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/codepage.h"

namespace com {
namespace {

constexpr uint32_t kPrefix = sizeof(uint32_t);
// Keeps byte counts representable in the prefix with room for the terminator.
constexpr uint32_t kMaxBytes = std::numeric_limits<uint32_t>::max() - 16;

uint32_t* Header(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

enum class Fill { Zero, None };

BSTR AllocateBytes(const void* bytes, uint32_t byteLength, Fill fill = Fill::Zero) {
  if (byteLength > kMaxBytes) return nullptr;
  char* block = static_cast<char*>(std::malloc(size_t(kPrefix) + byteLength + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  std::memcpy(block, &byteLength, kPrefix);
  if (bytes) {
    std::memcpy(block + kPrefix, bytes, byteLength);
  } else if (fill == Fill::Zero) {
    std::memset(block + kPrefix, 0, byteLength);
  }
  // Two terminator bytes (three for an odd byte count keeps the last char16_t whole).
  std::memset(block + kPrefix + byteLength, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  size_t n = std::char_traits<char16_t>::length(text);
  if (n > kMaxBytes / 2) return nullptr;
  return AllocateBytes(text, uint32_t(n * 2));
}

BSTR SysAllocString(std::u16string_view text) {
  if (text.size() > kMaxBytes / 2) return nullptr;
  return AllocateBytes(text.data(), uint32_t(text.size() * 2));
}

BSTR SysAllocStringLen(LPCOLESTR text, uint32_t length) {
  if (length > kMaxBytes / 2) return nullptr;
  return AllocateBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, uint32_t byteLength) { return AllocateBytes(bytes, byteLength); }

BSTR SysAllocStringForWrite(uint32_t length) {
  if (length > kMaxBytes / 2) return nullptr;
  return AllocateBytes(nullptr, length * 2, Fill::None);
}

BSTR SysResizeString(BSTR text, uint32_t length, uint32_t capacity) {
  if (capacity > kMaxBytes / 2 || length > capacity) return nullptr;
  void* old = text ? Header(text) : nullptr;
  char* block = static_cast<char*>(std::realloc(old, size_t(kPrefix) + size_t(capacity) * 2 + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  BSTR fresh = reinterpret_cast<BSTR>(block + kPrefix);
  SysSetStringLen(fresh, length);
  return fresh;
}

void SysSetStringLen(BSTR text, uint32_t length) {
  const uint32_t bytes = length * 2;
  std::memcpy(Header(text), &bytes, kPrefix);
  text[length] = 0;
}

void SysSetStringByteLen(BSTR text, uint32_t bytes) {
  std::memcpy(Header(text), &bytes, kPrefix);
  std::memset(reinterpret_cast<char*>(text) + bytes, 0, sizeof(OLECHAR) + 1);
}

int SysReAllocString(BSTR* target, LPCOLESTR text) {
  BSTR fresh = SysAllocString(text);
  if (!fresh && text) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

int SysReAllocStringLen(BSTR* target, LPCOLESTR text, uint32_t length) {
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}

BStr BStr::FromUtf8(std::string_view utf8) { return BStr(Utf8ToUtf16(utf8)); }

std::string BStr::ToUtf8() const { return Utf16ToUtf8(view()); }

}  // namespace com
