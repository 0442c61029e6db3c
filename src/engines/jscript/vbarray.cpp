#include "engines/jscript/vbarray.h"

#include <vector>

#include <js/Array.h>
#include <js/Class.h>
#include <js/Conversions.h>
#include <js/MemoryFunctions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <jsapi.h>

#include "engines/jscript/js_thread.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/override_support.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/value_convert.h"

namespace jscript {
namespace {

constexpr uint32_t kArraySlot = 0;

size_t ArrayBytes(com::SAFEARRAY* array) {
  return static_cast<size_t>(com::SafeArrayElementCount(array)) * array->cbElements + sizeof(com::SAFEARRAY);
}

void FinalizeVBArray(JS::GCContext*, JSObject* object) {
  JS::Value slot = JS::GetReservedSlot(object, kArraySlot);
  if (slot.isUndefined()) return;
  auto* array = static_cast<com::SAFEARRAY*>(slot.toPrivate());
  JS::RemoveAssociatedMemory(object, ArrayBytes(array), JS::MemoryUse::Embedding2);
  // Destroying may release objects held in the elements: not inside the collector.
  DeferCleanup([array] { com::SafeArrayDestroy(array); });
}

constexpr JSClassOps kVBArrayOps = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, FinalizeVBArray, nullptr, nullptr, nullptr};
constexpr JSClass kVBArrayClass = {"VBArray", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                   &kVBArrayOps, nullptr, nullptr, nullptr};

com::SAFEARRAY* ThisArray(JSContext* cx, const JS::CallArgs& args) {
  if (!args.thisv().isObject()) return nullptr;
  return SafeArrayOfVBArray(&args.thisv().toObject());
}

// The element at a storage position as a VARIANT that refers to it.
com::VARIANT ElementRef(com::SAFEARRAY* array, void* element) {
  com::VARIANT ref;
  com::VariantInit(&ref);
  com::VARTYPE vt = com::VT_VARIANT;
  com::SafeArrayGetVartype(array, &vt);
  ref.vt = static_cast<com::VARTYPE>(com::VT_BYREF | vt);
  ref.byref = element;
  return ref;
}

bool ElementToJs(JSContext* cx, com::SAFEARRAY* array, void* element, JS::MutableHandleValue out) {
  com::VARIANT ref = ElementRef(array, element);
  return VariantToJs(cx, ref, out);
}

bool Dimension(JSContext* cx, const JS::CallArgs& args, com::SAFEARRAY* array, uint32_t* dim) {
  *dim = 1;
  if (args.length() > 0 && !args[0].isUndefined()) {
    double d = 0;
    if (!JS::ToNumber(cx, args[0], &d)) return false;
    *dim = static_cast<uint32_t>(d);
  }
  if (*dim < 1 || *dim > com::SafeArrayGetDim(array)) return ThrowJScriptError(cx, kSubscriptOutOfRange);
  return true;
}

bool Dimensions(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  com::SAFEARRAY* array = ThisArray(cx, args);
  if (!array) return ThrowJScriptError(cx, kVBArrayExpected);
  args.rval().setInt32(static_cast<int32_t>(com::SafeArrayGetDim(array)));
  return true;
}

bool Bound(JSContext* cx, unsigned argc, JS::Value* vp, bool upper) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  com::SAFEARRAY* array = ThisArray(cx, args);
  if (!array) return ThrowJScriptError(cx, kVBArrayExpected);
  uint32_t dim = 0;
  if (!Dimension(cx, args, array, &dim)) return false;
  int32_t bound = 0;
  if (upper)
    com::SafeArrayGetUBound(array, dim, &bound);
  else
    com::SafeArrayGetLBound(array, dim, &bound);
  args.rval().setInt32(bound);
  return true;
}

bool LBound(JSContext* cx, unsigned argc, JS::Value* vp) { return Bound(cx, argc, vp, false); }
bool UBound(JSContext* cx, unsigned argc, JS::Value* vp) { return Bound(cx, argc, vp, true); }

bool GetItem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  com::SAFEARRAY* array = ThisArray(cx, args);
  if (!array) return ThrowJScriptError(cx, kVBArrayExpected);
  uint32_t dims = com::SafeArrayGetDim(array);
  if (args.length() != dims) return ThrowJScriptError(cx, kWrongArguments);
  std::vector<int32_t> indices(dims);
  for (uint32_t i = 0; i < dims; ++i)
    if (!JS::ToInt32(cx, args[i], &indices[i])) return false;
  void* element = nullptr;
  if (com::FAILED(com::SafeArrayPtrOfIndex(array, indices.data(), &element)))
    return ThrowJScriptError(cx, kSubscriptOutOfRange);
  return ElementToJs(cx, array, element, args.rval());
}

bool ToArray(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  com::SAFEARRAY* array = ThisArray(cx, args);
  if (!array) return ThrowJScriptError(cx, kVBArrayExpected);
  uint64_t count = com::SafeArrayElementCount(array);
  if (count > UINT32_MAX) return ThrowJScriptError(cx, kOutOfMemory);
  JS::RootedObject result(cx, JS::NewArrayObject(cx, static_cast<size_t>(count)));
  if (!result) return false;
  auto* data = static_cast<char*>(array->pvData);
  for (uint64_t i = 0; i < count; ++i) {
    JS::RootedValue element(cx);
    // Storage order: the first index varies fastest, one dimension after another.
    if (!ElementToJs(cx, array, data + i * array->cbElements, &element) ||
        !JS_SetElement(cx, result, static_cast<uint32_t>(i), element))
      return false;
  }
  args.rval().setObject(*result);
  return true;
}

bool Construct(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  com::SAFEARRAY* source = args.length() > 0 && args[0].isObject() ? SafeArrayOfVBArray(&args[0].toObject()) : nullptr;
  if (!source) return ThrowJScriptError(cx, kVBArrayExpected);
  JSObject* object = NewVBArray(cx, source);
  if (!object) return false;
  args.rval().setObject(*object);
  return true;
}

const JSFunctionSpec kMethods[] = {
    JS_FN("dimensions", Dimensions, 0, 0), JS_FN("getItem", GetItem, 1, 0), JS_FN("lbound", LBound, 0, 0),
    JS_FN("ubound", UBound, 0, 0),         JS_FN("toArray", ToArray, 0, 0), JS_FS_END,
};

}  // namespace

JSObject* NewVBArray(JSContext* cx, com::SAFEARRAY* array) {
  com::SAFEARRAY* copy = nullptr;
  if (com::FAILED(com::SafeArrayCopy(array, &copy))) {
    ThrowJScriptError(cx, kOutOfMemory);
    return nullptr;
  }
  JS::RootedObject proto(cx, LibraryPrototype(cx, "VBArray"));
  JS::RootedObject object(cx, proto ? JS_NewObjectWithGivenProto(cx, &kVBArrayClass, proto) : nullptr);
  if (!object) {
    com::SafeArrayDestroy(copy);
    if (object) JS::SetReservedSlot(object, kArraySlot, JS::UndefinedValue());
    return nullptr;
  }
  JS::SetReservedSlot(object, kArraySlot, JS::PrivateValue(copy));
  JS::AddAssociatedMemory(object, ArrayBytes(copy), JS::MemoryUse::Embedding2);
  return object;
}

com::SAFEARRAY* SafeArrayOfVBArray(JSObject* object) {
  if (JS::GetClass(object) != &kVBArrayClass) return nullptr;
  JS::Value slot = JS::GetReservedSlot(object, kArraySlot);
  return slot.isUndefined() ? nullptr : static_cast<com::SAFEARRAY*>(slot.toPrivate());
}

bool DefineVBArray(JSContext* cx, JS::HandleObject global) {
  return DefineClassOnGlobal(cx, global, "VBArray", Construct, kMethods);
}

}  // namespace jscript
