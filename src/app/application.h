// The application object: the process from start-up to exit.
//
// Start-up (Run, on the main thread):
//   platform check -> file space over the package -> command line ->
//   Arguments object -> worker thread ("ScriptMain", or "ServiceMain" for a
//   service run) -> main loop until the worker posts the quit task ->
//   shutdown in reverse order -> exit status.
//
// Exit status: 0 after an orderly end; 1 after a main script that failed and
// was reported (a failure must not look like success); the code given to
// Shell.Quit when the main script ended with it and recorded no error; the
// code given to Shell.Halt, which ends the process at once.
//
// States: constructed -> initialising -> running (main loop) -> ending
// (worker finished or Halt) -> shut down, or halted (immediate end).
//
// Threads: the main thread owns the loop; the worker runs the main script or
// the console shell. exitRequest_ and restartRequested_ are written by any
// thread and read by the main thread after the loop; everything else is set
// during start-up, before the worker starts, and only read afterwards,
// except console_, which consoleLock_ guards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "app/command_line.h"

namespace library {
class Arguments;
class Console;
}  // namespace library

namespace core {

class CKelSystem;

class Application {
 public:
  static Application& Instance();

  // The whole run; returns the process's exit status.
  int Run(int argc, char** argv);

  bool interactive() const { return interactive_; }
  // The Arguments object (Shell.Arguments); null before start-up.
  library::Arguments* arguments() const { return arguments_; }
  // The Console object, made on first use.
  library::Console* console();
  const std::string& mainScriptName() const { return mainScriptName_; }
  const std::string& applicationPath() const { return applicationPath_; }
  void SetApplicationPath(std::string path) { applicationPath_ = std::move(path); }

  // Ends the process with code from any thread; never returns.
  [[noreturn]] void Halt(int32_t code);
  void RequestRestart() { restartRequested_.store(true); }

  // Runs the interactive console shell on the calling thread until "exit"
  // or the end of input.
  void RunConsoleShell();

  // The service run's dispatcher (installed by the Service object); it gets
  // the service name and returns when the service stops.
  void SetServiceDispatcher(std::function<void(const std::string&)> dispatcher);

 private:
  Application() = default;

  // Start-up steps; false ends the run with exitStatus_.
  bool OpenFileSpace(const std::vector<std::string>& words);
  void ScriptMain();
  // Loads and runs the main script (or the console shell); the exit status.
  int RunMainScript(CKelSystem& system);
  void ServiceMain();
  void FinishRun(int status);
  void Restart(const std::vector<std::string>& words);

  bool interactive_ = false;
  std::string executablePath_;
  std::string applicationPath_;
  std::string applicationFolder_;
  std::string mainScriptName_;
  CommandLine commandLine_;
  library::Arguments* arguments_ = nullptr;  // one reference, for the whole run
  std::function<void(const std::string&)> serviceDispatcher_;

  std::mutex consoleLock_;
  library::Console* console_ = nullptr;  // guarded by consoleLock_; one reference

  std::atomic<int> exitStatus_{0};
  std::atomic<uint32_t> exitRequest_{0};  // 0, or the Halt code with the top bit set
  std::atomic<bool> restartRequested_{false};
};

}  // namespace core
