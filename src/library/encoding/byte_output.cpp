/*
 * Implements the byte sinks that encoders write into, and a way to read input bytes in place.
 * VectorOutput grows a caller's vector. ByteArrayOutput grows a byte SAFEARRAY that it owns until
 * Finish trims the array to the written size and moves it into a VARIANT, which leaves the
 * destructor nothing to free. ViewBytes borrows a string's or byte array's memory and copies
 * through BytesOf for any other value.
 */
#include "library/encoding/byte_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "library/value_bytes.h"

namespace library {

void AdviseLargeBuffer(void* data, uint64_t size) {
  constexpr uint64_t kLarge = uint64_t{4} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (!data || size < kLarge) return;
  // Rounds the start up and the end down to 2 MiB boundaries, so only whole huge pages inside the
  // buffer are advised. For example, a buffer at 1 MiB of 5 MiB gives begin 2 MiB and end 6 MiB,
  // which is two pages.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

com::HRESULT VectorOutput::GrowTo(uint64_t capacity) {
  // The limit is checked before resize, so an oversized request fails as E_OUTOFMEMORY without
  // attempting the allocation. Smaller requests never shrink the vector.
  if (capacity > kMaxByteArraySize) return com::E_OUTOFMEMORY;
  try {
    if (capacity > bytes_->size()) bytes_->resize(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

ByteArrayOutput::~ByteArrayOutput() {
  if (array_) com::SafeArrayDestroy(array_);
}

uint8_t* ByteArrayOutput::data() { return array_ ? static_cast<uint8_t*>(array_->pvData) : nullptr; }

uint64_t ByteArrayOutput::capacity() const { return array_ ? array_->rgsabound[0].cElements : 0; }

com::HRESULT ByteArrayOutput::GrowTo(uint64_t capacity) {
  if (capacity > kMaxByteArraySize) return com::E_OUTOFMEMORY;
  // A request no larger than the current size succeeds unchanged, so GrowTo never shrinks the
  // array.
  if (capacity <= this->capacity()) return com::S_OK;
  if (!array_) {
    // The first growth creates the array at exactly the requested size, and only this first
    // allocation is advised. Later growth goes through SafeArrayRedim, and data() rereads pvData
    // on each call.
    array_ = com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<uint32_t>(capacity));
    if (!array_) return com::E_OUTOFMEMORY;
    AdviseLargeBuffer(array_->pvData, capacity);
    return com::S_OK;
  }
  com::SAFEARRAYBOUND bound{static_cast<uint32_t>(capacity), 0};
  return com::SafeArrayRedim(array_, &bound);
}

com::HRESULT ByteArrayOutput::Finish(uint64_t size, com::VARIANT* out) {
  // Even when nothing was written, Finish yields an empty byte array rather than an empty variant.
  if (!array_) {
    array_ = com::SafeArrayCreateVector(com::VT_UI1, 0, 0);
    if (!array_) return com::E_OUTOFMEMORY;
  }
  if (size != capacity()) {
    com::SAFEARRAYBOUND bound{static_cast<uint32_t>(size), 0};
    com::HRESULT hr = com::SafeArrayRedim(array_, &bound);
    if (com::FAILED(hr)) return hr;
  }
  com::VariantClear(out);
  out->vt = com::VT_ARRAY | com::VT_UI1;
  out->parray = array_;
  // Once the array is handed over it belongs to *out, and the null pointer stops the destructor
  // from freeing it.
  array_ = nullptr;
  return com::S_OK;
}

// Resolves the argument through FollowVariantRef, and reads a by-reference string or array through
// its pointer. A BSTR is viewed by its byte length, so text appears as its UTF-16 bytes, two per
// character.
com::HRESULT ViewBytes(const com::VARIANT& value, std::vector<uint8_t>* storage, std::span<const uint8_t>* view) {
  const com::VARIANT* v = com::FollowVariantRef(&value);
  const bool byRef = v->vt & com::VT_BYREF;
  const com::VARTYPE type = v->vt & ~com::VT_BYREF;
  if (type == com::VT_BSTR) {
    com::BSTR text = byRef ? *v->pbstrVal : v->bstrVal;
    *view = {reinterpret_cast<const uint8_t*>(text), com::SysStringByteLen(text)};
    return com::S_OK;
  }
  if (type == (com::VT_ARRAY | com::VT_UI1)) {
    com::SAFEARRAY* array = byRef ? *v->pparray : v->parray;
    if (array && array->cDims == 1) {
      *view = {static_cast<const uint8_t*>(array->pvData), array->rgsabound[0].cElements};
      return com::S_OK;
    }
  }
  // A null or multi-dimensional array also ends up here. Only this path fills *storage, and the
  // view then points into it.
  com::HRESULT hr = BytesOf(value, storage);
  if (com::SUCCEEDED(hr)) *view = *storage;
  return hr;
}

}  // namespace library
