/*
 * Implements the bounded queue with one mutex and two condition variables. Put waits on notFull_
 * for room and then signals notEmpty_; Take waits on notEmpty_ and then signals notFull_. Open
 * sets the capacity before any Put can succeed. Shut wakes every waiter and releases the dropped
 * values after the lock is let go.
 */
#include "net/job_queue.h"

#include <atomic>
#include <chrono>

namespace net {

void JobQueue::Open(size_t capacity) {
  std::lock_guard<std::mutex> guard(lock_);
  capacity_ = capacity;
  open_ = true;
}

void JobQueue::Shut() {
  std::deque<com::Variant> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
    dropped.swap(jobs_);
  }
  notFull_.notify_all();
  notEmpty_.notify_all();
  // The dropped values (connections, objects) are released here, outside the lock.
}

bool JobQueue::isOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

size_t JobQueue::capacity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return capacity_;
}

size_t JobQueue::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return jobs_.size();
}

bool JobQueue::Put(const com::VARIANT& job, int32_t waitMs) {
  com::Variant copy;
  com::HRESULT hr = com::VariantCopy(copy.out(), &job);
  // A value that cannot be copied is still queued, as an error variant carrying the failing
  // HRESULT, so each successful Put yields exactly one job.
  if (com::FAILED(hr)) copy = com::Variant::Error(hr);
  {
    std::unique_lock<std::mutex> guard(lock_);
    // A shut queue counts as having room so that a blocked producer wakes up; the open_ check
    // below then makes it return false.
    auto room = [&] { return !open_ || jobs_.size() < capacity_; };
    if (waitMs < 0) notFull_.wait(guard, room);
    else if (!notFull_.wait_for(guard, std::chrono::milliseconds(waitMs), room)) return false;
    if (!open_) return false;
    jobs_.push_back(std::move(copy));
  }
  notEmpty_.notify_one();
  return true;
}

bool JobQueue::Take(com::Variant* job, int32_t waitMs, std::atomic<int32_t>* waiting) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    auto ready = [&] { return !jobs_.empty(); };
    // The counter covers only the wait itself, under the lock, so the server's idle count excludes
    // a worker that is running a job.
    if (waiting) ++*waiting;
    bool got = waitMs < 0 ? (notEmpty_.wait(guard, ready), true)
                          : notEmpty_.wait_for(guard, std::chrono::milliseconds(waitMs), ready);
    if (waiting) --*waiting;
    if (!got) return false;
    *job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  notFull_.notify_one();
  return true;
}

}  // namespace net
