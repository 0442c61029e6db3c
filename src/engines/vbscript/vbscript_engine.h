// The VBScript engine behind the script engine interface.
//
// Lifecycle (function for each transition):
//   constructed --InitNew--> initialized
//   ParseScriptText: compile (errors to the site at once); run the global code
//     now when started or kTextRunImmediately, else queue it
//   SetScriptState(Started|Connected): run the queued code in order
//   InterruptScriptThread (any thread): sets the runtime's atomic flag
//   Close: globals released (Class_Terminate runs), site forgotten
#pragma once

#include <memory>
#include <vector>

#include "engines/script_engine.h"

namespace vbs {

class Runtime;
struct Unit;

class VbscriptEngine final : public engines::ScriptEngine {
 public:
  VbscriptEngine();
  ~VbscriptEngine() override;

  com::HRESULT InitNew() override;
  com::HRESULT SetScriptSite(engines::ScriptSite* site) override;
  com::HRESULT ParseScriptText(std::u16string_view code, uint32_t flags, com::VARIANT* result) override;
  com::HRESULT AddNamedItem(std::u16string_view name, uint32_t flags) override;
  com::HRESULT GetScriptDispatch(com::ComPtr<com::IDispatch>* out) override;
  com::HRESULT SetScriptState(engines::ScriptState state) override;
  engines::ScriptState GetScriptState() const override { return state_; }
  com::HRESULT InterruptScriptThread(uint32_t flags) override;
  com::HRESULT Close() override;

  // Runs everything on the tree walker, as VELMAR_VBS_TREE_ONLY=1 does; for
  // comparing the register machine with the code that defines its meaning.
  void SetTreeOnly(bool treeOnly);

 private:
  com::HRESULT Run(Unit* unit);

  std::shared_ptr<Runtime> runtime_;  // set once in the constructor: InterruptScriptThread reads it from any thread
  engines::ScriptState state_ = engines::ScriptState::Uninitialized;
  std::vector<Unit*> pending_;        // compiled, waiting for the started state
};

// Adds "VBScript" and "VBS" to the engine factory. Idempotent.
void RegisterVbscriptEngine();

}  // namespace vbs
