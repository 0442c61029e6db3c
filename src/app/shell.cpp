/*
 * Implements the Shell object's members and its dispatch plumbing: the row table maps script names
 * to member functions, and GetIDsOfNames and Invoke both resolve through that one table. Execute
 * splits the command into words, starts it with posix_spawnp (falling back to xdg-open), and then
 * either waits for the exit code or reaps the child on a detached thread. MsgBox shows a
 * single-button style as an alert and asks on a terminal for any other style. LoadPrivateKey reads
 * both PEM files, from disk or the application space, capped at 1 MiB, and hands them to the
 * server TLS setup.
 */
#include "app/shell.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "com/codepage.h"
#include "com/variant_convert.h"
#include "app/alert.h"
#include "app/application.h"
#include "app/terminal_choice.h"
#include "core/dispatch_engine.h"
#include "core/script_raise.h"
#include "library/string_list.h"
#include "library/system/console.h"
#include "library/text_split.h"
#include "os/main_thread.h"
#include "os/server_tls.h"
#include "package/file_space.h"
#include "script/kel_script.h"

extern char** environ;

namespace core {

namespace {

// Bit of Execute's style that makes ExecuteCommand wait and return the exit code: style 0x11 waits
// (0x11 & 0x10 is nonzero), style 1 returns 0 at once.
constexpr int32_t kWaitForExit = 0x10;

// An optional integer argument: missing gives fallback, else its value as a
// 32-bit integer (TYPE_E_TYPEMISMATCH when it has none).
int32_t OptionalInteger(const com::VARIANT& value, int32_t fallback) {
  // Follows a by-reference VARIANT, so a variable passed ByRef is read at its target.
  const com::VARIANT* v = com::FollowVariantRef(&value);
  if (com::IsMissing(*v)) return fallback;
  com::Variant number;
  // A value that converts, such as the string "3", gives its integer; anything with no integer
  // value raises rather than using the fallback.
  if (com::FAILED(com::VariantChangeType(&number, v, 0, com::VT_I4))) RaiseStatus(com::TYPE_E_TYPEMISMATCH);
  return number.lVal;
}

// 1u << 20 is 1,048,576 bytes; a longer credentials file counts as a failed read and is not
// truncated.
constexpr size_t kMaxPemBytes = 1u << 20;

// The bytes of a credentials file: "/..." on disk, anything else an
// application path (the package first, then the application folder).
bool ReadCredentialFile(const std::string& path, std::string* bytes) {
  // Cleared first so the result holds only this file's bytes.
  bytes->clear();
  if (path.empty()) return false;
  std::shared_ptr<pkg::File> file;
  // Absolute paths skip the file space and are read with stdio in 8 KiB chunks.
  if (path[0] == '/') {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> disk(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!disk) return false;
    char buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, disk.get())) > 0) {
      // Checked before appending, so a file of exactly 1,048,576 bytes passes and one byte more
      // fails.
      if (bytes->size() + got > kMaxPemBytes) return false;
      bytes->append(buffer, got);
    }
    // A read error also ends the loop; ferror tells it apart from end of file.
    return !std::ferror(disk.get());
  }
  pkg::FileSpace* space = pkg::ProcessFileSpace();
  // Relative paths open through the file space's chain; no file space, a failed open or a folder
  // all count as failure.
  if (!space || com::FAILED(space->chain().Open(path, &file)) || !file || file->isFolder()) return false;
  char buffer[8192];
  for (;;) {
    size_t got = 0;
    if (com::FAILED(file->Read(buffer, sizeof buffer, &got))) return false;
    // A read that reports 0 bytes is end of file.
    if (got == 0) return true;
    if (bytes->size() + got > kMaxPemBytes) return false;
    bytes->append(buffer, got);
  }
}

// The terminal an answer can be read from: standard input when it is one,
// else the process's controlling terminal; -1 when there is none.
int OpenAnswerTerminal(bool* opened) {
  *opened = false;
  // Standard input is returned with opened still false, so MsgBox never closes it.
  if (isatty(STDIN_FILENO)) return STDIN_FILENO;
  // O_CLOEXEC keeps the descriptor out of children started by Execute; O_NOCTTY stops the open
  // from making it a controlling terminal.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  *opened = fd >= 0;
  return fd;
}

// Starts argv[0] with the environment and folder of this process.
bool Spawn(const std::vector<std::string>& words, pid_t* pid) {
  // An empty command line has no program to start.
  if (words.empty()) return false;
  std::vector<char*> argv;
  // posix_spawnp takes non-const char pointers but does not write through them, and words outlives
  // the call.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The p variant searches PATH for argv[0]; with no file actions or attributes, the child
  // inherits the open descriptors and the current folder.
  return posix_spawnp(pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

int32_t ExitCodeOf(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure gives -1.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
  // 137.
  return 128 + WTERMSIG(status);
}

}  // namespace

using Rows = RowsOf<Shell>;
// Dispatch ids follow row order, so inserting a row anywhere but the end renumbers every member
// after it.
constexpr DispatchRow Shell::kRows[] = {
    Rows::ReadOnly<&Shell::Console>("Console"),
    Rows::ReadOnly<&Shell::Service>("Service"),
    Rows::ReadOnly<&Shell::Arguments>("Arguments"),
    Rows::Method<&Shell::Beep>("Beep"),
    Rows::Method<&Shell::Quit>("Quit"),
    Rows::Method<&Shell::Halt>("Halt"),
    Rows::Method<&Shell::MsgBox>("MsgBox"),
    Rows::Method<&Shell::RegisterServer>("RegisterServer"),
    Rows::Method<&Shell::UnregisterServer>("UnregisterServer"),
    Rows::Method<&Shell::Execute>("Execute"),
    Rows::Method<&Shell::Shutdown>("Shutdown"),
    Rows::Method<&Shell::SendMessage>("SendMessage"),
    Rows::Method<&Shell::Command>("Command"),
    Rows::Method<&Shell::AppActivate>("AppActivate"),
    Rows::Method<&Shell::OpenFileDialog>("OpenFileDialog"),
    Rows::Method<&Shell::SaveFileDialog>("SaveFileDialog"),
    Rows::Method<&Shell::BrowseForFolder>("BrowseForFolder"),
    Rows::Method<&Shell::DoEvents>("DoEvents"),
    Rows::Method<&Shell::LoadPrivateKey>("LoadPrivateKey"),
};
constexpr DispatchTable Shell::kDispatchTable = MakeTable(kRows, &kRootTable);

Shell& Shell::Instance() {
  // The function-local static is initialised once, even when several threads make the first call
  // together.
  static Shell* shell = new Shell();  // lives until the process ends
  return *shell;
}

com::HRESULT Shell::QueryInterface(com::REFIID riid, void** object) {
  if (!object) return com::E_POINTER;
  // IUnknown and IDispatch get the same pointer, so identity checks through IUnknown agree; no
  // AddRef is needed because AddRef does nothing here.
  if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
    *object = static_cast<com::IDispatch*>(this);
  } else if (riid == com::IID_IObjectSafety) {
    *object = static_cast<com::IObjectSafety*>(this);
  } else {
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  return com::S_OK;
}

com::HRESULT Shell::GetTypeInfoCount(uint32_t* count) {
  // Reports no type information, so callers must resolve names through GetIDsOfNames; GetTypeInfo
  // matches this by returning E_NOTIMPL.
  if (count) *count = 0;
  return com::S_OK;
}

com::HRESULT Shell::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) { return com::E_NOTIMPL; }

com::HRESULT Shell::GetIDsOfNames(com::REFIID riid, com::LPCOLESTR* names, uint32_t count, com::LCID,
                                  com::DISPID* ids) {
  return DispatchGetIDsOfNames(kDispatchTable, riid, names, count, ids);
}

com::HRESULT Shell::Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                           com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) {
  return DispatchInvoke(kDispatchTable, *this, id, riid, lcid, flags, params, result, excepInfo, argErr);
}

com::HRESULT Shell::GetInterfaceSafetyOptions(com::REFIID, uint32_t* supported, uint32_t* enabled) {
  return ObjectSafetyGetOptions(supported, enabled);
}

// Accepts any requested options and changes nothing; GetInterfaceSafetyOptions always reports the
// shared defaults.
com::HRESULT Shell::SetInterfaceSafetyOptions(com::REFIID, uint32_t, uint32_t) { return com::S_OK; }

com::ComPtr<com::IDispatch> Shell::Console() {
  return com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(Application::Instance().console()));
}

// Always gives an empty reference.
com::ComPtr<com::IDispatch> Shell::Service() { return {}; }

com::Variant Shell::Arguments(const com::VARIANT& index) {
  library::Arguments* arguments = Application::Instance().arguments();
  com::IDispatch* object = arguments ? static_cast<com::IDispatch*>(arguments) : nullptr;
  const com::VARIANT* position = com::FollowVariantRef(&index);
  // With no index, or with no Arguments object, the object itself (possibly empty) is returned.
  if (com::IsMissing(*position) || !object) return com::Variant::Dispatch(object);
  // An index applies to the object's default member, Item, as it would on
  // the object itself.
  com::VARIANT argument = *position;
  // One positional argument and no named ones: the fields are rgvarg, named ids, cArgs 1,
  // cNamedArgs 0.
  com::DISPPARAMS params{&argument, nullptr, 1, 0};
  com::Variant item;
  com::EXCEPINFO info{};
  com::HRESULT hr = object->Invoke(com::DISPID_VALUE, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &params, &item,
                                   &info, nullptr);
  // The exception strings are freed before raising, so only the HRESULT is passed on.
  com::ClearExcepInfo(&info);
  RaiseIfFailed(hr);
  return item;
}

void Shell::Beep() {
  // The bell byte goes only to a terminal, so redirected error output gets no stray control
  // character.
  if (isatty(STDERR_FILENO)) {
    ssize_t ignored = ::write(STDERR_FILENO, "\a", 1);
    (void)ignored;
  }
}

void Shell::Quit(int32_t code) { script::EndCurrentScript(code); }

void Shell::Halt(int32_t code) { Application::Instance().Halt(code); }

int32_t Shell::MsgBox(const std::string& text, const std::string& caption, const com::VARIANT& type) {
  // The type is converted before the interactive check, so a bad type raises even when nothing
  // would be shown.
  int32_t style = OptionalInteger(type, 0);
  if (!Application::Instance().interactive()) return 0;
  // When there is a caption, it goes on its own line above the text.
  std::string shown = caption.empty() ? text : caption + "\n" + text;
  // Styles whose low four bits are 0 or 7 to 15 have only OK: the alert is shown and 1 is returned
  // without reading an answer.
  if (AlertButtons(style).size() == 1) {
    ShowAlert(shown);
    return AlertButtons(style)[0].id;
  }
  // A choice needs an answer: asked on the terminal, 0 when nobody can give one.
  bool opened = false;
  int terminal = OpenAnswerTerminal(&opened);
  if (terminal < 0) return 0;
  int32_t chosen = AskForButton(style, shown, terminal, STDERR_FILENO);
  // Only a /dev/tty descriptor opened for this question is closed.
  if (opened) ::close(terminal);
  return chosen;
}

void Shell::RegisterServer(const std::string&) { RaiseStatus(com::E_NOTIMPL); }

void Shell::UnregisterServer(const std::string&) { RaiseStatus(com::E_NOTIMPL); }

int32_t Shell::ExecuteCommand(const std::string& command, int32_t style) {
  std::vector<std::string> words;
  // The words are split by the command-line rules in UTF-16, then converted back to UTF-8 for
  // argv.
  for (const std::u16string& word : library::SplitCommandLine(com::Utf8ToUtf16(command)))
    words.push_back(com::Utf16ToUtf8(word));
  pid_t pid = 0;
  // A command line first; else the desktop's opener, as for a document.
  if (!Spawn(words, &pid) && !Spawn({"xdg-open", command}, &pid)) return -1;
  if (style & kWaitForExit) return ExitCodeOf(pid);
  // The detached thread waits for the child so it leaves no zombie; its exit code is discarded.
  std::thread([pid] { ExitCodeOf(pid); }).detach();  // reaps it when it ends
  return 0;
}

int32_t Shell::Execute(const std::string& command, const com::VARIANT& style) {
  // A missing style is 1, and only the low byte is kept: 0x110 still waits through its 0x10 bit,
  // while 0x100 alone gives 0 and does not wait.
  return ExecuteCommand(command, OptionalInteger(style, 1) & 0xFF);
}

void Shell::Shutdown(bool) { RaiseStatus(com::E_NOTIMPL); }

void Shell::SendMessage(const std::string&, const std::string&) { RaiseStatus(com::E_NOTIMPL); }

void Shell::Command() { Application::Instance().RunConsoleShell(); }

void Shell::AppActivate(const std::string& title) { RaiseError("Application not found : " + title); }

std::string Shell::OpenFileDialog(const com::VARIANT&, const com::VARIANT&, const com::VARIANT&,
                                  const com::VARIANT&) {
  RaiseStatus(com::E_NOTIMPL);
}

std::string Shell::SaveFileDialog(const com::VARIANT&, const com::VARIANT&, const com::VARIANT&,
                                  const com::VARIANT&) {
  RaiseStatus(com::E_NOTIMPL);
}

std::string Shell::BrowseForFolder(const com::VARIANT&, const com::VARIANT&, const com::VARIANT&,
                                   const com::VARIANT&) {
  RaiseStatus(com::E_NOTIMPL);
}

void Shell::DoEvents() {
  // Only the main thread has a queue of its own here.
  if (os::IsMainThread()) os::MainQueue().RunPending();
}

int32_t Shell::LoadPrivateKey(const std::string& keyFile, const std::string& certificateFile) {
  std::string key, certificate;
  // The certificate is read before the key, and && stops at the first failure, so a missing
  // certificate means the key is never read.
  bool loaded = ReadCredentialFile(certificateFile, &certificate) && ReadCredentialFile(keyFile, &key) &&
                os::LoadServerCredentials(key, certificate);
  // The key's text does not outlive the call.
  OPENSSL_cleanse(key.data(), key.size());
  // Every failure gives the same -1, with no detail.
  return loaded ? 0 : -1;
}

}  // namespace core
