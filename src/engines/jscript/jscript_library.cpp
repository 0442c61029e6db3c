#include "engines/jscript/jscript_library.h"

#include <string>

#include <js/Array.h>
#include <js/Date.h>
#include <js/Id.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <js/String.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "com/class_registry.h"
#include "com/com_ptr.h"
#include "engines/jscript/builtin_overrides.h"
#include "engines/jscript/dispatch_object.h"
#include "engines/jscript/engine_state.h"
#include "engines/jscript/enumerator.h"
#include "engines/jscript/js_strings.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/source_prepass.h"
#include "engines/jscript/syntax_rewrite.h"
#include "engines/jscript/vbarray.h"

namespace jscript {
namespace {

bool CreateByName(JSContext* cx, std::u16string_view name, JS::MutableHandleValue out) {
  com::ComPtr<com::IDispatch> object;
  com::HRESULT hr = com::CreateObjectByName(name, com::IID_IDispatch, object.outVoid());
  if (com::FAILED(hr) || !object) {
    int code = kCantCreateObject;
    if (hr != com::REGDB_E_CLASSNOTREG && hr != com::CO_E_CLASSSTRING && com::FAILED(hr) &&
        !MapAutomationStatus(hr, &code))
      return ThrowScriptError(cx, hr, ErrorText(kCantCreateObject));
    return ThrowJScriptError(cx, code);
  }
  JSObject* proxy = NewDispatchObject(cx, object.get());
  if (!proxy) return false;
  out.setObject(*proxy);
  return true;
}

bool ActiveXObject(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::u16string name;
  if (args.length() < 1 || !ValueToU16String(cx, args[0], &name)) {
    return JS_IsExceptionPending(cx) ? false : ThrowJScriptError(cx, kArgumentNotOptional);
  }
  return CreateByName(cx, name, args.rval());
}

// GetObject("", "ProgID") or GetObject(, "ProgID") creates; there are no
// file monikers here, so a path names nothing that can be opened.
bool GetObject(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::u16string path, progId;
  if (args.length() > 0 && !args[0].isUndefined() && !ValueToU16String(cx, args[0], &path)) return false;
  if (args.length() > 1 && !args[1].isUndefined() && !ValueToU16String(cx, args[1], &progId)) return false;
  if (!path.empty() || progId.empty()) return ThrowJScriptError(cx, kCantCreateObject);
  return CreateByName(cx, progId, args.rval());
}

bool ScriptEngine(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSString* name = JS_NewStringCopyZ(cx, "JScript");
  if (!name) return false;
  args.rval().setString(name);
  return true;
}

bool MajorVersion(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setInt32(kEngineMajorVersion);
  return true;
}
bool MinorVersion(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setInt32(kEngineMinorVersion);
  return true;
}
bool BuildVersion(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setInt32(kEngineBuildVersion);
  return true;
}

// The same moment as a date the automation layer stores as VT_DATE.
bool GetVarDate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool isDate = false;
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  if (!self || !JS::ObjectIsDate(cx, self, &isDate) || !isDate)
    return JS_IsExceptionPending(cx) ? false : ThrowJScriptError(cx, kDateExpected);
  double ms = 0;
  if (!js::DateGetMsecSinceEpoch(cx, self, &ms)) return false;
  JSObject* copy = JS::NewDateObject(cx, JS::TimeClip(ms));
  if (!copy) return false;
  args.rval().setObject(*copy);
  return true;
}

// The target of `name(args) = value` statements (source_prepass.h).
bool PutHelper(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 3 || !args[0].isObject() || !args[1].isObject()) return ThrowJScriptError(cx, kIllegalAssignment);
  JS::RootedObject target(cx, &args[0].toObject());
  JS::RootedObject list(cx, &args[1].toObject());
  args.rval().set(args[2]);
  return PutWithArgs(cx, target, list, args[2]);
}

// __jscriptCall("Name"): see source_prepass.h.
bool CallHelper(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(args.get(0));
  EngineShared* engine = CurrentEngine(cx);
  if (!engine || !args.get(0).isString()) return true;
  return CopyJsString(cx, args[0].toString(), &engine->nextCall);
}

// CollectGarbage(): scripts call it after dropping large structures.
bool CollectGarbage(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS_GC(cx);
  args.rval().setUndefined();
  return true;
}

// Text given to eval or Function, through the passes the engine's own
// texts go through (syntax_rewrite.h); other values are left as they are.
bool PrepassText(JSContext* cx, JS::MutableHandleValue value) {
  EngineShared* engine = CurrentEngine(cx);
  if (!value.isString() || !engine || !engine->conditional) return true;
  std::u16string code, text;
  if (!CopyJsString(cx, value.toString(), &code)) return false;
  PrepassError error;
  if (!engine->conditional->Apply(code, &text, &error)) return ThrowJScriptError(cx, error.code);
  if (std::u16string rewritten; RewriteCallAssignments(text, &rewritten)) text = std::move(rewritten);
  ScanMemberUses(text, &engine->members);
  RewrittenSource out;
  if (!RewriteJScriptSyntax(text, engine->members, &out, &error, false)) return ThrowJScriptError(cx, error.code);
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (!global || !InstallOverrideGroups(cx, global, out.overrideGroups, &engine->overrideGroups)) return false;
  JSString* result = NewJsString(cx, out.text);
  if (!result) return false;
  value.setString(result);
  return true;
}

// __jscriptPrepass(text), around what eval is given.
bool PrepassHelper(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(args.get(0));
  return PrepassText(cx, args.rval());
}

// __jscriptPrepassArgs(a, ..., body): the arguments of Function as an array,
// the body (the last) through the passes.
bool PrepassArgsHelper(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValueVector list(cx);
  if (!list.append(args.array(), args.length())) return false;
  if (!list.empty() && !PrepassText(cx, list[list.length() - 1])) return false;
  JSObject* array = JS::NewArrayObject(cx, list);
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

// __jscriptForIn(value): for...in over a string value enumerates nothing.
bool ForInHelper(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.get(0).isString()) args.rval().setNull();
  else args.rval().set(args.get(0));
  return true;
}

struct LazyFunction {
  const char* name;
  JSNative native;
  unsigned length;
};

constexpr LazyFunction kLazyFunctions[] = {
    {"CollectGarbage", CollectGarbage, 0},
    {"__jscriptCall", CallHelper, 1},
    {kCaughtErrorHelperName, NormalizeCaughtError, 1},
    {"__jscriptPrepass", PrepassHelper, 1},
    {"__jscriptPrepassArgs", PrepassArgsHelper, 1},
    {"__jscriptForIn", ForInHelper, 1},
};

const JSFunctionSpec kGlobalFunctions[] = {
    JS_FN("GetObject", GetObject, 2, 0),
    JS_FN("ScriptEngine", ScriptEngine, 0, 0),
    JS_FN("ScriptEngineMajorVersion", MajorVersion, 0, 0),
    JS_FN("ScriptEngineMinorVersion", MinorVersion, 0, 0),
    JS_FN("ScriptEngineBuildVersion", BuildVersion, 0, 0),
    JS_FS_END,
};

bool DefineGetVarDate(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue ctor(cx), proto(cx);
  if (!JS_GetProperty(cx, global, "Date", &ctor) || !ctor.isObject()) return false;
  JS::RootedObject ctorObject(cx, &ctor.toObject());
  if (!JS_GetProperty(cx, ctorObject, "prototype", &proto) || !proto.isObject()) return false;
  JS::RootedObject protoObject(cx, &proto.toObject());
  return JS_DefineFunction(cx, protoObject, "getVarDate", GetVarDate, 0, 0) != nullptr;
}

}  // namespace

bool IsLazyLibraryGlobal(jsid id) {
  if (!id.isAtom()) return false;
  JSLinearString* name = id.toLinearString();
  if (JS_LinearStringEqualsAscii(name, "RegExpError") || JS_LinearStringEqualsAscii(name, "Enumerator") ||
      JS_LinearStringEqualsAscii(name, "VBArray"))
    return true;
  for (const auto& function : kLazyFunctions)
    if (JS_LinearStringEqualsAscii(name, function.name)) return true;
  return false;
}

bool ResolveLibraryGlobal(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved) {
  if (!IsLazyLibraryGlobal(id)) return true;
  JSLinearString* name = id.toLinearString();
  if (JS_LinearStringEqualsAscii(name, "RegExpError")) {
    *resolved = true;
    return DefineRegExpError(cx, global);
  }
  if (JS_LinearStringEqualsAscii(name, "Enumerator")) {
    *resolved = true;
    return DefineEnumerator(cx, global);
  }
  if (JS_LinearStringEqualsAscii(name, "VBArray")) {
    *resolved = true;
    return DefineVBArray(cx, global);
  }
  for (const auto& function : kLazyFunctions)
    if (JS_LinearStringEqualsAscii(name, function.name)) {
      *resolved = true;
      return JS_DefineFunction(cx, global, function.name, function.native, function.length, JSPROP_RESOLVING) != nullptr;
    }
  return true;
}

bool DefineJScriptLibrary(JSContext* cx, JS::HandleObject global) {
  return JS_DefineFunctions(cx, global, kGlobalFunctions) &&
         JS_DefineFunction(cx, global, "ActiveXObject", ActiveXObject, 1, JSFUN_CONSTRUCTOR) &&
         JS_DefineFunction(cx, global, "__jscriptPut", PutHelper, 3, 0) &&
         DefineGetVarDate(cx, global) &&
         InstallErrorMembers(cx, global);
}

}  // namespace jscript
