#include "library/text_decode.h"

#include <cstring>
#include <optional>

#include "com/codepage.h"

namespace library {

namespace {

bool IsAscii(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
  }
  for (; n > 0; ++p, --n) any |= static_cast<uint8_t>(*p);
  return (any & 0x8080808080808080ull) == 0;
}

}  // namespace

com::HRESULT DecodeTextPlain(uint32_t codePage, std::string_view bytes, com::VARIANT* out) {
  std::optional<std::u16string> text = com::DecodeCodePage(codePage, bytes);
  if (!text) return com::E_INVALIDARG;
  com::BSTR value = com::SysAllocString(*text);
  if (!value) return com::E_OUTOFMEMORY;
  com::VariantClear(out);
  out->vt = com::VT_BSTR;
  out->bstrVal = value;
  return com::S_OK;
}

com::HRESULT DecodeText(uint32_t codePage, std::string_view bytes, com::VARIANT* out) {
  if ((codePage != com::CP_ACP && codePage != com::CP_UTF8) || bytes.size() > 0x7FFFFFFF || !IsAscii(bytes))
    return DecodeTextPlain(codePage, bytes, out);
  com::BSTR value = com::SysAllocStringForWrite(static_cast<uint32_t>(bytes.size()));
  if (!value) return com::E_OUTOFMEMORY;
  for (size_t i = 0; i < bytes.size(); ++i) value[i] = static_cast<char16_t>(bytes[i]);
  com::VariantClear(out);
  out->vt = com::VT_BSTR;
  out->bstrVal = value;
  return com::S_OK;
}

}  // namespace library
