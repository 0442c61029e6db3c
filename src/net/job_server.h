// CKelJobServer: a pool of worker threads ("JobWorker") fed from a bounded
// first-in-first-out queue of values. The TCP and HTTP servers are job
// servers whose jobs are connections.
//
// Rules:
//  1. A server is created between Create and Close (its queue is open); only
//     then is it in the process's list of created servers (job_server_list.h),
//     whose tick (about ten a second, from the clock thread) calls
//     CheckWorkers on it.
//  2. Workers start lazily: at most one per server per tick, only while no
//     worker is idle, never more than MaxWorkers, and only after the worker
//     started before has loaded its handler (the start permit).
//  3. An Empty job ends the worker that takes it and does not count as done.
//     A worker that waits Timeout minutes without a job ends too.
//  4. busyLock_ guards the busy list. The counters are atomics. No lock of
//     the server is held while a handler, AcceptJob or FinishJob runs.
//  5. Every class deriving from this one calls Close in its own destructor,
//     so that no worker or tick reaches a half-destroyed object.
//
// Worker life: starting (holds the permit, loading) -> idle (in Take) <->
// busy (in the busy list, AcceptJob/Run/FinishJob) -> ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "com/variant.h"
#include "core/kel_contents.h"
#include "core/time_cache.h"
#include "net/job_handler.h"
#include "net/job_queue.h"

namespace net {

class JobWorker;

class CKelJobServer : public core::CKelContents {
 public:
  CKelJobServer();

  // ---- script members ----
  void Create(const std::string& path, const com::VARIANT& capacity);
  void Add(const com::VARIANT& job);
  void Stop();
  void Clear();
  void Close();
  int32_t GetTimeout() { return timeoutMinutes_.load(); }
  void PutTimeout(int32_t minutes) { timeoutMinutes_.store(minutes); }
  int32_t GetMaxWorkers() { return maxWorkers_.load(); }
  void PutMaxWorkers(int32_t count) { maxWorkers_.store(count); }
  bool GetAutoStop() { return autoStop_.load(); }
  void PutAutoStop(bool on) { autoStop_.store(on); }
  int32_t Workers() { return workers_.load(); }
  int32_t IdleWorkers() { return idle_.load(); }
  int32_t QueueWorks() { return static_cast<int32_t>(queue_.size()); }
  int32_t TotalWorks() { return completed_.load(); }

  // ---- for derived servers ----
  bool created() const { return queue_.isOpen(); }
  size_t capacity() const { return queue_.capacity(); }
  bool Put(const com::VARIANT& job, int32_t waitMs) { return queue_.Put(job, waitMs); }
  bool Take(com::Variant* job, int32_t waitMs) { return queue_.Take(job, waitMs, &idle_); }
  const std::string& workerPath() const { return path_; }

  // The tick: starts a worker when one is needed (rule 2). now: UTC ticks
  // since 1601, whole seconds.
  virtual void CheckWorkers(uint64_t now);
  // Called on the worker thread before a job runs; false skips the job.
  virtual bool AcceptJob(const com::VARIANT& job) { return true; }
  // Called on the worker thread after every job with its result (0 when
  // the job was skipped).
  virtual void FinishJob(const com::VARIANT& job, int32_t result) {}
  // Called by Stop, from the stopping thread, for every busy job besides
  // interrupting its handler; a server whose jobs block on I/O ends it here.
  virtual void InterruptJob(const com::VARIANT& job) {}
  // Loads the handler of a new worker, on that worker's thread. The base
  // asks the process's loader (job_handler.h) for the worker path.
  virtual JobHandlerLoad LoadJobHandler();

  // The list's pin count (job_server_list.cpp): while non-zero, the tick may
  // still call CheckWorkers, so Close waits for it after unlinking.
  std::atomic<int32_t> tickPins{0};
  std::atomic<bool> listed{false};

  static const core::RuntimeClass kRuntimeClass;
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;
  const core::RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

 protected:
  ~CKelJobServer() override;

 private:
  friend class JobWorker;

  void RecordStartupError(const JobHandlerLoad& load);
  void LinkBusy(JobWorker* worker);
  void UnlinkBusy(JobWorker* worker);

  std::atomic<int32_t> startPermit_{1};
  std::string path_;  // written by Create before any worker starts
  std::atomic<int32_t> timeoutMinutes_{10};
  std::atomic<int32_t> maxWorkers_{256};
  std::atomic<bool> autoStop_{false};
  std::atomic<int32_t> idle_{0};
  std::atomic<int32_t> workers_{0};
  // Worker threads that have not ended completely: a worker leaves the
  // count above when it is done with the server, but its thread still
  // tears down what it holds for itself (a JScript engine's context among
  // them). Close waits for this one too, so that nothing of a worker runs
  // when the process ends after it.
  std::shared_ptr<std::atomic<int32_t>> threadsAlive_ = std::make_shared<std::atomic<int32_t>>(0);
  std::atomic<int32_t> completed_{0};
  JobQueue queue_;

  std::mutex errorLock_;
  std::string startupError_;  // guarded by errorLock_

  std::mutex busyLock_;
  std::unordered_set<JobWorker*> busy_;  // guarded by busyLock_

  core::TimeCache* clock_;
};

}  // namespace net
