#include "app/console_interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "os/runtime_thread.h"

namespace core {

namespace {

std::mutex gTargetLock;
com::ComPtr<script::ScriptSite> gTarget;  // guarded by gTargetLock

void EndByDefault() {
  // Let the signal take its default course on this thread: the process ends
  // as if nobody had handled it.
  signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGINT);
}

void TakeSignals() {
  os::SetSystemThreadName("SignalHandler");
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0 || signal != SIGINT) continue;
    std::lock_guard<std::mutex> guard(gTargetLock);
    if (gTarget)
      gTarget->Interrupt(true);
    else
      EndByDefault();
  }
}

}  // namespace

void InstallConsoleInterrupt() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(TakeSignals).detach();
}

void SetConsoleInterruptTarget(script::ScriptSite* site) {
  com::ComPtr<script::ScriptSite> previous;  // released outside the lock
  std::lock_guard<std::mutex> guard(gTargetLock);
  previous = std::move(gTarget);
  gTarget = com::ComPtr<script::ScriptSite>(site);
}

}  // namespace core
