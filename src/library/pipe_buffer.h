// One direction of an in-process pipe: a bounded FIFO of 1024-byte chunks
// between one writer and one reader.
//
// A read waits until data is there and gives at most the unread part of
// the first chunk; a write waits until there is room and stores at most
// the free part of the last chunk (callers loop for more). The capacity is
// ceil(size / 1024) chunks.
//
// Rules that always hold:
//  1. Nothing waits for an end that is gone: once the writer is closed a
//     read gives what is left and then 0 bytes (the end); once the reader
//     is closed a write fails with ERROR_BROKEN_PIPE.
//  2. mutex_ guards every field; the waits release it (condition variables),
//     so a blocked reader never holds up the writer or the other way round.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "com/hresult.h"

namespace library {

class PipeBuffer {
 public:
  static constexpr size_t kChunkSize = 1024;

  // size >= 1.
  explicit PipeBuffer(size_t size);

  com::HRESULT Read(void* buffer, size_t size, size_t* read);
  com::HRESULT Write(const void* buffer, size_t size, size_t* written);
  // Bytes written and not yet read.
  size_t available() const;

  void CloseReader();
  void CloseWriter();

 private:
  struct Chunk {
    uint8_t bytes[kChunkSize];
    size_t read = 0;
    size_t fill = 0;
  };

  const size_t capacity_;  // in chunks
  mutable std::mutex mutex_;
  std::condition_variable dataReady_;
  std::condition_variable spaceReady_;
  std::deque<std::unique_ptr<Chunk>> chunks_;  // guarded by mutex_
  size_t available_ = 0;                       // guarded by mutex_
  bool readerClosed_ = false;                  // guarded by mutex_
  bool writerClosed_ = false;                  // guarded by mutex_
};

}  // namespace library
