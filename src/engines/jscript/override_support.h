// Replacing a built-in method with a native one that keeps the original at
// hand: the replacement is a function with a reserved slot holding the
// function it replaced, so that it can defer to it for the cases where the
// language's behaviour already is JScript's.
#pragma once

#include <js/CallArgs.h>
#include <js/PropertySpec.h>
#include <js/TypeDecls.h>

namespace jscript {

struct MethodOverride {
  const char* name;
  JSNative native;
  unsigned length;  // the function's length as JScript gives it
};

// Replaces holder[name] for every row (non-enumerable, as built-ins are).
bool OverrideMethods(JSContext* cx, JS::HandleObject holder, const MethodOverride* rows, size_t count);

// The function a replacement stands in for (undefined for new functions).
JS::Value OriginalOf(const JS::CallArgs& args);

// A second value a replacement keeps (slot 1), such as another original
// it runs on its own.
void SetExtraOf(JSObject* function, const JS::Value& value);
JS::Value ExtraOf(const JS::CallArgs& args);

// Calls the original with the call's own this and arguments.
bool CallOriginal(JSContext* cx, const JS::CallArgs& args);

// The prototype of a standard class of the current global (created if the
// class was not used yet); null with an exception pending on failure.
JSObject* StandardPrototype(JSContext* cx, JSProtoKey key);

// A constructor on the global with a prototype holding methods (the
// library's own classes: Enumerator, VBArray), defined while the global
// resolves the name.
bool DefineClassOnGlobal(JSContext* cx, JS::HandleObject global, const char* name, JSNative construct,
                         const JSFunctionSpec* methods);
// The prototype of such a class of the current global; null with an
// exception pending on failure.
JSObject* LibraryPrototype(JSContext* cx, const char* name);

}  // namespace jscript
