/*
 * Implements the job server. Create checks the settings, resolves the worker path, opens the queue
 * and links the server into the tick list, then polls until the first worker is idle or has
 * recorded a load error. Each tick calls CheckWorkers, which starts at most one worker while the
 * start permit is free; the worker gives the permit back once its handler is loaded. Add and Clear
 * feed and drain the queue, and Stop interrupts busy jobs through the busy set. Close drains the
 * queue, unlinks the server and feeds Empty jobs to idle workers until every worker and its thread
 * has ended.
 */
#include "net/job_server.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "com/variant_convert.h"
#include "core/script_raise.h"
#include "net/job_server_list.h"
#include "net/job_worker.h"
#include "package/path_rule.h"
#include "script/current_site.h"
#include "script/script_site.h"

namespace net {

namespace {

constexpr size_t kDefaultCapacity = 4096;
constexpr int32_t kSmallestCapacity = 128;

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A relative worker path is taken from the calling script's folder.
std::string ResolveWorkerPath(const std::string& path) {
  std::string folder;
  script::ScriptSite* site = script::CurrentSite();
  // Only a path that starts with a backslash is absolute. With no current script site, the folder
  // stays empty and the path is joined exactly as given.
  if (site && !(!path.empty() && path[0] == '\\')) {
    const std::string& file = site->mainFile();
    size_t slash = file.find_last_of('\\');
    if (slash != std::string::npos) folder = file.substr(0, slash + 1);
  }
  std::optional<std::string> joined = pkg::JoinPath(folder, path);
  // A path beyond the limit names no file; it is never cut into another one.
  if (!joined) core::RaiseError("File not found : " + folder + path);
  return *joined;
}

size_t CapacityOf(const com::VARIANT& argument) {
  const com::VARIANT* value = com::FollowVariantRef(&argument);
  if (com::IsMissing(*value)) return kDefaultCapacity;
  com::Variant number;
  // A capacity that cannot be converted to a 32-bit integer raises here.
  core::RaiseIfFailed(com::VariantChangeType(number.out(), value, 0, com::VT_I4));
  // Values below 128 fall back to the default: a capacity of 50 gives 4096 places, while 500 gives
  // 500.
  return number.lVal >= kSmallestCapacity ? static_cast<size_t>(number.lVal) : kDefaultCapacity;
}

}  // namespace

const core::RuntimeClass CKelJobServer::kRuntimeClass{
    "CKelJobServer", &core::CKelContents::kRuntimeClass,
    [] { return static_cast<core::CKelSafeObject*>(new CKelJobServer); }};

using Rows = core::RowsOf<CKelJobServer>;
constexpr core::DispatchRow CKelJobServer::kRows[] = {
    Rows::Method<&CKelJobServer::Create>("Create"),
    Rows::Method<&CKelJobServer::Add>("Add"),
    Rows::Method<&CKelJobServer::Stop>("Stop"),
    Rows::Method<&CKelJobServer::Clear>("Clear"),
    Rows::Method<&CKelJobServer::Close>("Close"),
    Rows::Property<&CKelJobServer::GetTimeout, &CKelJobServer::PutTimeout>("Timeout"),
    Rows::Property<&CKelJobServer::GetMaxWorkers, &CKelJobServer::PutMaxWorkers>("MaxWorkers"),
    Rows::Property<&CKelJobServer::GetAutoStop, &CKelJobServer::PutAutoStop>("AutoStop"),
    Rows::ReadOnly<&CKelJobServer::Workers>("Workers"),
    Rows::ReadOnly<&CKelJobServer::IdleWorkers>("idleWorkers"),
    Rows::ReadOnly<&CKelJobServer::QueueWorks>("queueWorks"),
    Rows::ReadOnly<&CKelJobServer::TotalWorks>("totalWorks"),
};
constexpr core::DispatchTable CKelJobServer::kDispatchTable =
    core::MakeTable(kRows, &core::CKelContents::kDispatchTable);

// Each server holds one TimeCache reference, which the destructor releases after Close.
CKelJobServer::CKelJobServer() : clock_(core::TimeCache::Acquire()) {}

CKelJobServer::~CKelJobServer() {
  Close();
  clock_->Release();
}

void CKelJobServer::Create(const std::string& path, const com::VARIANT& capacity) {
  // A second Create on a created server does nothing and keeps the first path and capacity.
  if (created()) return;
  // Either would leave Create waiting for an idle worker that never comes.
  if (maxWorkers_.load() < 1) core::RaiseError("MaxWorkers must be at least 1");
  if (timeoutMinutes_.load() <= 0) core::RaiseError("Timeout must be at least 1 minute");
  // An empty path skips resolving, so its workers load no handler and run every job as a no-op.
  std::string resolved = path.empty() ? std::string() : ResolveWorkerPath(path);
  size_t places = CapacityOf(capacity);
  path_ = std::move(resolved);
  {
    std::lock_guard<std::mutex> guard(errorLock_);
    // Clearing the error from an earlier Create keeps a stale message from ending this one.
    startupError_.clear();
  }
  queue_.Open(places);
  LinkCreatedServer(*this);
  // The first worker starts only on a tick, so this loop waits in 100 ms steps until that worker
  // is idle in Take or has reported a failed load.
  while (idle_.load() == 0) {
    {
      std::lock_guard<std::mutex> guard(errorLock_);
      if (!startupError_.empty()) break;
    }
    Pause(100);
  }
  std::string error;
  {
    std::lock_guard<std::mutex> guard(errorLock_);
    error = startupError_;
  }
  if (!error.empty()) {
    // Closing before raising takes the failed server out of the tick list and ends its workers.
    Close();
    core::RaiseError(error);
  }
}

void CKelJobServer::RecordStartupError(const JobHandlerLoad& load) {
  std::string text;
  if (load.status == 404) {
    text = "File not found : " + path_;
  } else {
    char head[64];
    std::snprintf(head, sizeof head, "\", Line %d : ", load.errorLine);
    text = "File \"" + load.errorFile + head + load.errorDescription;
  }
  std::lock_guard<std::mutex> guard(errorLock_);
  startupError_ = std::move(text);
}

JobHandlerLoad CKelJobServer::LoadJobHandler() {
  if (path_.empty()) return JobHandlerLoad{};
  return LoadJobHandlerForPath(path_);
}

void CKelJobServer::CheckWorkers(uint64_t) {
  // No worker starts while an earlier one still holds the permit, while any worker is idle, or at
  // MaxWorkers. For example, with MaxWorkers 2 and two busy workers, a tick does nothing.
  if (startPermit_.load() == 0 || idle_.load() != 0 || workers_.load() >= maxWorkers_.load()) return;
  int32_t expected = 1;
  // The compare-exchange lets only one caller take the permit, even if two ticks pass the checks
  // above.
  if (!startPermit_.compare_exchange_strong(expected, 0)) return;
  workers_.fetch_add(1);
  if (!JobWorker::Start(std::make_unique<JobWorker>(*this))) {
    workers_.fetch_sub(1);
    // The next tick may try again.
    startPermit_.store(1);
  }
}

void CKelJobServer::Add(const com::VARIANT& job) {
  if (!created()) return;
  // Add blocks until there is room or the queue shuts. A by-reference argument is queued as the
  // value it points to.
  Put(*com::FollowVariantRef(&job), JobQueue::kForever);
}

void CKelJobServer::Clear() {
  if (!created()) return;
  // A zero wait drains the queue without blocking, and each dropped job is released at once.
  com::Variant dropped;
  while (Take(&dropped, 0)) dropped.Clear();
}

void CKelJobServer::Stop() {
  if (!created()) return;
  Clear();
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(busyLock_);
      if (busy_.empty()) return;
      // Interrupts are repeated every millisecond until the busy set is empty, because a job may
      // not end at the first interrupt.
      for (JobWorker* worker : busy_) worker->AbortJob();
    }
    Pause(1);
  }
}

void CKelJobServer::Close() {
  // Either an open queue or a place in the tick list means there is still something to close.
  if (!created() && !listed.load()) return;
  if (autoStop_.load()) Stop();
  while (queue_.size() != 0) Pause(1);
  UnlinkCreatedServer(*this);
  while (workers_.load() > idle_.load()) Pause(1);
  while (workers_.load() != 0) {
    // Each Empty job ends one idle worker. The zero wait means a full queue simply retries on the
    // next round.
    if (idle_.load() != 0) Put(com::Variant(), 0);
    Pause(1);
  }
  while (threadsAlive_->load() != 0) Pause(1);
  queue_.Shut();
  // The permit is restored so that a later Create can start workers again.
  startPermit_.store(1);
}

void CKelJobServer::LinkBusy(JobWorker* worker) {
  std::lock_guard<std::mutex> guard(busyLock_);
  busy_.insert(worker);
}

void CKelJobServer::UnlinkBusy(JobWorker* worker) {
  std::lock_guard<std::mutex> guard(busyLock_);
  busy_.erase(worker);
}

}  // namespace net
