#include "core/kel_stream.h"

namespace core {

const RuntimeClass CKelStream::kRuntimeClass{"CKelStream", &CKelSafeObject::kRuntimeClass, nullptr};

com::HRESULT CKelStream::QueryInterface(com::REFIID riid, void** object) {
  if (!object) return com::E_POINTER;
  if (riid == com::IID_IStream || riid == com::IID_ISequentialStream) {
    *object = static_cast<com::IStream*>(this);
    AddRef();
    return com::S_OK;
  }
  return CKelSafeObject::QueryInterface(riid, object);
}

com::HRESULT CKelStream::Read(void*, com::ULONG, com::ULONG* read) {
  if (read) *read = 0;
  return kStreamNotSupported;
}

com::HRESULT CKelStream::Write(const void*, com::ULONG, com::ULONG* written) {
  if (written) *written = 0;
  return kStreamNotSupported;
}

com::HRESULT CKelStream::Seek(int64_t, uint32_t, uint64_t*) { return kStreamNotSupported; }
com::HRESULT CKelStream::SetSize(uint64_t) { return kStreamNotSupported; }
com::HRESULT CKelStream::CopyTo(com::IStream*, uint64_t, uint64_t*, uint64_t*) { return kStreamNotSupported; }
com::HRESULT CKelStream::Commit(uint32_t) { return kStreamNotSupported; }
com::HRESULT CKelStream::Revert() { return kStreamNotSupported; }
com::HRESULT CKelStream::LockRegion(uint64_t, uint64_t, uint32_t) { return kStreamNotSupported; }
com::HRESULT CKelStream::UnlockRegion(uint64_t, uint64_t, uint32_t) { return kStreamNotSupported; }
com::HRESULT CKelStream::Stat(com::STATSTG*, uint32_t) { return kStreamNotSupported; }
com::HRESULT CKelStream::Clone(com::IStream** out) {
  if (out) *out = nullptr;
  return kStreamNotSupported;
}

}  // namespace core
