// The serial port object ("Velmar.Comm", ICommStream over IBaseStream): a
// stream over a serial port, port n being /dev/ttyS(n-1), opened raw and
// for this object alone (os/serial_port.h).
//
// The line properties change the port at once; ReadTimeout and
// WriteTimeout are total time-outs in milliseconds, 0 meaning a read waits
// for all its bytes and a write until it is done. Configuration strings
// take either mode-string form. Config without a string would show the
// platform's port dialog, which does not exist here: E_NOTIMPL.
//
// The properties and Config need an open port (E_HANDLE). The text
// members read ahead only what has arrived, so a line can be read without
// waiting for a full buffer.
#pragma once

#include <string>

#include "library/base_stream.h"
#include "os/serial_port.h"

namespace library {

class PortStream;

class CommStream : public BaseStream {
 public:
  static const InterfaceRegistration& Interface();

  CommStream();
  ~CommStream() override;

  com::HRESULT GetBaudRate(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutBaudRate(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetDataBits(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutDataBits(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetHandshaking(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutHandshaking(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetParity(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutParity(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetReadTimeout(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutReadTimeout(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetStopBits(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutStopBits(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetWriteTimeout(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutWriteTimeout(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Config(const CallArgs& args, com::VARIANT* result);
  com::HRESULT OpenPort(const CallArgs& args, com::VARIANT* result);

  // Opens a device by its path (Open's work after choosing the path);
  // configuration may be null or the missing marker.
  com::HRESULT OpenDevice(const std::string& path, const com::VARIANT* configuration);

 protected:
  void OnClosedLocked() override;
  com::HRESULT ReadAhead(com::IStream* stream, void* buffer, uint32_t size, uint32_t* read) override;

 private:
  // Changes the settings through change and applies them; E_HANDLE when
  // closed, the platform's error when the port refuses them.
  template <class Change>
  com::HRESULT ChangeSettings(Change change);
  com::HRESULT ApplyModeString(const com::VARIANT& configuration, bool* applied);

  com::ComPtr<PortStream> port_;  // guarded by mutex_
  os::SerialSettings settings_;   // guarded by mutex_
};

}  // namespace library
