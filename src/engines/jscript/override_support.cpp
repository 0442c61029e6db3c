#include "engines/jscript/override_support.h"

#include <js/CallAndConstruct.h>
#include <js/PropertyAndElement.h>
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

JSObject* StandardPrototype(JSContext* cx, JSProtoKey key) {
  JS::RootedObject proto(cx);
  if (!JS_GetClassPrototype(cx, key, &proto)) return nullptr;
  return proto;
}

}  // namespace jscript
