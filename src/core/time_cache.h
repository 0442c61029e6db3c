// The process's clock: one thread, named "TimeCache", keeps the current UTC
// time (whole seconds) and its HTTP date text ready for every thread, and
// drives the job servers' periodic tick.
//
// Rules:
//  1. There is at most one cache at a time. Acquire makes it (its first
//     entry at once, then its thread) when there is none; Release of the
//     last reference clears the process's pointer, stops the thread within
//     one pass and, unless called on the clock thread itself, waits for it.
//     A later Acquire starts a new cache.
//  2. An entry never changes once made; readers hold a counted reference and
//     keep a consistent time and text without any lock. The text is
//     formatted once per second for the whole process, never per read.
//  3. The tick runs on the clock thread about ten times a second, with no
//     lock of the cache held, so the tick may release the last reference
//     (a job server closing its last server): the thread then finishes its
//     pass and frees the cache itself. A release from another thread waits
//     for the pass in progress, so it must not hold a lock the tick takes.
//
// Thread states: started (Acquire) -> waiting 100 ms -> pass (tick, renew
// the entry when the second changed) -> waiting ... -> stopped (Release of
// the last reference wakes it; the thread returns after the pass it is in).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "com/datetime.h"

namespace core {

class TimeCacheEntry {
 public:
  // utcTicks: 100 ns units since 1601 in UTC; the sub-second part is dropped.
  explicit TimeCacheEntry(uint64_t utcTicks);

  uint64_t ticks() const { return ticks_; }
  com::FILETIME fileTime() const { return com::TicksToFileTime(ticks_); }
  // "Sun, 06 Nov 1994 08:49:37 GMT": English names whatever the locale.
  std::string_view httpDate() const { return text_; }

 private:
  uint64_t ticks_;
  std::string text_;
};

using TimeCacheEntryRef = std::shared_ptr<const TimeCacheEntry>;

// The RFC 1123 text of a time (ticks since 1601, UTC).
std::string FormatHttpDate(uint64_t utcTicks);

class TimeCache {
 public:
  // A new reference to the process's cache.
  static TimeCache* Acquire();
  // Drops one reference (rule 1).
  void Release();

  // The current entry. The reference stays valid until this thread's next
  // call; copy it (a counted reference, no allocation) to keep the entry
  // longer. Within one second a thread reads its own copy without taking
  // any lock or touching a shared count.
  const TimeCacheEntryRef& CurrentTime() const;

  // The job servers' tick, called on every pass with the pass's time (UTC
  // ticks since 1601, whole seconds); null removes it.
  using Tick = void (*)(uint64_t now);
  static void SetTick(Tick tick);

  // The plain read that defines CurrentTime: the entry under the lock.
  TimeCacheEntryRef TEST_CurrentTimeLocked() const;
  // For tests: whether a cache (and so a clock thread) exists.
  static bool TEST_Running();

  TimeCache(const TimeCache&) = delete;
  TimeCache& operator=(const TimeCache&) = delete;

 private:
  TimeCache();
  ~TimeCache() = default;
  void Run();

  mutable std::mutex lock_;
  TimeCacheEntryRef current_;        // guarded by lock_
  std::atomic<uint64_t> version_;    // changes with current_; unique in the process
  std::condition_variable wake_;     // signalled when stopping_ is set
  bool stopping_ = false;            // guarded by lock_
  bool freesItself_ = false;         // guarded by lock_: the last release came from the clock thread
  uint32_t references_ = 1;          // guarded by the creation lock
  std::thread thread_;
};

}  // namespace core
