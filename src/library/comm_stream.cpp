#include "library/comm_stream.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "com/codepage.h"
#include "com/com_object.h"
#include "com/variant_convert.h"
#include "com/win32_error.h"
#include "library/library_guids.h"

namespace library {

// The IStream of an open port. Reads wait for all their bytes within the
// read time-out; ReadSome for the first bytes that arrive.
class PortStream final : public com::ComObject<PortStream, com::IStream> {
 public:
  explicit PortStream(int fd) : fd_(fd) {}

  int fd() const { return fd_; }
  std::atomic<uint32_t> readTimeoutMs{0};
  std::atomic<uint32_t> writeTimeoutMs{0};

  com::HRESULT ReadSome(void* buffer, uint32_t size, uint32_t* read) {
    size_t done = 0;
    int error = os::ReadSerial(fd_, buffer, size, readTimeoutMs.load(), false, &done);
    *read = static_cast<uint32_t>(done);
    return error ? com::HresultFromErrno(error) : com::S_OK;
  }

  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && size) return com::STG_E_INVALIDPOINTER;
    size_t done = 0;
    int error = os::ReadSerial(fd_, buffer, size, readTimeoutMs.load(), true, &done);
    if (read) *read = static_cast<com::ULONG>(done);
    if (error) return com::HresultFromErrno(error);
    return done == size ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && size) return com::STG_E_INVALIDPOINTER;
    size_t done = 0;
    int error = os::WriteSerial(fd_, buffer, size, writeTimeoutMs.load(), &done);
    if (written) *written = static_cast<com::ULONG>(done);
    if (error == ETIMEDOUT) return com::HRESULT_FROM_WIN32(com::ERROR_TIMEOUT);
    return error ? com::HresultFromErrno(error) : com::S_OK;
  }
  com::HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT SetSize(uint64_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT CopyTo(com::IStream*, uint64_t, uint64_t*, uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT Commit(uint32_t) override { return ::tcdrain(fd_) == 0 ? com::S_OK : com::HresultFromLastErrno(); }
  com::HRESULT Revert() override { return com::S_OK; }
  com::HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT Stat(com::STATSTG* stat, uint32_t) override {
    if (!stat) return com::STG_E_INVALIDPOINTER;
    *stat = com::STATSTG{};
    stat->type = kStreamTypeFile;
    return com::S_OK;
  }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

 private:
  ~PortStream() override { ::close(fd_); }
  const int fd_;
};

namespace {

constexpr com::HRESULT kBusy = com::HRESULT_FROM_WIN32(com::ERROR_BUSY);

constexpr MemberDesc kCommMembers[] = {
    Get<&CommStream::GetBaudRate>(u"BaudRate", 101, com::VT_I2),
    Put<&CommStream::PutBaudRate>(u"BaudRate", 101, Arg(com::VT_I2)),
    Get<&CommStream::GetDataBits>(u"DataBits", 102, com::VT_I2),
    Put<&CommStream::PutDataBits>(u"DataBits", 102, Arg(com::VT_I2)),
    Get<&CommStream::GetHandshaking>(u"Handshaking", 103, com::VT_I2),
    Put<&CommStream::PutHandshaking>(u"Handshaking", 103, Arg(com::VT_I2)),
    Get<&CommStream::GetParity>(u"Parity", 104, com::VT_I2),
    Put<&CommStream::PutParity>(u"Parity", 104, Arg(com::VT_I2)),
    Get<&CommStream::GetReadTimeout>(u"ReadTimeout", 105, com::VT_I4),
    Put<&CommStream::PutReadTimeout>(u"ReadTimeout", 105, Arg(com::VT_I4)),
    Get<&CommStream::GetStopBits>(u"StopBits", 106, com::VT_I2),
    Put<&CommStream::PutStopBits>(u"StopBits", 106, Arg(com::VT_I2)),
    Get<&CommStream::GetWriteTimeout>(u"WriteTimeout", 107, com::VT_I4),
    Put<&CommStream::PutWriteTimeout>(u"WriteTimeout", 107, Arg(com::VT_I4)),
    Method<&CommStream::Config>(u"Config", 108, com::VT_EMPTY, OptArg(com::VT_VARIANT)),
    Method<&CommStream::OpenPort>(u"Open", 109, com::VT_EMPTY, Arg(com::VT_I2), OptArg(com::VT_VARIANT)),
};
static_assert(ValidMemberTable(kCommMembers));

bool IsMissing(const com::VARIANT* value) { return !value || value->vt == com::VT_ERROR; }

}  // namespace

const InterfaceRegistration& CommStream::Interface() {
  static const InterfaceRegistration registration(IID_ICommStream, u"ICommStream", kCommMembers,
                                                  &BaseStream::Interface());
  return registration;
}

CommStream::CommStream() : BaseStream(Interface(), CLSID_Comm) {}

CommStream::~CommStream() = default;

void CommStream::OnClosedLocked() { port_.reset(); }

com::HRESULT CommStream::ReadAhead(com::IStream* stream, void* buffer, uint32_t size, uint32_t* read) {
  if (port_ && stream == static_cast<com::IStream*>(port_.get())) return port_->ReadSome(buffer, size, read);
  return BaseStream::ReadAhead(stream, buffer, size, read);
}

template <class Change>
com::HRESULT CommStream::ChangeSettings(Change change) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  os::SerialSettings next = settings_;
  com::HRESULT hr = change(&next);
  if (com::FAILED(hr)) return hr;
  if (int error = os::ApplySerialSettings(port_->fd(), next)) return com::HresultFromErrno(error);
  settings_ = next;
  return com::S_OK;
}

// ---- Line properties ------------------------------------------------------------

com::HRESULT CommStream::GetBaudRate(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  // The property is 16 bits wide; faster rates are set and kept through
  // configuration strings but cannot be reported here.
  if (settings_.baudRate > 32767) return com::DISP_E_OVERFLOW;
  *result = com::Variant::I2(static_cast<int16_t>(settings_.baudRate)).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutBaudRate(const CallArgs& args, com::VARIANT*) {
  int16_t baud = args.I2(0);
  return ChangeSettings([&](os::SerialSettings* s) {
    if (baud <= 0) return com::E_INVALIDARG;
    s->baudRate = static_cast<uint32_t>(baud);
    return com::S_OK;
  });
}

com::HRESULT CommStream::GetDataBits(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  *result = com::Variant::I2(settings_.dataBits).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutDataBits(const CallArgs& args, com::VARIANT*) {
  int16_t bits = args.I2(0);
  return ChangeSettings([&](os::SerialSettings* s) {
    if (bits < 5 || bits > 8) return com::HRESULT_FROM_WIN32(com::ERROR_INVALID_PARAMETER);
    s->dataBits = static_cast<uint8_t>(bits);
    return com::S_OK;
  });
}

com::HRESULT CommStream::GetHandshaking(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  *result = com::Variant::I2(static_cast<int16_t>((settings_.xonXoff ? 1 : 0) | (settings_.ctsFlow ? 2 : 0))).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutHandshaking(const CallArgs& args, com::VARIANT*) {
  int16_t mode = args.I2(0);
  if (mode < 0 || mode > 3) return com::E_INVALIDARG;
  return ChangeSettings([&](os::SerialSettings* s) {
    s->xonXoff = mode & 1;
    s->ctsFlow = mode & 2;
    s->rts = (mode & 2) ? os::LineControl::Handshake : os::LineControl::On;
    return com::S_OK;
  });
}

com::HRESULT CommStream::GetParity(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  *result = com::Variant::I2(settings_.parity).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutParity(const CallArgs& args, com::VARIANT*) {
  int16_t parity = args.I2(0);
  if (parity < 0 || parity > 4) return com::E_INVALIDARG;
  return ChangeSettings([&](os::SerialSettings* s) {
    s->parity = static_cast<uint8_t>(parity);
    return com::S_OK;
  });
}

com::HRESULT CommStream::GetStopBits(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  *result = com::Variant::I2(settings_.stopBits).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutStopBits(const CallArgs& args, com::VARIANT*) {
  int16_t stop = args.I2(0);
  if (stop < 0 || stop > 2) return com::E_INVALIDARG;
  return ChangeSettings([&](os::SerialSettings* s) {
    s->stopBits = static_cast<uint8_t>(stop);
    return com::S_OK;
  });
}

com::HRESULT CommStream::GetReadTimeout(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  *result = com::Variant::I4(static_cast<int32_t>(port_->readTimeoutMs.load())).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutReadTimeout(const CallArgs& args, com::VARIANT*) {
  int32_t ms = args.I4(0);
  if (ms < 0) return com::E_INVALIDARG;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  port_->readTimeoutMs.store(static_cast<uint32_t>(ms));
  return com::S_OK;
}

com::HRESULT CommStream::GetWriteTimeout(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  *result = com::Variant::I4(static_cast<int32_t>(port_->writeTimeoutMs.load())).Detach();
  return com::S_OK;
}

com::HRESULT CommStream::PutWriteTimeout(const CallArgs& args, com::VARIANT*) {
  int32_t ms = args.I4(0);
  if (ms < 0) return com::E_INVALIDARG;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  port_->writeTimeoutMs.store(static_cast<uint32_t>(ms));
  return com::S_OK;
}

// ---- Opening and configuration ---------------------------------------------------

com::HRESULT CommStream::ApplyModeString(const com::VARIANT& configuration, bool* applied) {
  *applied = false;
  com::Variant text;
  com::HRESULT hr = com::VariantChangeType(text.ptr(), &configuration, 0, com::VT_BSTR);
  if (com::FAILED(hr)) return hr;
  std::u16string_view mode = com::BstrView(text.bstrVal);
  if (mode.empty()) return com::S_OK;
  os::SerialSettings next = settings_;
  os::SerialTimeouts timeouts{port_->readTimeoutMs.load(), port_->writeTimeoutMs.load()};
  if (!os::ParseSerialMode(com::Utf16ToUtf8(mode), &next, &timeouts)) return com::E_INVALIDARG;
  if (int error = os::ApplySerialSettings(port_->fd(), next)) return com::HresultFromErrno(error);
  settings_ = next;
  port_->readTimeoutMs.store(timeouts.readTotalMs);
  port_->writeTimeoutMs.store(timeouts.writeTotalMs);
  *applied = true;
  return com::S_OK;
}

com::HRESULT CommStream::Config(const CallArgs& args, com::VARIANT*) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!port_) return com::E_HANDLE;
  // Without a string the platform would ask the user in a dialog.
  if (args.IsMissing(0)) return com::E_NOTIMPL;
  bool applied = false;
  com::HRESULT hr = ApplyModeString(args[0], &applied);
  if (com::FAILED(hr)) return hr;
  return applied ? com::S_OK : com::E_NOTIMPL;
}

com::HRESULT CommStream::OpenPort(const CallArgs& args, com::VARIANT*) {
  std::string path = os::SerialDevicePath(args.I2(0));
  if (path.empty()) {
    Scope scope(*this, false);
    if (scope.busy()) return kBusy;
    CloseLocked();
    return com::HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
  }
  return OpenDevice(path, args.IsMissing(1) ? nullptr : &args[1]);
}

com::HRESULT CommStream::OpenDevice(const std::string& path, const com::VARIANT* configuration) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  CloseLocked();
  int fd = os::OpenSerialDevice(path);
  if (fd < 0) return errno == EBUSY ? com::E_ACCESSDENIED : com::HresultFromLastErrno();
  auto port = com::ComPtr<PortStream>::Attach(new PortStream(fd));
  settings_ = os::SerialSettings{};
  os::ReadSerialSettings(fd, &settings_);
  AttachLocked(com::ComPtr<com::IStream>(static_cast<com::IStream*>(port.get())), kStreamTypeFile, fd);
  port_ = port;
  if (!IsMissing(configuration)) {
    bool applied = false;
    com::HRESULT hr = ApplyModeString(*configuration, &applied);
    if (com::FAILED(hr)) {
      CloseLocked();
      return hr;
    }
  }
  return com::S_OK;
}

}  // namespace library
