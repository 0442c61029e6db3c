// What one engine instance shares with the objects it creates: its site,
// its interrupt target and what its source says about member names.
//
// Lifetime: held by shared_ptr from the engine, from its global object (a
// reserved slot, dropped by the global's finalizer) and from every script
// object handed out as an automation object, so that such objects can still
// report to the site, or learn that the engine was closed (site == nullptr).
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include <js/TypeDecls.h>

#include "com/interfaces.h"
#include "engines/jscript/js_thread.h"
#include "engines/script_engine.h"

namespace jscript {

class ConditionalCompiler;

// How a member name is used after "." in the engine's source text. An
// automation object cannot say whether a name is a method or a property,
// and reading a method through DISPATCH_PROPERTYGET would call it.
enum class MemberUse { Unknown, CalledOnly, ReadOnly, Both };

struct MemberUsage {
  std::unordered_set<std::u16string> called;  // ".name(" or "name(" somewhere
  std::unordered_set<std::u16string> read;    // ".name" not followed by "("
  MemberUse Classify(const std::u16string& name) const;
};

struct EngineShared {
  engines::ScriptSite* site = nullptr;  // owner thread only; null once closed
  InterruptTarget interrupt;
  int runDepth = 0;  // owner thread only: script of this engine on the stack
  MemberUsage members;
  // Owner thread only: a member the script is about to call (set by the
  // __jscriptCall helper, source_prepass.h), taken by the next member read
  // of an automation object.
  std::u16string nextCall;
  // Owner thread only: the override groups installed on the global
  // (builtin_overrides.h).
  uint32_t overrideGroups = 0;
  // Owner thread only: the engine's conditional compilation state, for text
  // given to eval; null once the engine is gone.
  ConditionalCompiler* conditional = nullptr;
  // The reference slot of every automation object a proxy of this engine
  // holds (owner thread only): Close releases them all, so that named items
  // and the objects a script created go when the engine closes rather than
  // whenever the collector finalizes the proxies.
  std::unordered_set<com::IDispatch**> heldObjects;
  // Proxies by their object's identity, so that one object is one script
  // object (== holds) and keeps its cached DISPIDs; null once closed.
  WeakObjectCache* proxies = nullptr;

  void ReleaseHeldObjects();

  // Reports an error to the site when there is one.
  void Report(const engines::ScriptErrorInfo& error);
};

// The engine behind the global object of the current realm; null outside one.
EngineShared* CurrentEngine(JSContext* cx);
std::shared_ptr<EngineShared> CurrentEngineShared(JSContext* cx);

// An empty global that every engine global of the thread shares its
// compartment with; null if it cannot be made.
JSObject* ThreadCompartmentAnchor();

// The global object class: one reserved slot holding the EngineShared.
JSObject* NewEngineGlobal(JSContext* cx, std::shared_ptr<EngineShared> shared);

// Makes the members of item (an automation object's proxy) visible as
// globals of the engine whose global object this is.
bool AddGlobalMembersItem(JSContext* cx, JS::HandleObject global, JS::HandleObject item);

// Brackets every entry into script from outside: enter/leave notifications,
// interruption and the run depth.
class ScriptEntry {
 public:
  ScriptEntry(JSContext* cx, EngineShared* engine);
  ~ScriptEntry();
  ScriptEntry(const ScriptEntry&) = delete;
  ScriptEntry& operator=(const ScriptEntry&) = delete;
  // Whether this entry is the outermost for the engine (errors go to the
  // site) rather than a call back from an object the script called.
  bool outermost() const { return outermost_; }

 private:
  EngineShared* engine_;
  RunScope run_;
  bool outermost_;
};

}  // namespace jscript
