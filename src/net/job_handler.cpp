/*
 * Keeps one process-wide worker loader behind a mutex. Loading copies the loader under the lock
 * and calls it after the lock is let go, so a slow load never blocks installing another loader.
 */
#include "net/job_handler.h"

#include <mutex>

namespace net {

namespace {

std::mutex g_loaderLock;
JobHandlerLoader g_loader;  // guarded by g_loaderLock

}  // namespace

void SetJobHandlerLoader(JobHandlerLoader loader) {
  std::lock_guard<std::mutex> guard(g_loaderLock);
  g_loader = std::move(loader);
}

JobHandlerLoad LoadJobHandlerForPath(const std::string& path) {
  JobHandlerLoader loader;
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    loader = g_loader;
  }
  if (!loader) return JobHandlerLoad{};
  return loader(path);
}

}  // namespace net
