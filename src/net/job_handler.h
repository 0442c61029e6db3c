// What a job server's worker runs for each job.
//
// Each worker thread loads its own handler when it starts, uses it only on
// that thread, and destroys it when it ends. The process's loader (see
// SetJobHandlerLoader) makes one for a worker path; for script workers it
// loads the worker component and calls its OnAccept(job, contents).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "com/interfaces.h"

namespace net {

class JobHandler {
 public:
  virtual ~JobHandler() = default;
  // Runs one job on the worker's thread; the job's result (0 when the
  // handler has nothing to run). For a TCP server, non-zero keeps the
  // connection.
  virtual int32_t Run(const com::VARIANT& job, com::IDispatch* contents) = 0;
  // Called from another thread (Stop): makes the running job end soon,
  // raising an error inside it. Later jobs must still run.
  virtual void Interrupt() = 0;
};

// The outcome of loading a worker.
struct JobHandlerLoad {
  std::unique_ptr<JobHandler> handler;  // null: every job is a no-op with result 0
  int32_t status = 0;                   // 0 loaded, 404 no such file, else a script error
  std::string errorFile;                // for a script error: where it is
  int32_t errorLine = 0;
  std::string errorDescription;
};

// Loads the worker for a resolved application path, on the worker thread.
using JobHandlerLoader = std::function<JobHandlerLoad(const std::string& path)>;

// Installs the process's loader (null: workers run without handlers).
void SetJobHandlerLoader(JobHandlerLoader loader);
// Loads with the installed loader; without one, no handler and status 0.
JobHandlerLoad LoadJobHandlerForPath(const std::string& path);

}  // namespace net
