// Ctrl+C for console commands.
//
// SIGINT is blocked in every thread and taken by one signal-handling thread
// (sigwait), so no script thread is ever stopped inside a signal handler.
// While a console command runs, its script is the target: Ctrl+C asks its
// engine to stop with a script error, and the shell returns to its prompt.
// Without a target Ctrl+C keeps its default meaning and ends the process.
//
// targetLock guards the target; the interruption only sets the engine's
// flag, so holding the lock across it never waits for script code.
#pragma once

#include "script/script_site.h"

namespace core {

// Blocks SIGINT in the calling thread (and so in every thread it starts
// afterwards) and starts the signal-handling thread. Call once, early.
void InstallConsoleInterrupt();

// The script Ctrl+C stops; null restores the default handling.
void SetConsoleInterruptTarget(script::ScriptSite* site);

}  // namespace core
