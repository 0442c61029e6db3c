#include "library/pipe_buffer.h"

#include <algorithm>
#include <cstring>

#include "com/win32_error.h"

namespace library {

PipeBuffer::PipeBuffer(size_t size) : capacity_(std::max<size_t>(1, (size + kChunkSize - 1) / kChunkSize)) {}

com::HRESULT PipeBuffer::Read(void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (size == 0) return com::S_OK;
  std::unique_lock<std::mutex> lock(mutex_);
  dataReady_.wait(lock, [&] { return available_ > 0 || writerClosed_ || readerClosed_; });
  if (available_ == 0) return com::S_OK;  // the writer is gone and everything was read
  Chunk& first = *chunks_.front();
  size_t n = std::min(size, first.fill - first.read);
  std::memcpy(buffer, first.bytes + first.read, n);
  first.read += n;
  available_ -= n;
  // A chunk read to the end is done with, full or not: the writer starts a
  // new one for what follows.
  if (first.read == first.fill) {
    chunks_.pop_front();
    spaceReady_.notify_all();
  }
  *read = n;
  return com::S_OK;
}

com::HRESULT PipeBuffer::Write(const void* buffer, size_t size, size_t* written) {
  *written = 0;
  if (size == 0) return com::S_OK;
  std::unique_lock<std::mutex> lock(mutex_);
  auto hasRoom = [&] {
    return readerClosed_ || (!chunks_.empty() && chunks_.back()->fill < kChunkSize) || chunks_.size() < capacity_;
  };
  spaceReady_.wait(lock, hasRoom);
  if (readerClosed_) return com::HRESULT_FROM_WIN32(com::ERROR_BROKEN_PIPE);
  if (chunks_.empty() || chunks_.back()->fill == kChunkSize) chunks_.push_back(std::make_unique<Chunk>());
  Chunk& last = *chunks_.back();
  size_t n = std::min(size, kChunkSize - last.fill);
  std::memcpy(last.bytes + last.fill, buffer, n);
  last.fill += n;
  available_ += n;
  dataReady_.notify_all();
  *written = n;
  return com::S_OK;
}

size_t PipeBuffer::available() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return available_;
}

void PipeBuffer::CloseReader() {
  std::lock_guard<std::mutex> guard(mutex_);
  readerClosed_ = true;
  chunks_.clear();
  available_ = 0;
  spaceReady_.notify_all();
  dataReady_.notify_all();
}

void PipeBuffer::CloseWriter() {
  std::lock_guard<std::mutex> guard(mutex_);
  writerClosed_ = true;
  dataReady_.notify_all();
  spaceReady_.notify_all();
}

}  // namespace library
