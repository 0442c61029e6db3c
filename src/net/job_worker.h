// One worker of a job server: a "JobWorker" thread that loads its own
// handler, then takes jobs until it is told to stop (an Empty job) or has
// waited the server's Timeout without one. The object deletes itself when
// its thread ends.
#pragma once

#include <memory>
#include <mutex>

#include "com/com_ptr.h"
#include "com/variant.h"
#include "net/job_handler.h"

namespace net {

class CKelJobServer;

class JobWorker {
 public:
  explicit JobWorker(CKelJobServer& server);
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  // Starts the thread; false (and nothing started) when it cannot be made.
  static bool Start(std::unique_ptr<JobWorker> worker);

  // From the stopping thread, with the server's busy lock held: interrupts
  // the job running now.
  void AbortJob();

 private:
  void Run();
  int32_t RunJob();

  CKelJobServer& server_;
  com::ComPtr<com::IDispatch> contents_;
  std::unique_ptr<JobHandler> handler_;  // used on the worker thread; Interrupt from others
  com::Variant job_;                     // set before the worker is busy, cleared after
};

}  // namespace net
