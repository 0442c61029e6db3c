// Script components as job workers: each worker thread loads its own
// instance of the worker component and, for every job, calls the script's
// global function OnAccept(job, contents).
#pragma once

#include <string>

#include "net/job_handler.h"

namespace net {

// The job handler loader for script components (install it with
// SetJobHandlerLoader). Runs on the new worker's thread.
JobHandlerLoad LoadComponentJobHandler(const std::string& path);

}  // namespace net
