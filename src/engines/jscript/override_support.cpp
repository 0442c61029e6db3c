#include "engines/jscript/override_support.h"

#include <js/CallAndConstruct.h>
#include <js/PropertyAndElement.h>
#include <js/Object.h>
#include <jsapi.h>
#include <jsfriendapi.h>

namespace jscript {
namespace {

constexpr size_t kOriginalSlot = 0;
constexpr size_t kExtraSlot = 1;

}  // namespace

bool OverrideMethods(JSContext* cx, JS::HandleObject holder, const MethodOverride* rows, size_t count) {
  JS::RootedValue original(cx);
  for (size_t i = 0; i < count; ++i) {
    const MethodOverride& row = rows[i];
    if (!JS_GetProperty(cx, holder, row.name, &original)) return false;
    JSFunction* fun = js::NewFunctionWithReserved(cx, row.native, row.length, 0, row.name);
    if (!fun) return false;
    JS::RootedObject object(cx, JS_GetFunctionObject(fun));
    js::SetFunctionNativeReserved(object, kOriginalSlot, original);
    if (!JS_DefineProperty(cx, holder, row.name, object, 0)) return false;
  }
  return true;
}

JS::Value OriginalOf(const JS::CallArgs& args) { return js::GetFunctionNativeReserved(&args.callee(), kOriginalSlot); }

void SetExtraOf(JSObject* function, const JS::Value& value) { js::SetFunctionNativeReserved(function, kExtraSlot, value); }
JS::Value ExtraOf(const JS::CallArgs& args) { return js::GetFunctionNativeReserved(&args.callee(), kExtraSlot); }

bool CallOriginal(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedValue original(cx, OriginalOf(args));
  return JS::Call(cx, args.thisv(), original, JS::HandleValueArray::fromMarkedLocation(args.length(), args.array()),
                  args.rval());
}

bool DefineClassOnGlobal(JSContext* cx, JS::HandleObject global, const char* name, JSNative construct,
                         const JSFunctionSpec* methods) {
  JSFunction* ctor = JS_DefineFunction(cx, global, name, construct, 1, JSFUN_CONSTRUCTOR | JSPROP_RESOLVING);
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (!ctor || !proto || !JS_DefineFunctions(cx, proto, methods)) return false;
  JS::RootedObject ctorObject(cx, JS_GetFunctionObject(ctor));
  return JS_DefineProperty(cx, ctorObject, "prototype", proto, JSPROP_READONLY | JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", ctorObject, 0);
}

JSObject* LibraryPrototype(JSContext* cx, const char* name) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue ctor(cx), proto(cx);
  if (!global || !JS_GetProperty(cx, global, name, &ctor)) return nullptr;
  if (!ctor.isObject()) return JS_NewPlainObject(cx);  // replaced by the script: plain objects
  JS::RootedObject ctorObject(cx, &ctor.toObject());
  if (!JS_GetProperty(cx, ctorObject, "prototype", &proto)) return nullptr;
  return proto.isObject() ? &proto.toObject() : JS_NewPlainObject(cx);
}

JSObject* StandardPrototype(JSContext* cx, JSProtoKey key) {
  JS::RootedObject proto(cx);
  if (!JS_GetClassPrototype(cx, key, &proto)) return nullptr;
  return proto;
}

}  // namespace jscript
