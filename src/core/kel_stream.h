// CKelStream: the byte-stream base of runtime objects that other components
// read from or write to (a socket, the ASP request and response).
//
// Besides IDispatch it answers IStream (and ISequentialStream), so that a
// component taking a stream (an XML document's load or save, a stream copy)
// can take the object itself. Read, Write and Seek are the operations a
// derived class overrides; every other IStream method, and those three
// unless overridden, returns kStreamNotSupported.
#pragma once

#include "com/hresult.h"
#include "com/interfaces.h"
#include "core/safe_object.h"

namespace core {

// The status of an IStream operation that this stream does not offer.
inline constexpr com::HRESULT kStreamNotSupported = com::MakeHresult(0x80040100);

class CKelStream : public CKelSafeObject, public com::IStream {
 public:
  CKelStream() = default;

  // IUnknown: one identity for both faces.
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override;
  com::ULONG AddRef() override { return CKelSafeObject::AddRef(); }
  com::ULONG Release() override { return CKelSafeObject::Release(); }

  // ISequentialStream / IStream
  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override;
  com::HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  com::HRESULT SetSize(uint64_t size) override;
  com::HRESULT CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) override;
  com::HRESULT Commit(uint32_t flags) override;
  com::HRESULT Revert() override;
  com::HRESULT LockRegion(uint64_t offset, uint64_t size, uint32_t type) override;
  com::HRESULT UnlockRegion(uint64_t offset, uint64_t size, uint32_t type) override;
  com::HRESULT Stat(com::STATSTG* stat, uint32_t flags) override;
  com::HRESULT Clone(com::IStream** out) override;

  static const RuntimeClass kRuntimeClass;
  const RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }

 protected:
  ~CKelStream() override = default;
};

}  // namespace core
