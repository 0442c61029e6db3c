/*
 * Implements the engine interface over one shared Runtime. ParseScriptText parses and compiles
 * each text and reports compile errors to the site. It then evaluates an expression at once, runs
 * program text at once, or queues it in pending_ until SetScriptState moves to Started or
 * Connected. Every run goes through GuardedEntry, which turns script failures into an HRESULT.
 * After Close, InitNew, parsing, AddNamedItem, GetScriptDispatch and SetScriptState return
 * E_UNEXPECTED.
 */
#include "engines/vbscript/vbscript_engine.h"

#include "engines/engine_factory.h"
#include "engines/vbscript/boundary.h"
#include "engines/vbscript/compiler.h"
#include "engines/vbscript/interpreter.h"
#include "engines/vbscript/lexer.h"
#include "engines/vbscript/parser.h"
#include "engines/vbscript/script_dispatch.h"

namespace vbs {

using engines::ScriptState;

VbscriptEngine::VbscriptEngine() : runtime_(std::make_shared<Runtime>()) {}

VbscriptEngine::~VbscriptEngine() { Close(); }

com::HRESULT VbscriptEngine::InitNew() {
  if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
  // Clears an interruption left over from earlier, so code run after reinitialising is not stopped
  // by it.
  runtime_->interrupt = 0;
  state_ = ScriptState::Initialized;
  return com::S_OK;
}

com::HRESULT VbscriptEngine::SetScriptSite(engines::ScriptSite* site) {
  if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
  runtime_->site = site;
  // Setting a site moves an uninitialized engine to Initialized; any later state is kept.
  if (state_ == ScriptState::Uninitialized) state_ = ScriptState::Initialized;
  return com::S_OK;
}

com::HRESULT VbscriptEngine::ParseScriptText(std::u16string_view code, uint32_t flags, com::VARIANT* result) {
  if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
  // The result is emptied first, so a caller sees VT_EMPTY on every failure, compile errors
  // included.
  if (result) com::VariantInit(result);
  bool expression = flags & engines::kTextIsExpression;
  std::unique_ptr<Unit> unit;
  try {
    unit = ParseUnit(code, expression ? ParseMode::kExpression : ParseMode::kProgram);
    CompileUnit(*runtime_, *unit, nullptr);
  } catch (const ScriptError& e) {
    if (runtime_->site) {
      engines::ScriptErrorInfo info;
      info.status = e.status;
      info.number = e.number;
      info.source = e.source;
      info.description = e.description;
      info.line = e.line;
      info.column = e.column;
      info.sourceLine = Lexer::LineText(code, e.line);
      runtime_->site->OnScriptError(info);
    }
    return engines::SCRIPT_E_REPORTED;
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  // The raw pointer is taken before the runtime takes ownership; the runtime keeps the unit alive
  // for queued runs.
  Unit* raw = unit.get();
  runtime_->KeepUnit(std::move(unit));
  // Only program text replaces the runtime's source; evaluating an expression leaves it as it was.
  if (!expression) runtime_->source = std::u16string(code);
  if (expression) {
    com::Variant value;
    com::HRESULT hr = GuardedEntry(*runtime_, nullptr, true, [&] { value = runtime_->interpreter().EvaluateUnit(*raw); });
    // The value is detached only on success, so the caller owns it and result stays empty on
    // failure.
    if (com::SUCCEEDED(hr) && result) *result = value.Detach();
    return hr;
  }
  // Once Started or Connected, new program text runs at once, as it does with kTextRunImmediately;
  // otherwise it waits in pending_.
  bool started = state_ == ScriptState::Started || state_ == ScriptState::Connected;
  if (started || (flags & engines::kTextRunImmediately)) return Run(raw);
  pending_.push_back(raw);
  return com::S_OK;
}

com::HRESULT VbscriptEngine::Run(Unit* unit) {
  return GuardedEntry(*runtime_, nullptr, true, [&] { runtime_->interpreter().RunUnit(*unit); });
}

com::HRESULT VbscriptEngine::AddNamedItem(std::u16string_view name, uint32_t flags) {
  if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
  std::u16string folded = FoldName(name);
  uint32_t index = runtime_->FindGlobal(folded);
  if (index == Runtime::kNoGlobal) index = runtime_->AddGlobal(name, folded, GlobalKind::kNamedItem);
  GlobalEntry& g = runtime_->Global(index);
  runtime_->SetGlobalKind(g, GlobalKind::kNamedItem);
  g.name = std::u16string(name);
  g.itemFlags = flags;
  g.itemLoaded = false;
  if (flags & engines::kItemGlobalMembers) runtime_->GlobalMemberItems().push_back(index);
  return com::S_OK;
}

com::HRESULT VbscriptEngine::GetScriptDispatch(com::ComPtr<com::IDispatch>* out) {
  if (!out) return com::E_POINTER;
  if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
  *out = com::MakeObject<ScriptDispatch>(runtime_);
  return com::S_OK;
}

com::HRESULT VbscriptEngine::SetScriptState(ScriptState state) {
  if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
  switch (state) {
    case ScriptState::Started:
    case ScriptState::Connected: {
      state_ = state;
      com::HRESULT hr = com::S_OK;
      std::vector<Unit*> queued;
      // The queue is emptied before running. After the first failure the remaining units are
      // dropped, not queued again, and that status is returned.
      queued.swap(pending_);
      for (Unit* unit : queued) {
        hr = Run(unit);
        if (com::FAILED(hr)) break;
      }
      return hr;
    }
    case ScriptState::Closed:
      return Close();
    case ScriptState::Initialized:
    case ScriptState::Disconnected:
      state_ = state;
      return com::S_OK;
    case ScriptState::Uninitialized:
      // Queued code is discarded; units already compiled stay with the runtime.
      pending_.clear();
      state_ = state;
      return com::S_OK;
  }
  // Reached only for a value outside the listed states.
  return com::E_INVALIDARG;
}

void VbscriptEngine::SetTreeOnly(bool treeOnly) { runtime_->treeOnly = treeOnly; }

com::HRESULT VbscriptEngine::InterruptScriptThread(uint32_t flags) {
  // Only stores the flag, so it may be called from any thread; kInterruptRaiseException picks the
  // raising kind over the silent one.
  runtime_->interrupt.store((flags & engines::kInterruptRaiseException) ? Runtime::kInterruptRaise
                                                                         : Runtime::kInterruptSilent);
  return com::S_OK;
}

com::HRESULT VbscriptEngine::Close() {
  if (state_ == ScriptState::Closed) return com::S_OK;
  pending_.clear();
  // A pending interruption must not stop the terminators that Shutdown runs.
  uint32_t interrupt = runtime_->interrupt.exchange(0);
  runtime_->Shutdown();
  // Restored after Shutdown, so an interruption requested before Close still reads as set.
  runtime_->interrupt.store(interrupt);
  runtime_->site = nullptr;
  state_ = ScriptState::Closed;
  return com::S_OK;
}

namespace {
std::unique_ptr<engines::ScriptEngine> CreateVbscript() { return std::make_unique<VbscriptEngine>(); }
}  // namespace

// Both names give the same factory function.
void RegisterVbscriptEngine() {
  engines::RegisterLanguage(u"VBScript", CreateVbscript);
  engines::RegisterLanguage(u"VBS", CreateVbscript);
}

}  // namespace vbs
