// The script engine interface: what the host asks of a script language.
//
// Rules that always hold:
//  1. An engine instance is used only on the thread that created it; the one
//     exception is InterruptScriptThread, which any thread may call at any time.
//  2. Every failure that a script causes is reported to the site (OnScriptError)
//     before the call that ran the script returns a failure.
//  3. The site must outlive the engine, or be detached with Close first.
//
// Lifecycle (function for each transition):
//   created --InitNew--> initialized --ParseScriptText--> code queued
//   --SetScriptState(Started)--> queued global code runs, later ParseScriptText
//   calls run at once --Close--> closed (named items and site released).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "com/com_ptr.h"
#include "com/interfaces.h"
#include "com/variant.h"

namespace engines {

enum class ScriptState { Uninitialized, Initialized, Started, Connected, Disconnected, Closed };

// AddNamedItem flags (the values the host already uses).
constexpr uint32_t kItemIsVisible = 0x2;
constexpr uint32_t kItemIsSource = 0x4;
constexpr uint32_t kItemGlobalMembers = 0x8;

// ParseScriptText flags.
constexpr uint32_t kTextIsVisible = 0x2;
constexpr uint32_t kTextIsExpression = 0x20;   // evaluate an expression, return its value
constexpr uint32_t kTextIsPersistent = 0x40;
constexpr uint32_t kTextRunImmediately = 0x1000;  // run even before the engine is started

// InterruptScriptThread flags.
constexpr uint32_t kInterruptRaiseException = 0x2;

// A failure reported to the site: a compile error, a run-time error, or an
// error raised by an automation object and not handled by the script.
struct ScriptErrorInfo {
  com::HRESULT status = 0;     // e.g. 0x800A000D for VBScript's "Type mismatch"
  int32_t number = 0;          // the language's error number (13), or the status for foreign errors
  std::u16string source;       // "Microsoft VBScript runtime error", an object's source ...
  std::u16string description;
  std::u16string helpFile;
  uint32_t helpContext = 0;
  uint32_t line = 0;           // 0-based, counted in the text given to ParseScriptText
  uint32_t column = 0;         // 0-based
  std::u16string sourceLine;   // the text of that line, when known
};

// What the engine asks of its host.
class ScriptSite {
 public:
  virtual ~ScriptSite() = default;
  // The object stored under a named item; E_FAIL (or any failure) when unknown.
  virtual com::HRESULT GetItemInfo(std::u16string_view name, com::ComPtr<com::IUnknown>* item) = 0;
  virtual void OnScriptError(const ScriptErrorInfo& error) = 0;
  virtual void OnEnterScript() {}
  virtual void OnLeaveScript() {}
};

// Returned by calls whose failure was already reported to the site.
constexpr com::HRESULT SCRIPT_E_REPORTED = com::MakeHresult(0x80020101);

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  ScriptEngine() = default;
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  virtual com::HRESULT InitNew() = 0;
  virtual com::HRESULT SetScriptSite(ScriptSite* site) = 0;
  // Compiles the whole text. Global code runs at once when the engine is
  // started (or with kTextRunImmediately), otherwise when it is started.
  // With kTextIsExpression the text is one expression and result receives it.
  virtual com::HRESULT ParseScriptText(std::u16string_view code, uint32_t flags, com::VARIANT* result) = 0;
  virtual com::HRESULT AddNamedItem(std::u16string_view name, uint32_t flags) = 0;
  // Global procedures and variables by name; an unknown name gives DISP_E_UNKNOWNNAME.
  virtual com::HRESULT GetScriptDispatch(com::ComPtr<com::IDispatch>* out) = 0;
  virtual com::HRESULT SetScriptState(ScriptState state) = 0;
  virtual ScriptState GetScriptState() const = 0;
  // Any thread. Stops the running script at the next loop turn or call.
  // A request is for one run: the one in progress, and it is forgotten when
  // that run ends. A silent request (flags 0) that finds no run in progress
  // is forgotten when the next run starts, so the silent request with which
  // a host marks the end of a script never stops later calls through the
  // script dispatch (a script component's members). A request with
  // kInterruptRaiseException that finds no run in progress stops the next
  // one, so a stop asked between two calls is not lost; its stop is reported
  // as a script error (status E_ABORT, not catchable by On Error).
  virtual com::HRESULT InterruptScriptThread(uint32_t flags) = 0;
  virtual com::HRESULT Close() = 0;
};

}  // namespace engines
