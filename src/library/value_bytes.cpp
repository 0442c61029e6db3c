#include "library/value_bytes.h"

#include <cstring>
#include <mutex>

#include "com/safearray.h"
#include "library/memory_stream.h"
#include "library/object_value.h"
#include "library/plain_file_stream.h"
#include "library/stream_path.h"

namespace library {
namespace {

// Objects whose default value is again an object are followed this far.
constexpr int kMaxDefaultValueDepth = 8;

std::mutex& OpenerLock() {
  static std::mutex lock;
  return lock;
}

PathStreamOpener& Opener() {
  static PathStreamOpener opener = &OpenPlainFileStream;  // guarded by OpenerLock()
  return opener;
}

uint32_t FlatElementSize(com::VARTYPE element) {
  switch (element) {
    case com::VT_I1: case com::VT_UI1: return 1;
    case com::VT_I2: case com::VT_BOOL: case com::VT_UI2: return 2;
    case com::VT_I4: case com::VT_R4: case com::VT_ERROR: case com::VT_UI4: case com::VT_INT: case com::VT_UINT: return 4;
    case com::VT_R8: case com::VT_CY: case com::VT_DATE: case com::VT_I8: case com::VT_UI8: return 8;
    default: return 0;
  }
}

com::HRESULT BytesOfDepth(const com::VARIANT& value, std::vector<uint8_t>* out, int depth) {
  const com::VARIANT* v = com::FollowVariantRef(&value);
  com::VARTYPE type = v->vt & ~com::VT_BYREF;
  bool byRef = v->vt & com::VT_BYREF;
  if (type == com::VT_EMPTY) {
    out->clear();
    return com::S_OK;
  }
  if (type == com::VT_BSTR) {
    com::BSTR text = byRef ? *v->pbstrVal : v->bstrVal;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    out->assign(bytes, bytes + com::SysStringByteLen(text));
    return com::S_OK;
  }
  if (type & com::VT_ARRAY) {
    com::SAFEARRAY* array = byRef ? *v->pparray : v->parray;
    uint32_t size = FlatElementSize(type & com::VT_TYPEMASK);
    if (!size) return com::TYPE_E_TYPEMISMATCH;
    if (!array || array->cDims == 0) {
      out->clear();
      return com::S_OK;
    }
    uint64_t total = com::SafeArrayElementCount(array) * size;
    const auto* bytes = static_cast<const uint8_t*>(array->pvData);
    out->assign(bytes, bytes + total);
    return com::S_OK;
  }
  if (type == com::VT_DISPATCH || type == com::VT_UNKNOWN) {
    if (depth >= kMaxDefaultValueDepth) return com::TYPE_E_TYPEMISMATCH;
    com::Variant inner;
    com::HRESULT hr = DefaultValueOf(*v, inner.ptr());
    if (hr == com::DISP_E_UNKNOWNINTERFACE) return hr;
    if (com::FAILED(hr)) return com::TYPE_E_TYPEMISMATCH;
    return BytesOfDepth(inner, out, depth + 1);
  }
  return com::TYPE_E_TYPEMISMATCH;
}

}  // namespace

com::HRESULT BytesOf(const com::VARIANT& value, std::vector<uint8_t>* out) { return BytesOfDepth(value, out, 0); }

com::HRESULT ByteArray(const void* data, size_t size, com::VARIANT* out) {
  if (size > 0x7FFFFFFF) return com::E_OUTOFMEMORY;
  com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<uint32_t>(size));
  if (!array) return com::E_OUTOFMEMORY;
  if (size) std::memcpy(array->pvData, data, size);
  com::VariantClear(out);
  out->vt = com::VT_ARRAY | com::VT_UI1;
  out->parray = array;
  return com::S_OK;
}

bool LooksLikePath(std::u16string_view text) {
  if (text.empty() || text.size() > 260 || text.back() == u'\xFFFF' || text.front() == u' ') return false;
  for (char16_t c : text) {
    if (c < 0x20) return false;
    switch (c) {
      case u'"': case u'#': case u'%': case u'&': case u'*': case u'<': case u'>': case u'|': return false;
      default: break;
    }
  }
  return true;
}

void SetPathStreamOpener(PathStreamOpener opener) {
  std::lock_guard<std::mutex> guard(OpenerLock());
  Opener() = std::move(opener);
}

com::HRESULT StreamFromValue(const com::VARIANT& value, bool forReading, com::ComPtr<com::IStream>* out) {
  const com::VARIANT* v = com::FollowVariantRef(&value);
  com::VARTYPE type = v->vt & ~com::VT_BYREF;
  bool byRef = v->vt & com::VT_BYREF;
  if (type == com::VT_BSTR) {
    std::u16string_view text = com::BstrView(byRef ? *v->pbstrVal : v->bstrVal);
    if (LooksLikePath(text)) {
      // A value is never a download: only explicit opens fetch URLs, so a
      // form field handed to Load cannot make the server send a request.
      if (HasUrlScheme(text) && !HasVelmarScheme(text)) return com::E_ACCESSDENIED;
      PathStreamOpener opener;
      {
        std::lock_guard<std::mutex> guard(OpenerLock());
        opener = Opener();
      }
      return opener(text, forReading, out);
    }
  }
  if (type == com::VT_DISPATCH || type == com::VT_UNKNOWN) {
    com::IUnknown* object = type == com::VT_DISPATCH ? (byRef ? *v->ppdispVal : v->pdispVal)
                                                     : (byRef ? *v->ppunkVal : v->punkVal);
    com::ComPtr<com::IStream> stream;
    if (object && com::SUCCEEDED(object->QueryInterface(com::IID_IStream, stream.outVoid())) && stream) {
      *out = std::move(stream);
      return com::S_OK;
    }
  }
  if (!forReading) return com::TYPE_E_TYPEMISMATCH;
  std::vector<uint8_t> bytes;
  com::HRESULT hr = BytesOf(*v, &bytes);
  if (com::FAILED(hr)) return hr;
  *out = MemoryStream::CreateReadOnly(bytes.data(), bytes.size());
  return com::S_OK;
}

com::HRESULT BytesFromStream(com::IStream* stream, com::VARIANT* out) {
  if (!stream) return com::E_POINTER;
  com::STATSTG stat;
  com::HRESULT hr = stream->Stat(&stat, com::STATFLAG_NONAME);
  if (com::FAILED(hr)) return hr;
  delete[] stat.pwcsName;
  if (stat.cbSize > 0x7FFFFFFF) return com::E_OUTOFMEMORY;
  hr = stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
  if (com::FAILED(hr)) return hr;
  auto size = static_cast<uint32_t>(stat.cbSize);
  com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_UI1, 0, size);
  if (!array) return com::E_OUTOFMEMORY;
  com::ULONG read = 0;
  hr = size ? stream->Read(array->pvData, size, &read) : com::S_OK;
  if (com::FAILED(hr) || read != size) {
    com::SafeArrayDestroy(array);
    return com::FAILED(hr) ? hr : com::STG_E_READFAULT;
  }
  com::VariantClear(out);
  out->vt = com::VT_ARRAY | com::VT_UI1;
  out->parray = array;
  return com::S_OK;
}

}  // namespace library
