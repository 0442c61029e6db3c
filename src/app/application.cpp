/*
 * Runs the whole process through one Application. Run finds the executable through /proc, opens
 * the package file space, builds the script's arguments and starts one worker thread for a script
 * or a service run. The calling thread then sits in the main loop until the worker's FinishRun
 * posts a quit. After that, Run joins the worker and releases the system object, interface table,
 * file space, arguments and console in that order. Halt sets a bit in exitRequest_ that makes Run
 * exit at once instead. Restart spawns a fresh copy with the same words.
 */
#include "app/application.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "com/codepage.h"
#include "app/alert.h"
#include "app/kel_system.h"
#include "app/shell.h"
#include "library/files/delayed_moves.h"
#include "library/string_list.h"
#include "library/system/console.h"
#include "os/interface_table.h"
#include "os/main_thread.h"
#include "os/runtime_thread.h"
#include "os/thread_context.h"
#include "package/file_space.h"
#include "script/component_loader.h"
#include "script/kel_script.h"

extern char** environ;

namespace core {

namespace {

constexpr char kUsage[] =
    "Usage: velmar2 [-run | -debug] <script> [arguments...]\n"
    "       velmar2                     (on a terminal: the console shell)\n"
    "       velmar2 --help | --version\n"
    "\n"
    "Runs a Velmar script application. A program made with velmar2-pack runs\n"
    "the main script of the package appended to it and passes every argument\n"
    "to it. Without a package, the first argument names the main script\n"
    "(-run and -debug are accepted in front of it; there is no debugger, so\n"
    "-debug runs as -run). Started on a terminal without arguments, it offers\n"
    "the console shell: type the name of a script to run it, exit to leave.\n";

// The top bit of exitRequest_ marks a halt and the low bits carry the code: Halt(3) stores
// 0x80000003, and Run masks it back to 3 for _exit.
constexpr uint32_t kHaltBit = 0x80000000u;

std::string ExecutablePath() {
  char path[PATH_MAX];
  // readlink does not add a null byte; the length it returns bounds the copy instead.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // Keeps the trailing slash: "/opt/app/run.vbs" gives "/opt/app/", and a bare name gives "./".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

Application& Application::Instance() {
  static Application* application = new Application();  // lives until the process ends
  return *application;
}

library::Console* Application::console() {
  std::lock_guard<std::mutex> guard(consoleLock_);
  // Created on first use under consoleLock_, so the caption is set once.
  if (!console_) {
    console_ = new library::Console(STDIN_FILENO, STDOUT_FILENO);
    console_->SetCaption(com::Utf8ToUtf16(VersionCaption()));
  }
  return console_;
}

void Application::SetServiceDispatcher(std::function<void(const std::string&)> dispatcher) {
  serviceDispatcher_ = std::move(dispatcher);
}

bool Application::OpenFileSpace(const std::vector<std::string>& words) {
  pkg::FileSpaceOptions options;
  // This first open, rooted at the executable's folder, tells whether a package is appended: a
  // non-empty main script name means packaged.
  options.applicationFolder = FolderOf(executablePath_);
  std::unique_ptr<pkg::FileSpace> space;
  if (com::FAILED(pkg::FileSpace::Create(options, &space))) {
    ShowAlert("The application package of this program is damaged.");
    exitStatus_ = 1;
    return false;
  }
  bool packaged = !space->mainScriptName().empty();
  // A packaged program passes --help and --version to its script; here they print and return false
  // with status 0, so Run ends before any thread starts.
  if (!packaged && words.size() == 2 && (words[1] == "--help" || words[1] == "--version")) {
    std::fputs(words[1] == "--help" ? kUsage : (std::string(VersionCaption()) + "\n").c_str(), stdout);
    std::fflush(stdout);
    exitStatus_ = 0;
    return false;
  }

  // When a script is named, the space is opened again at that script's folder: "tools/x.vbs" run
  // from /w gives folder "/w/tools/" and name "\x.vbs".
  commandLine_ = ParseCommandLine(words, packaged);
  if (!commandLine_.scriptPath.empty()) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(commandLine_.scriptPath, error).lexically_normal();
    applicationPath_ = full.string();
    applicationFolder_ = FolderOf(applicationPath_);
    mainScriptName_ = "\\" + full.filename().string();
    options.applicationFolder = applicationFolder_;
    options.mainScriptName = mainScriptName_;
    space.reset();
    if (com::FAILED(pkg::FileSpace::Create(options, &space))) {
      ShowAlert("The application package of this program is damaged.");
      exitStatus_ = 1;
      return false;
    }
  } else {
    applicationPath_ = executablePath_;
    applicationFolder_ = FolderOf(executablePath_);
    mainScriptName_ = space->mainScriptName();
  }
  // Relative file names in the script then resolve against the application folder.
  if (chdir(applicationFolder_.c_str()) != 0) {
    // The folder was just resolved from a path that named it; keep going
    // from where we are rather than refuse the run.
  }
  pkg::SetProcessFileSpace(std::move(space));
  return true;
}

int Application::Run(int argc, char** argv) {
  // Ignoring SIGPIPE makes a write to a closed pipe fail with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv, argv + argc);
  // argc can be 0, and later code expects a program name in words[0].
  if (words.empty()) words.emplace_back("velmar2");

  // The only thing this platform needs that may be missing is /proc, through
  // which the program finds itself and its package.
  executablePath_ = ExecutablePath();
  if (executablePath_.empty()) {
    ShowAlert("Velmar Application\nProgram cannot run at this machine.");
    return 0;
  }

  os::ThreadContextScope context("Main");
  os::BecomeMainThread();
  os::OpenInterfaceTable();
  if (!OpenFileSpace(words)) return exitStatus_;
  // Moves a previous run put off until now.
  library::CarryOutDelayedMoves(library::DelayedMovesFileFor(applicationPath_));

  arguments_ = new library::Arguments();
  arguments_->Assign(com::Utf8ToUtf16(JoinCommandLine(commandLine_.words)));
  // The words as they reached the program, even those a command line could not quote.
  arguments_->Clear();
  for (const std::string& word : commandLine_.words) arguments_->Append(com::Variant::Utf8(word));
  // Service runs are never interactive, so their failures always go to syslog.
  interactive_ = DetectInteractive() && !commandLine_.serviceRun;

  // Both workers end in FinishRun, whose quit lets RunMainLoop return.
  std::thread worker = commandLine_.serviceRun ? os::StartRuntimeThread("ServiceMain", [this] { ServiceMain(); })
                                               : os::StartRuntimeThread("ScriptMain", [this] { ScriptMain(); });
  os::RunMainLoop();

  uint32_t request = exitRequest_.load();
  // Halt skips the join and all teardown below.
  if (request & kHaltBit) {
    // Halt: no orderly shutdown; the worker stays suspended in Halt.
    if (restartRequested_.load()) Restart(words);
    std::fflush(stdout);
    _exit(static_cast<int>(request & ~kHaltBit));
  }
  // Joining first ensures the worker no longer uses the system object, arguments or console
  // released next.
  worker.join();

  CKelSystem::Uninstall();
  os::ClearInterfaceTable();
  pkg::SetProcessFileSpace(nullptr);
  arguments_->Release();
  arguments_ = nullptr;
  {
    std::lock_guard<std::mutex> guard(consoleLock_);
    if (console_) console_->Release();
    console_ = nullptr;
  }
  if (restartRequested_.load()) Restart(words);
  return exitStatus_.load();
}

void Application::FinishRun(int status) {
  exitStatus_.store(status);
  os::PostQuitToMainThread();
}

void Application::ScriptMain() {
  com::ComPtr<CKelSystem> system =
      CKelSystem::Install(SystemPaths{applicationPath_, applicationFolder_}, Shell::Instance().dispatch());
  int status = RunMainScript(*system);
  // The end of the main script: its values go, and so do the locks and the
  // pooled components it kept. This happens before the main loop is told to
  // end, so that components living there are still released there.
  system->EmptyContents();
  CKelSystem::ReleaseThreadState();
  script::ReleaseThreadComponents();
  FinishRun(status);
}

int Application::RunMainScript(CKelSystem& system) {
  auto script = com::ComPtr<script::CKelScript>::Attach(new script::CKelScript);
  if (commandLine_.stepDebug) script->SetStepDebug(true);

  if (!interactive_ || !mainScriptName_.empty()) {
    int32_t loaded = script->Load(mainScriptName_);
    // Interactive runs with a missing main script fall back to the console shell and succeed.
    if (loaded == script::kLoadNotFound) {
      script.reset();
      if (interactive_) {
        RunConsoleShell();
        return 0;
      }
      ReportMainScriptFailure("File \"" + mainScriptName_ + "\" not found.", interactive_);
      return 1;
    }
    if (loaded != script::kLoadOk) {
      ReportMainScriptFailure(script::MainScriptReport(script->error()), interactive_);
      return 1;
    }
  } else {
    RunConsoleShell();
  }

  script->AddNamedObject(u"Shell", Shell::Instance().dispatch());
  script->AddNamedObject(u"Velmar", static_cast<com::IDispatch*>(&system));
  int32_t result = script->Run();
  if (result == 0) return 0;
  // A non-zero result with no error text is returned as the exit status unreported.
  if (script->error().empty()) return result;  // ended by Shell.Quit with a code and no error
  ReportMainScriptFailure(script::MainScriptReport(script->error()), interactive_);
  return 1;
}

void Application::ServiceMain() {
  if (!serviceDispatcher_) {
    ShowAlert("Service runs are not available in this build.");
    // FinishRun still posts the quit, so the main loop ends with status 1.
    return FinishRun(1);
  }
  serviceDispatcher_(commandLine_.serviceName);
  FinishRun(0);
}

void Application::Halt(int32_t code) {
  // Stored before posting, so Run sees the halt bit when the main loop returns.
  exitRequest_.store(static_cast<uint32_t>(code) | kHaltBit);
  // On the main thread, or when no quit can be posted, the process ends here; _exit runs no atexit
  // handlers, hence the flush.
  if (os::IsMainThread() || !os::PostQuitToMainThread()) {
    std::fflush(stdout);
    _exit(code);
  }
  // The worker parks for good; Run ends the process with _exit.
  for (;;) pause();
}

void Application::Restart(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // The new process gets the same words and environment; this one does not wait for it.
  posix_spawn(&pid, executablePath_.c_str(), nullptr, nullptr, argv.data(), environ);
}

}  // namespace core
