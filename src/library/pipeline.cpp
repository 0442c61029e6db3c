#include "library/pipeline.h"

#include <algorithm>
#include <new>

#include "com/com_object.h"
#include "com/win32_error.h"
#include "library/library_guids.h"

namespace library {

namespace {

constexpr MemberDesc kPipeLineMembers[] = {
    Method<&PipeLine::OpenPipe>(u"Open", 101, com::VT_DISPATCH, DefaultI4(1048576)),
    Get<&PipeLine::DataAvailable>(u"dataAvailable", 102, com::VT_I4),
};
static_assert(ValidMemberTable(kPipeLineMembers));

// The IStream of one end: reads one buffer, writes the other, and closes
// its sides of both when it goes.
class PipeEndStream final : public com::ComObject<PipeEndStream, com::IStream> {
 public:
  PipeEndStream(std::shared_ptr<PipeBuffer> readFrom, std::shared_ptr<PipeBuffer> writeTo)
      : readFrom_(std::move(readFrom)), writeTo_(std::move(writeTo)) {}

  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && size) return com::STG_E_INVALIDPOINTER;
    size_t got = 0;
    com::HRESULT hr = readFrom_->Read(buffer, size, &got);
    if (read) *read = static_cast<com::ULONG>(got);
    return com::FAILED(hr) ? hr : got == size ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && size) return com::STG_E_INVALIDPOINTER;
    size_t put = 0;
    com::HRESULT hr = writeTo_->Write(buffer, size, &put);
    if (written) *written = static_cast<com::ULONG>(put);
    return hr;
  }
  com::HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT SetSize(uint64_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT CopyTo(com::IStream*, uint64_t, uint64_t*, uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT Commit(uint32_t) override { return com::S_OK; }
  com::HRESULT Revert() override { return com::S_OK; }
  com::HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT Stat(com::STATSTG* stat, uint32_t) override {
    if (!stat) return com::STG_E_INVALIDPOINTER;
    *stat = com::STATSTG{};
    stat->type = com::STGTY_STREAM;
    stat->cbSize = readFrom_->available();
    return com::S_OK;
  }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

 private:
  ~PipeEndStream() override {
    readFrom_->CloseReader();
    writeTo_->CloseWriter();
  }

  std::shared_ptr<PipeBuffer> readFrom_;
  std::shared_ptr<PipeBuffer> writeTo_;
};

}  // namespace

const InterfaceRegistration& PipeLine::Interface() {
  static const InterfaceRegistration registration(IID_IPipeLine, u"IPipeLine", kPipeLineMembers,
                                                  &BaseStream::Interface());
  return registration;
}

PipeLine::PipeLine() : BaseStream(Interface(), CLSID_PipeLine) {}

void PipeLine::Connect(std::shared_ptr<PipeBuffer> readFrom, std::shared_ptr<PipeBuffer> writeTo) {
  auto end = com::ComPtr<com::IStream>::Attach(new PipeEndStream(readFrom, std::move(writeTo)));
  AttachStream(std::move(end), com::STGTY_STREAM);
  std::lock_guard<std::mutex> guard(bufferLock_);
  readFrom_ = std::move(readFrom);
}

void PipeLine::OnClosedLocked() {
  std::lock_guard<std::mutex> guard(bufferLock_);
  readFrom_.reset();
}

com::HRESULT PipeLine::OpenPipe(const CallArgs& args, com::VARIANT* result) {
  int32_t size = args.I4(0);
  // Below one byte no chunk would exist and every write would wait for ever.
  if (size < 1) return com::E_INVALIDARG;
  auto first = std::make_shared<PipeBuffer>(static_cast<size_t>(size));
  auto second = std::make_shared<PipeBuffer>(static_cast<size_t>(size));
  auto peer = com::ComPtr<PipeLine>::Attach(new (std::nothrow) PipeLine);
  if (!peer) return com::E_OUTOFMEMORY;
  Connect(first, second);
  peer->Connect(second, first);
  result->vt = com::VT_DISPATCH;
  result->pdispVal = static_cast<com::IDispatch*>(peer.Detach());
  return com::S_OK;
}

com::HRESULT PipeLine::DataAvailable(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::mutex> guard(bufferLock_);
  if (!readFrom_) return com::E_HANDLE;
  *result = com::Variant::I4(static_cast<int32_t>(std::min<size_t>(readFrom_->available(), INT32_MAX))).Detach();
  return com::S_OK;
}

}  // namespace library
