// The pipeline object ("Velmar.PipeLine", IPipeLine over IBaseStream): one
// end of an in-process, two-way pipe. Open(size) makes two pipe buffers
// and a new object for the other end, which it returns: this end reads
// what the other writes and the other way round. Reads and writes block
// (see pipe_buffer.h); releasing or closing one end ends the other's
// reads after what is left and fails its writes with ERROR_BROKEN_PIPE.
#pragma once

#include <memory>

#include "library/base_stream.h"
#include "library/pipe_buffer.h"

namespace library {

class PipeLine : public BaseStream {
 public:
  static const InterfaceRegistration& Interface();

  PipeLine();

  com::HRESULT OpenPipe(const CallArgs& args, com::VARIANT* result);
  com::HRESULT DataAvailable(const CallArgs& args, com::VARIANT* result);

  // Connects this end over the two buffers.
  void Connect(std::shared_ptr<PipeBuffer> readFrom, std::shared_ptr<PipeBuffer> writeTo);

 protected:
  void OnClosedLocked() override;

 private:
  std::mutex bufferLock_;
  std::shared_ptr<PipeBuffer> readFrom_;  // guarded by bufferLock_; null until connected
};

}  // namespace library
