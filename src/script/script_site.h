// ScriptSite: the engine connection of one load of a script.
//
// A site is made fresh by every Load, Source and Close of its CKelScript
// (kel_script.h). It creates the engine for the script's language, feeds it
// the generated code, keeps the named items the engine asks for, records the
// first engine error mapped back to file and line, and ends the script once.
//
// Rules that always hold:
//  1. The engine is used only on the thread that created it; Interrupt is the
//     one call any thread may make, and engineLock_ keeps the engine alive
//     while it runs.
//  2. Only the first error of a run is recorded (OnScriptError).
//  3. End runs the end events at most once per run: only while the script
//     dispatch is still held.
//  4. Foreign code (the engine, event procedures, trace objects) is never
//     called while engineLock_ is held, except the engine's interruption,
//     which only sets a flag.
//
// Lifecycle: created (alive) --CreateEngine/Parse--> loaded --Start--> running
//   --End--> ended (not alive) --Close--> closed (engine released, alive again).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "engines/script_engine.h"
#include "script/error_record.h"
#include "script/line_map.h"
#include "script/trace_log.h"

namespace script {

enum TransactionMode : int32_t {
  kTransactionNotSupported = 0,
  kTransactionSupported = 1,
  kTransactionRequiresNew = 2,
  kTransactionRequired = 3,
};

class ScriptSite final : public engines::ScriptSite {
 public:
  // A new site with one reference.
  static ScriptSite* Create();

  void AddRef() { refs_.fetch_add(1); }
  void Release();

  // ---- Load ------------------------------------------------------------------
  // Creates and initialises the engine for language. On failure the error
  // record holds "Unknown scripting language." and false is returned.
  bool CreateEngine(std::u16string_view language, bool enableDebug, bool stepDebug, int32_t transaction);
  // Hands the site to the engine and parses the whole code; false when the
  // engine refused it (its error is recorded).
  bool Parse(std::u16string_view code);
  bool hasEngine() const { return engine_ != nullptr; }
  // The engine's global object (its procedures and variables), also after
  // the run has ended; null without an engine.
  com::ComPtr<com::IDispatch> EngineDispatch();

  // Files of the load, numbered from 0 in the order first read.
  std::vector<std::string>& fileList() { return fileList_; }
  LineMap& lineMap() { return lineMap_; }
  const std::string& mainFile() const { return mainFile_; }
  void SetMainFile(std::string file) { mainFile_ = std::move(file); }
  void SetScriptName(std::u16string name);

  // ---- Named items -------------------------------------------------------------
  // Adds name to the engine and stores object under it (replacing an earlier
  // one). Nothing happens without an engine.
  void AddNamedItem(std::u16string_view name, com::IDispatch* object);
  // Copies of the named items that hold objects, in the order added.
  std::vector<std::pair<std::u16string, com::ComPtr<com::IDispatch>>> NamedItems() const;
  com::IDispatch* trace() const { return traceObject_.get(); }
  void WriteTrace(std::u16string_view text);

  // ---- Run -------------------------------------------------------------------
  // Runs the global code under the transaction mode; the site's result after
  // the run. The caller makes the site current.
  int32_t Start();
  // Ending a script: drops the script dispatch, runs the end events with the
  // site current, interrupts the engine; returns the result.
  int32_t End(int32_t exitCode);
  // Calls a global procedure of the script by name with the site current;
  // false when the script does not define it.
  bool CallProcedure(std::u16string_view name, com::VARIANT* args = nullptr, uint32_t argCount = 0);
  // Any thread: stops the running script (raise: as a script error).
  void Interrupt(bool raise);
  // Waits ms milliseconds (0xFFFFFFFF: without end), or less once the
  // script has been interrupted during this run.
  void Sleep(uint32_t ms);
  // Ends the script, closes and releases the engine, empties the named items.
  void Close();

  int32_t result() const { return result_; }
  bool alive() const { return alive_; }
  bool commit() const { return commit_; }
  void SetCommit(bool on) { commit_ = on; }
  int32_t transactionMode() const { return transactionMode_; }

  const ScriptErrorRecord& error() const { return error_; }

  // ---- Member calls (script components) ---------------------------------------
  // Calls made through the script dispatch after the run has ended record
  // their own errors: a call opens a member-call scope, the error the engine
  // reports during it lands in memberError() (the first one of the outermost
  // call), and the run's error record stays as it was. The outermost call
  // also starts with no interruption recorded, so its Sleep waits.
  void BeginMemberCall();
  void EndMemberCall();
  const ScriptErrorRecord& memberError() const { return memberError_; }
  // Records a loader or host error (result -1 for host errors is the caller's).
  void SetError(std::string_view source, std::string_view description, std::string file, int32_t line);
  void SetResult(int32_t result) { result_ = result; }

  // engines::ScriptSite
  com::HRESULT GetItemInfo(std::u16string_view name, com::ComPtr<com::IUnknown>* item) override;
  void OnScriptError(const engines::ScriptErrorInfo& error) override;

 private:
  ScriptSite();
  ~ScriptSite() override;

  std::atomic<int32_t> refs_{1};
  std::string mainFile_;
  std::u16string scriptName_;
  ScriptErrorRecord error_;
  ScriptErrorRecord memberError_;   // owner thread: the error of the member call in progress
  uint32_t memberCallDepth_ = 0;    // owner thread: nested member calls
  std::vector<std::string> fileList_;
  LineMap lineMap_;

  com::ComPtr<com::IDispatch> traceObject_;  // keeps trace_ alive
  TraceLog* trace_ = nullptr;

  // Written on the owner thread; engineLock_ is also held so that Interrupt
  // from another thread never sees an engine being destroyed.
  std::mutex sleepLock_;
  std::condition_variable sleepWake_;  // signalled by Interrupt
  bool interrupted_ = false;           // guarded by sleepLock_; cleared when a run starts

  mutable std::mutex engineLock_;
  std::unique_ptr<engines::ScriptEngine> engine_;  // guarded by engineLock_ for other threads

  com::ComPtr<com::IDispatch> scriptDispatch_;
  std::vector<std::pair<std::u16string, com::ComPtr<com::IDispatch>>> namedItems_;
  int32_t transactionMode_ = kTransactionNotSupported;
  bool enableDebug_ = false;
  bool stepDebug_ = false;
  bool commit_ = true;
  bool alive_ = true;
  int32_t result_ = 0;
};

// Velmar.Sleep: waits on the running script's site, so that interrupting
// the script (Ctrl+C, a job server's Stop) ends the wait; a thread without
// a script just sleeps.
void SleepInterruptibly(uint32_t ms);

}  // namespace script
