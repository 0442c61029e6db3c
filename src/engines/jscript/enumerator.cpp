#include "engines/jscript/enumerator.h"

#include <memory>
#include <vector>

#include <js/Array.h>
#include <js/Class.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <jsapi.h>

#include "com/com_ptr.h"
#include "com/safearray.h"
#include "engines/jscript/dispatch_object.h"
#include "engines/jscript/js_thread.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/override_support.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/value_convert.h"
#include "engines/jscript/variant_list_enum.h"
#include "engines/jscript/vbarray.h"

namespace jscript {
namespace {

struct EnumeratorState {
  com::ComPtr<com::IEnumVARIANT> items;
  com::Variant current;
  bool atEnd = true;

  void Fetch() {
    current.Clear();
    com::ULONG fetched = 0;
    atEnd = !items || items->Next(1, current.ptr(), &fetched) != com::S_OK || fetched != 1;
    if (atEnd) current.Clear();
  }
};

constexpr uint32_t kStateSlot = 0;

void FinalizeEnumerator(JS::GCContext*, JSObject* object) {
  JS::Value slot = JS::GetReservedSlot(object, kStateSlot);
  if (slot.isUndefined()) return;
  auto* state = static_cast<EnumeratorState*>(slot.toPrivate());
  DeferCleanup([state] { delete state; });
}

constexpr JSClassOps kEnumeratorOps = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, FinalizeEnumerator, nullptr, nullptr, nullptr};
constexpr JSClass kEnumeratorClass = {"Enumerator", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                      &kEnumeratorOps, nullptr, nullptr, nullptr};

EnumeratorState* ThisState(const JS::CallArgs& args) {
  if (!args.thisv().isObject()) return nullptr;
  JSObject* object = &args.thisv().toObject();
  if (JS::GetClass(object) != &kEnumeratorClass) return nullptr;
  JS::Value slot = JS::GetReservedSlot(object, kStateSlot);
  return slot.isUndefined() ? nullptr : static_cast<EnumeratorState*>(slot.toPrivate());
}

bool AtEnd(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  EnumeratorState* state = ThisState(args);
  if (!state) return ThrowJScriptError(cx, kEnumeratorExpected);
  args.rval().setBoolean(state->atEnd);
  return true;
}

bool Item(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  EnumeratorState* state = ThisState(args);
  if (!state) return ThrowJScriptError(cx, kEnumeratorExpected);
  if (state->atEnd) {
    args.rval().setUndefined();
    return true;
  }
  return VariantToJs(cx, state->current, args.rval());
}

bool MoveFirst(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  EnumeratorState* state = ThisState(args);
  if (!state) return ThrowJScriptError(cx, kEnumeratorExpected);
  if (state->items) state->items->Reset();
  state->Fetch();
  args.rval().setUndefined();
  return true;
}

bool MoveNext(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  EnumeratorState* state = ThisState(args);
  if (!state) return ThrowJScriptError(cx, kEnumeratorExpected);
  if (!state->atEnd) state->Fetch();
  args.rval().setUndefined();
  return true;
}

// The items of a VBArray or a script array, as a snapshot.
bool SnapshotOf(JSContext* cx, JS::HandleObject source, com::ComPtr<com::IEnumVARIANT>* out, bool* handled) {
  *handled = false;
  auto items = std::make_shared<std::vector<com::Variant>>();
  if (com::SAFEARRAY* array = SafeArrayOfVBArray(source)) {
    *handled = true;
    uint64_t count = com::SafeArrayElementCount(array);
    com::VARTYPE vt = com::VT_VARIANT;
    com::SafeArrayGetVartype(array, &vt);
    items->resize(count);
    for (uint64_t i = 0; i < count; ++i) {
      com::VARIANT ref;
      com::VariantInit(&ref);
      ref.vt = static_cast<com::VARTYPE>(com::VT_BYREF | vt);
      ref.byref = static_cast<char*>(array->pvData) + i * array->cbElements;
      com::VariantCopyInd((*items)[i].ptr(), &ref);
    }
  } else {
    bool isArray = false;
    if (!JS::IsArrayObject(cx, source, &isArray)) return false;
    if (!isArray) return true;
    *handled = true;
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, source, &length)) return false;
    items->resize(length);
    for (uint32_t i = 0; i < length; ++i) {
      JS::RootedValue element(cx);
      if (!JS_GetElement(cx, source, i, &element) || !JsToVariant(cx, element, (*items)[i].ptr())) return false;
    }
  }
  *out = com::ComPtr<com::IEnumVARIANT>::Attach(NewVariantListEnum(std::move(items)));
  return true;
}

bool Construct(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto state = std::make_unique<EnumeratorState>();
  if (args.length() > 0 && !args[0].isUndefined()) {
    if (!args[0].isObject()) return ThrowJScriptError(cx, kObjectExpected);
    JS::RootedObject source(cx, &args[0].toObject());
    bool handled = false;
    if (!SnapshotOf(cx, source, &state->items, &handled)) return false;
    if (!handled) {
      com::IDispatch* dispatch = DispatchOfObject(source);
      if (!dispatch) return ThrowJScriptError(cx, kObjectExpected);
      com::DISPPARAMS none{nullptr, nullptr, 0, 0};
      com::Variant result;
      com::EXCEPINFO info{};
      com::HRESULT hr = dispatch->Invoke(com::DISPID_NEWENUM, com::IID_NULL, 0x400,
                                         com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &none, &result, &info, nullptr);
      if (com::FAILED(hr)) return ThrowAutomationFailure(cx, hr, &info);
      if ((result.vt != com::VT_UNKNOWN && result.vt != com::VT_DISPATCH) || !result.punkVal ||
          com::FAILED(result.punkVal->QueryInterface(com::IID_IEnumVARIANT, state->items.outVoid())))
        return ThrowJScriptError(cx, kObjectExpected);
    }
    state->Fetch();
  }
  JS::RootedObject proto(cx, LibraryPrototype(cx, "Enumerator"));
  JS::RootedObject object(cx, proto ? JS_NewObjectWithGivenProto(cx, &kEnumeratorClass, proto) : nullptr);
  if (!object) return false;
  JS::SetReservedSlot(object, kStateSlot, JS::PrivateValue(state.release()));
  args.rval().setObject(*object);
  return true;
}

const JSFunctionSpec kMethods[] = {
    JS_FN("atEnd", AtEnd, 0, 0),         JS_FN("item", Item, 0, 0),
    JS_FN("moveFirst", MoveFirst, 0, 0), JS_FN("moveNext", MoveNext, 0, 0),
    JS_FS_END,
};

}  // namespace

bool DefineEnumerator(JSContext* cx, JS::HandleObject global) {
  return DefineClassOnGlobal(cx, global, "Enumerator", Construct, kMethods);
}

}  // namespace jscript
