#include "core/time_cache.h"

#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace core {
namespace {

using namespace std::chrono_literals;

uint64_t TicksOf(int64_t unixSeconds) { return com::FileTimeToTicks(com::UnixTimeToFileTime(unixSeconds)); }

// Threads of this process named "TimeCache".
int ClockThreads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "TimeCache") ++count;
    }
    closedir(tasks);
  }
  return count;
}

bool WaitFor(auto condition) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

TEST(TimeCache, FormatsKnownTimesInEnglish) {
  EXPECT_EQ(FormatHttpDate(TicksOf(784111777)), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(TicksOf(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(TicksOf(951782400)), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(TicksOf(4102444799)), "Thu, 31 Dec 2099 23:59:59 GMT");
  // An entry drops the fraction of a second.
  TimeCacheEntry entry(TicksOf(784111777) + 9'999'999);
  EXPECT_EQ(entry.ticks(), TicksOf(784111777));
  EXPECT_EQ(entry.httpDate(), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(TimeCache, OneTextPerSecondAndRenewedAtTheNext) {
  TimeCache* cache = TimeCache::Acquire();
  TimeCacheEntryRef first = cache->CurrentTime();
  TimeCacheEntryRef again = cache->CurrentTime();
  // Within one second readers share the entry itself, or the next second's.
  EXPECT_TRUE(again == first || again->ticks() == first->ticks() + 10'000'000);
  EXPECT_TRUE(WaitFor([&] { return cache->CurrentTime()->ticks() > first->ticks(); }));
  TimeCacheEntryRef later = cache->CurrentTime();
  EXPECT_NE(later->httpDate(), first->httpDate());
  EXPECT_EQ(later->ticks() % 10'000'000, 0u);
  // The thread's own copy follows the entry the plain, locked read gives.
  EXPECT_TRUE(WaitFor([&] { return cache->CurrentTime() == cache->TEST_CurrentTimeLocked(); }));
  // The old entry stays as it was for whoever still holds it.
  EXPECT_EQ(first->httpDate(), FormatHttpDate(first->ticks()));
  cache->Release();
}

TEST(TimeCache, SharedWhileReferencedAndGoneAfterTheLastRelease) {
  TimeCache* a = TimeCache::Acquire();
  TimeCache* b = TimeCache::Acquire();
  EXPECT_EQ(a, b);
  // The thread names itself as it starts.
  EXPECT_TRUE(WaitFor([] { return ClockThreads() == 1; }));
  a->Release();
  EXPECT_TRUE(TimeCache::TEST_Running());
  auto start = std::chrono::steady_clock::now();
  b->Release();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(TimeCache::TEST_Running());
  EXPECT_EQ(ClockThreads(), 0);
  // A later acquire starts anew.
  TimeCache* c = TimeCache::Acquire();
  EXPECT_TRUE(WaitFor([] { return ClockThreads() == 1; }));
  c->Release();
  EXPECT_EQ(ClockThreads(), 0);
}

std::atomic<TimeCache*> g_releasedByTick{nullptr};
std::atomic<int> g_ticks{0};

void ReleasingTick(uint64_t) {
  ++g_ticks;
  if (TimeCache* cache = g_releasedByTick.exchange(nullptr)) cache->Release();
}

TEST(TimeCache, TickRunsOnTheClockAndMayReleaseTheLastReference) {
  g_ticks = 0;
  TimeCache::SetTick(&ReleasingTick);
  TimeCache* cache = TimeCache::Acquire();
  EXPECT_TRUE(WaitFor([] { return g_ticks.load() >= 2; }));
  g_releasedByTick = cache;  // the next tick drops the last reference
  EXPECT_TRUE(WaitFor([] { return !TimeCache::TEST_Running() && ClockThreads() == 0; }));
  TimeCache::SetTick(nullptr);
}

}  // namespace
}  // namespace core
