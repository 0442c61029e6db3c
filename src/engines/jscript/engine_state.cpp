#include "engines/jscript/engine_state.h"

#include <js/Class.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/RealmOptions.h>
#include <js/Array.h>
#include <js/PropertyAndElement.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "engines/jscript/jscript_library.h"

namespace jscript {
namespace {

constexpr uint32_t kEngineSlot = 0;
constexpr uint32_t kGlobalMembersSlot = 1;  // array of the items whose members are globals

constexpr size_t kAccessorOwnerSlot = 0;
constexpr size_t kAccessorNameSlot = 1;

bool ForwardGet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject item(cx, &js::GetFunctionNativeReserved(&args.callee(), kAccessorOwnerSlot).toObject());
  JS::RootedValue nameValue(cx, js::GetFunctionNativeReserved(&args.callee(), kAccessorNameSlot));
  JS::RootedId id(cx);
  return JS_ValueToId(cx, nameValue, &id) && JS_GetPropertyById(cx, item, id, args.rval());
}

bool ForwardSet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject item(cx, &js::GetFunctionNativeReserved(&args.callee(), kAccessorOwnerSlot).toObject());
  JS::RootedValue nameValue(cx, js::GetFunctionNativeReserved(&args.callee(), kAccessorNameSlot));
  JS::RootedId id(cx);
  args.rval().setUndefined();
  return JS_ValueToId(cx, nameValue, &id) && JS_SetPropertyById(cx, item, id, args.get(0));
}

JSObject* NewForwarder(JSContext* cx, JSNative native, JS::HandleObject item, JS::HandleId id) {
  JSFunction* fun = js::NewFunctionByIdWithReserved(cx, native, native == ForwardSet ? 1 : 0, 0, id);
  if (!fun) return nullptr;
  JSObject* object = JS_GetFunctionObject(fun);
  JS::RootedValue name(cx);
  if (!JS_IdToValue(cx, id, &name)) return nullptr;
  js::SetFunctionNativeReserved(object, kAccessorOwnerSlot, JS::ObjectValue(*item));
  js::SetFunctionNativeReserved(object, kAccessorNameSlot, name);
  return object;
}

// A name not found on the global: a standard class, or a member of an item
// added with kItemGlobalMembers (then a global accessor forwards to it).
bool ResolveGlobal(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved) {
  if (!JS_ResolveStandardClass(cx, global, id, resolved)) return false;
  if (*resolved || !id.isString()) return true;
  if (!ResolveLibraryGlobal(cx, global, id, resolved)) return false;
  if (*resolved) return true;
  JS::Value slot = JS::GetReservedSlot(global, kGlobalMembersSlot);
  if (slot.isUndefined()) return true;
  JS::RootedObject items(cx, &slot.toObject());
  uint32_t count = 0;
  if (!JS::GetArrayLength(cx, items, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    JS::RootedValue element(cx);
    if (!JS_GetElement(cx, items, i, &element) || !element.isObject()) return false;
    JS::RootedObject item(cx, &element.toObject());
    bool found = false;
    if (!JS_HasPropertyById(cx, item, id, &found)) return false;
    if (!found) continue;
    JS::RootedObject getter(cx, NewForwarder(cx, ForwardGet, item, id));
    JS::RootedObject setter(cx, NewForwarder(cx, ForwardSet, item, id));
    if (!getter || !setter || !JS_DefinePropertyById(cx, global, id, getter, setter, JSPROP_ENUMERATE)) return false;
    *resolved = true;
    return true;
  }
  return true;
}

bool MayResolveGlobal(const JSAtomState& names, jsid id, JSObject* maybeGlobal) {
  if (JS_MayResolveStandardClass(names, id, maybeGlobal) || IsLazyLibraryGlobal(id)) return true;
  if (!id.isString()) return false;
  return !maybeGlobal || !JS::GetReservedSlot(maybeGlobal, kGlobalMembersSlot).isUndefined();
}

void FinalizeGlobal(JS::GCContext*, JSObject* global) {
  JS::Value slot = JS::GetReservedSlot(global, kEngineSlot);
  if (slot.isUndefined()) return;
  delete static_cast<std::shared_ptr<EngineShared>*>(slot.toPrivate());
}

// Standard classes resolve on first use: setting all of them up for every
// page request would cost more than running a small page.
constexpr JSClassOps kGlobalOps = {
    nullptr, nullptr, nullptr, JS_NewEnumerateStandardClasses, ResolveGlobal, MayResolveGlobal,
    FinalizeGlobal, nullptr, nullptr, JS_GlobalObjectTraceHook,
};

constexpr JSClass kGlobalClass = {
    "global", JSCLASS_GLOBAL_FLAGS_WITH_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE, &kGlobalOps, nullptr, nullptr, nullptr,
};

std::shared_ptr<EngineShared>* SharedOf(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  if (!global || JS::GetClass(global) != &kGlobalClass) return nullptr;
  JS::Value slot = JS::GetReservedSlot(global, kEngineSlot);
  return slot.isUndefined() ? nullptr : static_cast<std::shared_ptr<EngineShared>*>(slot.toPrivate());
}

}  // namespace

JSObject* ThreadCompartmentAnchor() {
  // Unlisted when the thread ends, whichever of it and the context goes first.
  struct AnchorRoot : ObjectRoot {
    ~AnchorRoot() { UnregisterRoot(this); }
  };
  thread_local AnchorRoot anchor;
  if (anchor.object) return anchor.object;
  JSContext* cx = ThreadContext();
  JS::RealmOptions options;
  JSObject* global = JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options);
  if (!global) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  // Rooted until the thread's context goes (the table empties the root then).
  RegisterRoot(&anchor, global);
  return global;
}

MemberUse MemberUsage::Classify(const std::u16string& name) const {
  bool isCalled = called.count(name) != 0;
  bool isRead = read.count(name) != 0;
  if (isCalled && isRead) return MemberUse::Both;
  if (isCalled) return MemberUse::CalledOnly;
  if (isRead) return MemberUse::ReadOnly;
  return MemberUse::Unknown;
}

void EngineShared::Report(const engines::ScriptErrorInfo& error) {
  if (site) site->OnScriptError(error);
}

void EngineShared::ReleaseHeldObjects() {
  std::unordered_set<com::IDispatch**> slots;
  slots.swap(heldObjects);
  for (com::IDispatch** slot : slots) {
    DeferRelease(*slot);
    *slot = nullptr;
  }
  DrainDeferredReleases();
}

EngineShared* CurrentEngine(JSContext* cx) {
  auto* shared = SharedOf(cx);
  return shared ? shared->get() : nullptr;
}

std::shared_ptr<EngineShared> CurrentEngineShared(JSContext* cx) {
  auto* shared = SharedOf(cx);
  return shared ? *shared : nullptr;
}

JSObject* NewEngineGlobal(JSContext* cx, std::shared_ptr<EngineShared> shared) {
  JS::RealmOptions options;
  // Globals of one thread share a compartment (each still has its own
  // realm): a new compartment and zone per page request costs more than the
  // rest of a small page, and objects then pass between engines unwrapped.
  if (JSObject* anchor = ThreadCompartmentAnchor()) options.creationOptions().setExistingCompartment(anchor);
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) return nullptr;
  JS::SetReservedSlot(global, kEngineSlot, JS::PrivateValue(new std::shared_ptr<EngineShared>(std::move(shared))));
  return global;
}

bool AddGlobalMembersItem(JSContext* cx, JS::HandleObject global, JS::HandleObject item) {
  if (JS::GetClass(global) != &kGlobalClass) return false;
  JS::RootedObject items(cx);
  JS::Value slot = JS::GetReservedSlot(global, kGlobalMembersSlot);
  if (slot.isUndefined()) {
    items = JS::NewArrayObject(cx, 0);
    if (!items) return false;
    JS::SetReservedSlot(global, kGlobalMembersSlot, JS::ObjectValue(*items));
  } else {
    items = &slot.toObject();
  }
  uint32_t count = 0;
  return JS::GetArrayLength(cx, items, &count) && JS_SetElement(cx, items, count, item);
}

ScriptEntry::ScriptEntry(JSContext* cx, EngineShared* engine)
    : engine_(engine), run_(cx, &engine->interrupt), outermost_(engine->runDepth == 0) {
  if (outermost_ && engine_->site) engine_->site->OnEnterScript();
  ++engine_->runDepth;
}

ScriptEntry::~ScriptEntry() {
  --engine_->runDepth;
  if (outermost_ && engine_->site) engine_->site->OnLeaveScript();
}

}  // namespace jscript
