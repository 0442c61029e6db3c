#include "net/job_worker.h"

#include <openssl/err.h>

#include <system_error>

#include "core/named_locks.h"
#include "net/job_server.h"
#include "os/runtime_thread.h"

namespace net {

JobWorker::JobWorker(CKelJobServer& server) : server_(server), contents_(server.bag().DispatchRef()) {}

namespace {

// Counts a worker thread down when the thread itself ends. Made first on the
// thread, it is destroyed after every other per-thread object the thread
// made later (such as a script engine's context).
class ThreadEndSignal {
 public:
  explicit ThreadEndSignal(std::shared_ptr<std::atomic<int32_t>> alive) : alive_(std::move(alive)) {}
  ~ThreadEndSignal() { alive_->fetch_sub(1); }

 private:
  std::shared_ptr<std::atomic<int32_t>> alive_;
};

}  // namespace

bool JobWorker::Start(std::unique_ptr<JobWorker> worker) {
  JobWorker* running = worker.get();
  std::shared_ptr<std::atomic<int32_t>> alive = running->server_.threadsAlive_;
  alive->fetch_add(1);
  try {
    std::thread thread = os::StartRuntimeThread("JobWorker", [running, alive] {
      thread_local ThreadEndSignal end(alive);
      running->Run();
      delete running;
    });
    thread.detach();
  } catch (const std::system_error&) {
    alive->fetch_sub(1);
    return false;
  }
  worker.release();
  return true;
}

void JobWorker::Run() {
  JobHandlerLoad load = server_.LoadJobHandler();
  core::ProcessNamedLocks().ReleaseAllHeldByThisThread();
  if (load.status != 0) {
    if (server_.workers_.load() == 1) server_.RecordStartupError(load);
    load.handler.reset();  // this worker stays and runs its jobs as no-ops
  }
  handler_ = std::move(load.handler);
  server_.startPermit_.store(1);

  const int32_t minutes = server_.timeoutMinutes_.load();
  const int32_t wait = minutes > 0 ? minutes * 60000 : 0;
  com::Variant job;
  while (server_.Take(&job, wait) && job.vt != com::VT_EMPTY) {
    job_ = std::move(job);
    server_.LinkBusy(this);
    int32_t result = server_.AcceptJob(job_) ? RunJob() : 0;
    server_.FinishJob(job_, result);
    server_.UnlinkBusy(this);
    job_.Clear();
    server_.completed_.fetch_add(1);
  }
  handler_.reset();
  contents_ = nullptr;
  ERR_clear_error();
  // The last touch of the server: after this, Close may return and the
  // server may be destroyed.
  server_.workers_.fetch_sub(1);
}

int32_t JobWorker::RunJob() {
  int32_t result = handler_ ? handler_->Run(job_, contents_.get()) : 0;
  core::ProcessNamedLocks().ReleaseAllHeldByThisThread();
  return result;
}

void JobWorker::AbortJob() {
  if (handler_) handler_->Interrupt();
  server_.InterruptJob(job_);
}

}  // namespace net
