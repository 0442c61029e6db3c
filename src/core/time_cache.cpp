#include "core/time_cache.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "os/runtime_thread.h"

namespace core {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr auto kPass = std::chrono::milliseconds(100);

std::mutex& CreationLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
TimeCache* g_cache = nullptr;  // guarded by CreationLock()
std::atomic<TimeCache::Tick> g_tick{nullptr};
// Entry versions of every cache the process makes, so that a thread's copy
// of an old cache's entry never passes for a new cache's.
std::atomic<uint64_t> g_nextVersion{1};

// The entry this thread last read, and of which cache and version.
struct ThreadView {
  const TimeCache* cache = nullptr;
  uint64_t version = 0;
  TimeCacheEntryRef entry;
};
thread_local ThreadView t_view;

uint64_t NowInWholeSeconds() {
  com::FILETIME now;
  com::GetSystemTimeAsFileTime(&now);
  uint64_t ticks = com::FileTimeToTicks(now);
  return ticks - ticks % kTicksPerSecond;
}

}  // namespace

std::string FormatHttpDate(uint64_t utcTicks) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  com::FILETIME ft = com::TicksToFileTime(utcTicks);
  com::SYSTEMTIME st{};
  if (!com::FileTimeToSystemTime(&ft, &st)) return {};
  char text[40];
  int length = std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[st.wDayOfWeek % 7],
                             st.wDay, kMonths[(st.wMonth + 11) % 12], st.wYear, st.wHour, st.wMinute, st.wSecond);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

TimeCacheEntry::TimeCacheEntry(uint64_t utcTicks)
    : ticks_(utcTicks - utcTicks % kTicksPerSecond), text_(FormatHttpDate(ticks_)) {}

TimeCache::TimeCache()
    : current_(std::make_shared<const TimeCacheEntry>(NowInWholeSeconds())), version_(g_nextVersion++) {}

TimeCache* TimeCache::Acquire() {
  std::lock_guard<std::mutex> guard(CreationLock());
  if (g_cache) {
    ++g_cache->references_;
    return g_cache;
  }
  TimeCache* cache = new TimeCache();
  cache->thread_ = os::StartRuntimeThread("TimeCache", [cache] { cache->Run(); });
  g_cache = cache;
  return cache;
}

void TimeCache::Release() {
  {
    std::lock_guard<std::mutex> guard(CreationLock());
    if (--references_ > 0) return;
    if (g_cache == this) g_cache = nullptr;
  }
  const bool onClockThread = std::this_thread::get_id() == thread_.get_id();
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    freesItself_ = onClockThread;
  }
  wake_.notify_all();
  if (onClockThread) {
    // The tick released us: the thread cannot wait for itself. It ends
    // after this pass and deletes the cache on its way out.
    thread_.detach();
    return;
  }
  thread_.join();
  delete this;
}

const TimeCacheEntryRef& TimeCache::CurrentTime() const {
  const uint64_t version = version_.load(std::memory_order_acquire);
  if (t_view.cache == this && t_view.version == version) return t_view.entry;
  std::lock_guard<std::mutex> guard(lock_);
  t_view.cache = this;
  t_view.version = version_.load(std::memory_order_relaxed);
  t_view.entry = current_;
  return t_view.entry;
}

TimeCacheEntryRef TimeCache::TEST_CurrentTimeLocked() const {
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

void TimeCache::SetTick(Tick tick) { g_tick.store(tick); }

bool TimeCache::TEST_Running() {
  std::lock_guard<std::mutex> guard(CreationLock());
  return g_cache != nullptr;
}

void TimeCache::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait_for(lock, kPass, [this] { return stopping_; });
      if (stopping_) break;
    }
    const uint64_t now = NowInWholeSeconds();
    if (Tick tick = g_tick.load()) tick(now);
    std::unique_lock<std::mutex> lock(lock_);
    if (stopping_) break;
    if (current_->ticks() != now) {
      // Formatted outside the lock: readers wait only for the swap.
      lock.unlock();
      auto next = std::make_shared<const TimeCacheEntry>(now);
      lock.lock();
      current_ = std::move(next);
      version_.store(g_nextVersion++, std::memory_order_release);
    }
  }
  bool freesItself;
  {
    std::lock_guard<std::mutex> guard(lock_);
    freesItself = freesItself_;
  }
  if (freesItself) delete this;
}

}  // namespace core
