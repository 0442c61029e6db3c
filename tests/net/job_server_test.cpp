// The job server's pool with C++ handlers: order, capacity, the Empty stop
// value, Stop and AutoStop on endless jobs, Close and Create again, the
// start-up errors, and refused settings.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/job_server.h"
#include "test_handlers.h"

namespace net_test {
namespace {

using ServerPtr = com::ComPtr<net::CKelJobServer>;

// Each test gets a new server and a cleared shared Log, with test handlers installed through
// SetJobHandlerLoader. With release false, the -1 job the tests use to occupy a worker keeps
// running until release is set or the job is interrupted.
class JobServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::SetJobHandlerLoader(&LoadTestHandler);
    Log().release = false;
    {
      // The values list is shared with worker threads, so it is cleared under its lock.
      std::lock_guard<std::mutex> guard(Log().lock);
      Log().values.clear();
    }
    Log().interrupts = 0;
    server = ServerPtr::Attach(new net::CKelJobServer);
  }
  void TearDown() override {
    // release is set before Close so blocked jobs can finish and Close does not wait on them; the
    // loader is reset only after the server is gone.
    Log().release = true;
    server->Close();
    server = nullptr;
    net::SetJobHandlerLoader(nullptr);
  }
  void Add(int32_t value) { server->Add(com::Variant::I4(value)); }
  // Polls once per millisecond for up to ms tries, about 5 seconds by default, and returns quietly
  // on timeout so the following EXPECT reports the failure.
  static void WaitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Turns a ScriptRaise into "code text" so a test compares one string; any other exception
  // propagates.
  static std::string RaisedText(const std::function<void()>& call) {
    try {
      call();
    } catch (const core::ScriptRaise& raised) {
      return std::to_string(raised.code()) + " " + raised.text();
    }
    return "no error";
  }

  ServerPtr server;
};

TEST_F(JobServerTest, OneWorkerRunsJobsInOrder) {
  server->PutMaxWorkers(1);
  server->Create("worker", com::Variant::Missing());
  EXPECT_EQ(server->Workers(), 1);
  EXPECT_EQ(server->IdleWorkers(), 1);
  for (int i = 1; i <= 50; ++i) Add(i);
  server->Close();  // runs what is queued
  std::vector<int32_t> expected;
  for (int i = 1; i <= 50; ++i) expected.push_back(i);
  EXPECT_EQ(Log().Values(), expected);
  EXPECT_EQ(server->TotalWorks(), 50);
  EXPECT_EQ(server->Workers(), 0);
  EXPECT_EQ(server->IdleWorkers(), 0);
  EXPECT_EQ(server->QueueWorks(), 0);
  // Created again after Close; the count of done jobs survives.
  server->Create("worker", com::Variant::Missing());
  Add(51);
  server->Close();
  EXPECT_EQ(server->TotalWorks(), 51);
}

// The expected capacities: 100 gives the same 4096 as a missing argument, 128 is kept, and the
// string "200" is taken as the number 200.
TEST_F(JobServerTest, CapacityRule) {
  struct Case {
    com::Variant argument;
    size_t capacity;
  };
  const Case cases[] = {
      {com::Variant::I4(100), 4096}, {com::Variant::I4(128), 128}, {com::Variant::Missing(), 4096},
      {com::Variant::Str(u"200"), 200}};
  for (const Case& c : cases) {
    auto pool = ServerPtr::Attach(new net::CKelJobServer);
    pool->Create("worker", c.argument);
    EXPECT_EQ(pool->capacity(), c.capacity);
    pool->Close();
  }
}

// With the only worker held by -1 and 128 jobs queued, the producer's next Add must still be
// blocked after 200 ms; setting release lets the worker take jobs, and that Add returns.
TEST_F(JobServerTest, FullQueueBlocksAddUntilAWorkerTakesAJob) {
  server->PutMaxWorkers(1);
  server->Create("worker", com::Variant::I4(128));
  Add(-1);  // occupies the only worker
  WaitFor([&] { return server->QueueWorks() == 0 && server->IdleWorkers() == 0; });
  for (int i = 0; i < 128; ++i) Add(i);
  std::atomic<bool> added{false};
  std::thread producer([&] {
    Add(1000);
    added = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(added.load());
  Log().release = true;
  producer.join();
  EXPECT_TRUE(added.load());
}

TEST_F(JobServerTest, EmptyEndsOneWorkerAndIsNotCounted) {
  server->Create("worker", com::Variant::Missing());
  Add(7);
  WaitFor([&] { return server->TotalWorks() == 1; });
  // While the first worker idles no other starts; once the Empty value has
  // ended it, the tick starts (and loads) a new one.
  int loads = Log().loads.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Log().loads.load(), loads);
  // A default Variant is the Empty value; it ends the idle worker and, as the checks below show,
  // is not counted in TotalWorks.
  server->Add(com::Variant());
  WaitFor([&] { return Log().loads.load() == loads + 1; });
  EXPECT_EQ(Log().loads.load(), loads + 1);
  EXPECT_EQ(server->TotalWorks(), 1);
  Add(8);
  WaitFor([&] { return server->TotalWorks() == 2; });
  EXPECT_EQ(Log().Values(), (std::vector<int32_t>{7, 8}));
}

// Five endless jobs with a limit of 3: the pool grows to 3 workers and stays there, leaving 2 jobs
// queued.
TEST_F(JobServerTest, GrowsToMaxWorkersOneTickAtATime) {
  server->PutMaxWorkers(3);
  server->Create("worker", com::Variant::Missing());
  for (int i = 0; i < 5; ++i) Add(-1);
  WaitFor([&] { return server->Workers() == 3; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server->Workers(), 3);
  EXPECT_EQ(server->QueueWorks(), 2);
  // Stop discards the queue and interrupts the running jobs.
  server->Stop();
  EXPECT_EQ(server->QueueWorks(), 0);
  EXPECT_GE(Log().interrupts.load(), 3);
  EXPECT_EQ(Log().Values().size(), 3u);
}

// With AutoStop, Close acts as Stop: the queued 5 is dropped and the running -1 is interrupted, so
// only -1 is logged.
TEST_F(JobServerTest, AutoStopCloseInterruptsEndlessJobs) {
  server->PutAutoStop(true);
  server->PutMaxWorkers(1);
  server->Create("worker", com::Variant::Missing());
  Add(-1);
  Add(5);  // discarded by the stop
  WaitFor([&] { return server->IdleWorkers() == 0; });
  server->Close();
  EXPECT_EQ(Log().Values(), (std::vector<int32_t>{-1}));
  EXPECT_EQ(server->Workers(), 0);
}

// Both load failures raise 16389 with text naming the backslash path, and created() stays false.
// MaxWorkers 0 and Timeout 0 are refused with the same code; rfind(..., 0) tests only the prefix.
// With an empty worker path a job still counts in TotalWorks but logs nothing.
TEST_F(JobServerTest, StartupErrorsAndRefusedSettings) {
  EXPECT_EQ(RaisedText([&] { server->Create("missing.kel", com::Variant::Missing()); }),
            "16389 File not found : \\missing.kel");
  EXPECT_FALSE(server->created());
  EXPECT_EQ(RaisedText([&] { server->Create("broken.kel", com::Variant::Missing()); }),
            "16389 File \"\\broken.kel\", Line 3 : Syntax error");
  server->PutMaxWorkers(0);
  EXPECT_NE(RaisedText([&] { server->Create("worker", com::Variant::Missing()); }).rfind("16389 ", 0), std::string::npos);
  server->PutMaxWorkers(4);
  server->PutTimeout(0);
  EXPECT_NE(RaisedText([&] { server->Create("worker", com::Variant::Missing()); }).rfind("16389 ", 0), std::string::npos);
  EXPECT_FALSE(server->created());
  // Without a worker path, jobs run as no-ops.
  server->PutTimeout(10);
  server->Create("", com::Variant::Missing());
  Add(1);
  WaitFor([&] { return server->TotalWorks() == 1; });
  EXPECT_TRUE(Log().Values().empty());
}

}  // namespace
}  // namespace net_test
