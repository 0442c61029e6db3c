// CKelScript: the runtime's host for one script (ProgID "Velmar.Script").
//
// It reads a script file and every file it includes through the process's
// file provider chain, turns them into one block of engine code while
// remembering where every line came from, creates the engine for its
// language on a fresh ScriptSite, adds named items, runs the script, and
// keeps the first error for the rest of the runtime to report.
//
// Calling order: Language (and the debug and transaction properties), then
// Load or Source, then AddNameItem / SetGlobalObjects, then Run. Load starts
// a new site, so named items added before it are lost.
//
// States (function for each transition):
//   created --Load/Source--> loaded --Run--> running --End--> ended
//   --Load/Source--> loaded again;  any --Close/ResetScript--> created
//
// A CKelScript and its engine belong to the thread that loaded it; only the
// site's Interrupt may be called from other threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_ptr.h"
#include "core/safe_object.h"
#include "script/error_record.h"
#include "script/script_site.h"

namespace script {

// Runs nested through Velmar.Script on one thread stop here with an error,
// well before the thread's stack would.
inline constexpr uint32_t kMaxNestedRuns = 64;
inline constexpr std::string_view kNestedTooDeepText = "Scripts are nested too deeply.";
// A script may not load, replace or close the Velmar.Script it runs in.
inline constexpr std::string_view kRunningScriptText = "The script is running.";

// Load and Include results.
inline constexpr int32_t kLoadOk = 0;
inline constexpr int32_t kLoadNotFound = 404;
inline constexpr int32_t kLoadFailed = 500;

class CKelScript : public core::CKelSafeObject {
 public:
  CKelScript();

  static const core::RuntimeClass kRuntimeClass;
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;
  const core::RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

  // ---- Script members (also the runtime's interface) ------------------------
  int32_t Load(const std::string& path);
  void PutSource(const std::string& text);
  void AddNameItem(const std::string& name, com::IDispatch* object);
  int32_t Run();
  void Close();
  void SetGlobalObjects();
  com::ComPtr<com::IDispatch> GetLastError();

  // The members as scripts call them: refused on a script that is running
  // (its own code would be unloaded under it) and beyond kMaxNestedRuns.
  int32_t LoadFromScript(const std::string& path);
  void PutSourceFromScript(const std::string& text);
  int32_t RunFromScript();
  void CloseFromScript();

  // The shared loader: includes the file at path (resolved against the
  // current file when relative) into the code being generated. line is the
  // line of the directive, for the error text.
  int32_t Include(std::string_view path, int32_t line);

  // ---- For the runtime ---------------------------------------------------------
  void AddNamedObject(std::u16string_view name, com::IDispatch* object);
  const ScriptErrorRecord& error() const { return error_; }
  ScriptSite* site() const { return site_.get(); }
  const std::string& language() const { return language_; }
  void SetLanguage(std::string language) { language_ = std::move(language); }
  void SetStepDebug(bool on) { stepDebug_ = on; }
  void SetEnableDebug(bool on) { enableDebug_ = on; }
  int32_t transaction() const { return transaction_; }
  uint32_t packageFileCount() const { return packageFileCount_; }
  uint32_t diskFileCount() const { return diskFileCount_; }

 protected:
  ~CKelScript() override;

  // Called by Load after the path is resolved, before the first file is read.
  virtual void Prepare() {}
  // Turns the bytes of one loaded file into engine code appended to *code.
  virtual int32_t Translate(std::string_view bytes, std::string* code, uint32_t fileNumber);
  // Called after the engine accepted the code; non-zero fails the load.
  virtual int32_t AfterParse() { return 0; }
  // Close: ends and releases the site, clears errors, flags and counters.
  virtual void ResetScript();

  // The generated code of the load in progress.
  std::string& generatedCode() { return code_; }
  // Appends text as engine code whose first line is line `firstLine` of file
  // `fileNumber`, so that errors name that file's lines.
  void AppendChunk(std::string_view text, uint32_t fileNumber, uint32_t firstLine);
  void SetLoaderError(std::string_view description, int32_t line);
  // Copies the site's error record into the script's.
  void CopySiteError();

 private:
  // Closes the current site and starts a fresh one, clearing the load state.
  void NewSite();
  // Resolves path against the current file's folder and normalises it.
  std::string ResolvePath(std::string_view path) const;
  // Engine creation and parse of the whole code, shared by Load and Source.
  int32_t CreateAndParse(std::u16string_view code);

  void RefuseWhileRunning() const;

  std::string language_ = "VBScript";
  bool running_ = false;  // between the start and the end of Run
  bool enableDebug_ = false;
  int32_t transaction_ = 0;
  bool stepDebug_ = false;

  com::ComPtr<ScriptSite> site_;
  ScriptErrorRecord error_;
  std::string currentFile_;
  std::vector<uint16_t> openFlags_;  // by file number: 1 while that file is being loaded
  uint32_t packageFileCount_ = 0;
  uint32_t diskFileCount_ = 0;
  uint32_t generatedLineCount_ = 0;
  std::string code_;
};

// Ends the script running on the calling thread with exitCode (Shell.Quit):
// a non-zero code becomes its result, the end events run and the engine is
// told to stop. Nothing happens without a running script.
void EndCurrentScript(int32_t exitCode);

// Where SetGlobalObjects finds the System object ("Velmar") when no script
// started this one; without a source nothing is added.
using SystemObjectSource = com::ComPtr<com::IDispatch> (*)();
void SetSystemObjectSource(SystemObjectSource source);
// The System object from the installed source, or null.
com::ComPtr<com::IDispatch> SystemObject();

}  // namespace script
