// The bounded first-in-first-out queue of a job server.
//
// Producers (Add, the TCP listener and reader, finishing workers) block in
// Put while the queue is full; workers block in Take while it is empty.
// The queue exists ("is open") between Open and Shut; Put on a shut queue
// drops the value, Take on it finds nothing.
//
// Thread safety: lock_ guards every field; waits use the two conditions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "com/variant.h"

namespace net {

class JobQueue {
 public:
  // An unlimited wait.
  static constexpr int32_t kForever = -1;

  void Open(size_t capacity);
  // Empties and shuts the queue; blocked producers give up.
  void Shut();
  bool isOpen() const;
  size_t capacity() const;

  // Appends a copy of job, waiting at most waitMs for a free place.
  bool Put(const com::VARIANT& job, int32_t waitMs);
  // Removes the oldest job, waiting at most waitMs for one. waiting is
  // incremented for the duration of the wait (the server's idle count).
  bool Take(com::Variant* job, int32_t waitMs, std::atomic<int32_t>* waiting);
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<com::Variant> jobs_;  // guarded by lock_
  size_t capacity_ = 0;            // guarded by lock_
  bool open_ = false;              // guarded by lock_
};

}  // namespace net
