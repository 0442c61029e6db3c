/*
 * Presents automation (IDispatch) objects to SpiderMonkey script as proxies whose every property
 * use goes by name to the object. NewDispatchObject reuses one proxy per object identity through
 * the engine's weak cache; otherwise NewUncachedDispatchObject pairs a fresh proxy with a
 * DispatchHolder kept in its private slot. The handler's get looks a name up once per holder, then
 * either reads the member or hands out a cached method function that records the proxy and DISPID
 * in its reserved slots for CallMethod. Assignments go through set or, when they carry arguments,
 * PutWithArgs. Finalize undoes the registration made at creation and defers the Release to
 * DrainDeferredReleases, which runs at the start of every Invoke.
 */
#include "engines/jscript/dispatch_object.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <js/Conversions.h>
#include <js/Array.h>
#include <js/MemoryFunctions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/TracingAPI.h>
#include <js/String.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "com/variant_convert.h"
#include "engines/jscript/engine_state.h"
#include "engines/jscript/js_strings.h"
#include "engines/jscript/js_thread.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/value_convert.h"

namespace jscript {
namespace {

// Owned by one proxy through its private slot: created in NewUncachedDispatchObject and deleted
// only in finalize. The engine's heldObjects set holds the address of the dispatch field from
// creation until finalize.
struct DispatchHolder {
  com::IDispatch* dispatch;  // one reference; null once the engine closed
  std::shared_ptr<EngineShared> engine;  // null outside any engine
  // Name to DISPID cache that also keeps misses as DISPID_UNKNOWN, so probing an absent name asks
  // GetIDsOfNames only once per object.
  std::unordered_map<std::u16string, com::DISPID> ids;
  // Method functions already handed out, one per member: a loop calling a
  // method must not allocate a function per call. Traced by the handler.
  std::unordered_map<com::DISPID, JS::Heap<JSObject*>> methods;
};

// What an automation object costs outside the JS heap, as the collector is
// told: without it a loop creating objects would not trigger collections
// until the process ran out of memory.
constexpr size_t kForeignObjectCost = 1024;

// Reserved slots of the method functions handed out for members.
constexpr size_t kMethodOwnerSlot = 0;
// Method functions use both slots; the valueOf/toString functions fill only the owner slot.
constexpr size_t kMethodIdSlot = 1;

// Gives null both for a proxy without a holder and for one whose engine closed (dispatch null), so
// every script-facing path treats a closed object like a missing one.
DispatchHolder* HolderOf(JSObject* proxy) {
  JS::Value priv = js::GetProxyPrivate(proxy);
  if (priv.isUndefined()) return nullptr;
  auto* holder = static_cast<DispatchHolder*>(priv.toPrivate());
  return holder->dispatch ? holder : nullptr;
}

// Unlike HolderOf, still returns the holder after dispatch was cleared, so trace and finalize can
// reach the methods map and free the holder.
DispatchHolder* HolderForFinalize(JSObject* proxy) {
  JS::Value priv = js::GetProxyPrivate(proxy);
  return priv.isUndefined() ? nullptr : static_cast<DispatchHolder*>(priv.toPrivate());
}

// Returns false for unknown names; a failing GetIDsOfNames is stored as a miss rather than
// reported.
bool LookUp(DispatchHolder* holder, const std::u16string& name, com::DISPID* id) {
  auto found = holder->ids.find(name);
  if (found == holder->ids.end()) {
    com::LPCOLESTR names[] = {name.c_str()};
    com::DISPID dispid = com::DISPID_UNKNOWN;
    if (com::FAILED(holder->dispatch->GetIDsOfNames(com::IID_NULL, names, 1, com::LOCALE_USER_DEFAULT, &dispid)))
      dispid = com::DISPID_UNKNOWN;
    found = holder->ids.emplace(name, dispid).first;
  }
  *id = found->second;
  return *id != com::DISPID_UNKNOWN;
}

// reversedArgs must already be in DISPPARAMS order, last argument first; ConvertArgs and
// PutWithArgs build it that way.
com::HRESULT Invoke(JSContext* cx, com::IDispatch* dispatch, com::DISPID id, uint16_t flags,
                    std::vector<com::Variant>& reversedArgs, com::DISPID* named, uint32_t namedCount,
                    com::Variant* result, com::EXCEPINFO* info) {
  // Objects whose script objects the collector took are released here, at
  // a point outside the collector, so a long-running script does not keep
  // them all until it ends.
  DrainDeferredReleases();
  com::DISPPARAMS params{reversedArgs.data(), named, static_cast<uint32_t>(reversedArgs.size()), namedCount};
  // Receives the position of a bad argument, which is not used further.
  uint32_t argError = 0;
  *info = com::EXCEPINFO{};
  // The object may call back into script; keep it alive meanwhile.
  com::ComPtr<com::IDispatch> keep(dispatch);
  return dispatch->Invoke(id, com::IID_NULL, com::LOCALE_USER_DEFAULT, flags, &params, result, info, &argError);
}

// Example: f(a, b, c) yields reversed = [c, b, a]. On a failed conversion it returns false with
// the exception pending; variants already converted are freed with the vector.
bool ConvertArgs(JSContext* cx, const JS::CallArgs& args, std::vector<com::Variant>* reversed) {
  reversed->resize(args.length());
  for (unsigned i = 0; i < args.length(); ++i)
    if (!JsToVariant(cx, args[i], (*reversed)[args.length() - 1 - i].ptr())) return false;
  return true;
}

// Reads a member with no arguments. *needsArgs tells a member that must be
// called with arguments apart from a real failure.
bool ReadMember(JSContext* cx, com::IDispatch* dispatch, com::DISPID id, JS::MutableHandleValue vp, bool* needsArgs) {
  std::vector<com::Variant> none;
  com::Variant result;
  com::EXCEPINFO info;
  com::HRESULT hr = Invoke(cx, dispatch, id, com::DISPATCH_PROPERTYGET, none, nullptr, 0, &result, &info);
  // A member that needs arguments, or that refuses to be read, is a method.
  *needsArgs = hr == com::DISP_E_BADPARAMCOUNT || hr == com::DISP_E_PARAMNOTOPTIONAL || hr == com::DISP_E_MEMBERNOTFOUND;
  // The exception info is cleared so its strings are freed; returning false with no pending
  // exception tells get to hand out a method instead.
  if (*needsArgs) {
    com::ClearExcepInfo(&info);
    return false;
  }
  if (com::FAILED(hr)) return ThrowAutomationFailure(cx, hr, &info);
  return VariantToJs(cx, result, vp);
}

// The owner and DISPID come from the reserved slots NewMethod filled; a closed engine makes the
// call throw kObjectExpected.
bool CallMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* callee = &args.callee();
  JS::RootedObject owner(cx, &js::GetFunctionNativeReserved(callee, kMethodOwnerSlot).toObject());
  com::DISPID id = js::GetFunctionNativeReserved(callee, kMethodIdSlot).toInt32();
  DispatchHolder* holder = HolderOf(owner);
  if (!holder) return ThrowJScriptError(cx, kObjectExpected);
  // A reference of its own for the whole call, taken before argument conversion, independent of
  // what happens to the holder's pointer.
  com::ComPtr<com::IDispatch> dispatch(holder->dispatch);
  std::vector<com::Variant> reversed;
  if (!ConvertArgs(cx, args, &reversed)) return false;
  com::Variant value;
  com::EXCEPINFO info;
  com::HRESULT hr =
      Invoke(cx, dispatch.get(), id, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, reversed, nullptr, 0, &value, &info);
  if (hr == com::DISP_E_BADPARAMCOUNT && !reversed.empty()) {
    // obj.Items(2) where Items is a property without parameters: the
    // arguments go to the default member of the object it returns.
    com::ClearExcepInfo(&info);
    std::vector<com::Variant> none;
    com::Variant container;
    hr = Invoke(cx, dispatch.get(), id, com::DISPATCH_PROPERTYGET, none, nullptr, 0, &container, &info);
    // Only a non-null object result can take the arguments; its default member (DISPID_VALUE)
    // receives them unchanged.
    if (com::SUCCEEDED(hr) && container.vt == com::VT_DISPATCH && container.pdispVal) {
      value.Clear();
      hr = Invoke(cx, container.pdispVal, com::DISPID_VALUE, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, reversed,
                  nullptr, 0, &value, &info);
    } else if (com::SUCCEEDED(hr)) {
      // The property read worked but gave no object, so the original parameter count error is
      // reported instead of the read's success.
      hr = com::DISP_E_BADPARAMCOUNT;
    }
  }
  if (com::FAILED(hr)) return ThrowAutomationFailure(cx, hr, &info);
  return VariantToJs(cx, value, args.rval());
}

// One function per DISPID while the owner is open, so a repeated obj.Method(...) reuses the same
// function object; a closed owner gets a fresh, uncached one that will throw when called.
JSObject* NewMethod(JSContext* cx, JS::HandleObject owner, com::DISPID id, JS::HandleId name) {
  DispatchHolder* holder = HolderOf(owner);
  if (holder) {
    auto found = holder->methods.find(id);
    if (found != holder->methods.end()) return found->second;
  }
  JSFunction* fun = js::NewFunctionByIdWithReserved(cx, CallMethod, 0, 0, name);
  if (!fun) return nullptr;
  JSObject* object = JS_GetFunctionObject(fun);
  js::SetFunctionNativeReserved(object, kMethodOwnerSlot, JS::ObjectValue(*owner));
  js::SetFunctionNativeReserved(object, kMethodIdSlot, JS::Int32Value(id));
  // Kept alive by the handler's trace as long as the proxy lives; the function's owner slot points
  // back at the proxy.
  if (holder) holder->methods[id] = object;
  return object;
}

// valueOf / toString for objects that do not name them: the default value.
bool DefaultValueOf(JSContext* cx, unsigned argc, JS::Value* vp, bool asString) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject owner(cx, &js::GetFunctionNativeReserved(&args.callee(), kMethodOwnerSlot).toObject());
  DispatchHolder* holder = HolderOf(owner);
  if (holder) {
    std::vector<com::Variant> none;
    com::Variant result;
    com::EXCEPINFO info;
    com::HRESULT hr =
        Invoke(cx, holder->dispatch, com::DISPID_VALUE, com::DISPATCH_PROPERTYGET, none, nullptr, 0, &result, &info);
    if (com::SUCCEEDED(hr)) {
      if (!VariantToJs(cx, result, args.rval())) return false;
      if (!args.rval().isObject()) {
        if (asString) {
          JSString* text = JS::ToString(cx, args.rval());
          if (!text) return false;
          args.rval().setString(text);
        }
        return true;
      }
    } else {
      // A failing default member is not an error here; only the fallback below is used.
      com::ClearExcepInfo(&info);
    }
  }
  if (!asString) {
    args.rval().setObject(*owner);
    return true;
  }
  JSString* text = JS_NewStringCopyZ(cx, "[object]");
  if (!text) return false;
  args.rval().setString(text);
  return true;
}

bool ValueOfNative(JSContext* cx, unsigned argc, JS::Value* vp) { return DefaultValueOf(cx, argc, vp, false); }
bool ToStringNative(JSContext* cx, unsigned argc, JS::Value* vp) { return DefaultValueOf(cx, argc, vp, true); }

// Not cached: each read of an undefined valueOf or toString makes a new function.
JSObject* NewDefaultValueFunction(JSContext* cx, JS::HandleObject owner, bool asString) {
  JSFunction* fun = js::NewFunctionWithReserved(cx, asString ? ToStringNative : ValueOfNative, 0, 0,
                                                asString ? "toString" : "valueOf");
  if (!fun) return nullptr;
  JSObject* object = JS_GetFunctionObject(fun);
  js::SetFunctionNativeReserved(object, kMethodOwnerSlot, JS::ObjectValue(*owner));
  return object;
}

// No property exists on the proxy itself: descriptors, keys and the prototype are all empty, so
// every use by name reaches has, get or set.
class DispatchProxyHandler : public js::BaseProxyHandler {
 public:
  static const char kFamily;
  // hasPrototype = false: every get and set reaches this handler.
  constexpr DispatchProxyHandler() : js::BaseProxyHandler(&kFamily, false) {}

  bool getOwnPropertyDescriptor(JSContext*, JS::HandleObject, JS::HandleId,
                                JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc) const override {
    // No descriptor is ever reported, so Object.keys, getOwnPropertyNames and similar see nothing.
    desc.set(mozilla::Nothing());
    return true;
  }
  bool defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult& result) const override {
    // Accessor definitions, or ones with no value, succeed without doing anything; data
    // definitions become plain assignments through set.
    if (!desc.hasValue()) return result.succeed();
    JS::RootedValue value(cx, desc.value());
    JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
    return set(cx, proxy, id, value, receiver, result);
  }
  bool ownPropertyKeys(JSContext*, JS::HandleObject, JS::MutableHandleIdVector) const override { return true; }
  // Deleting always succeeds and removes nothing.
  bool delete_(JSContext*, JS::HandleObject, JS::HandleId, JS::ObjectOpResult& result) const override {
    return result.succeed();
  }
  bool getPrototypeIfOrdinary(JSContext*, JS::HandleObject, bool* isOrdinary,
                              JS::MutableHandleObject proto) const override {
    *isOrdinary = true;
    // A null prototype means no inherited Object.prototype methods, which is why get makes valueOf
    // and toString itself.
    proto.set(nullptr);
    return true;
  }
  bool preventExtensions(JSContext*, JS::HandleObject, JS::ObjectOpResult& result) const override {
    // Extensions cannot be prevented, matching isExtensible always reporting true.
    return result.failCantPreventExtensions();
  }
  bool isExtensible(JSContext*, JS::HandleObject, bool* extensible) const override {
    *extensible = true;
    return true;
  }

  bool has(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* found) const override {
    *found = false;
    DispatchHolder* holder = HolderOf(proxy);
    std::u16string name;
    // Symbols and closed objects are never found.
    if (!holder || id.isSymbol()) return true;
    if (!IdToU16String(cx, id, &name)) return false;
    com::DISPID dispid;
    *found = LookUp(holder, name, &dispid);
    return true;
  }
  bool hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, bool* found) const override {
    return has(cx, proxy, id, found);
  }

  bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue, JS::HandleId id,
           JS::MutableHandleValue vp) const override {
    vp.setUndefined();
    DispatchHolder* holder = HolderOf(proxy);
    if (!holder || id.isSymbol()) return true;
    std::u16string name;
    if (!IdToU16String(cx, id, &name)) return false;
    com::DISPID dispid;
    if (!LookUp(holder, name, &dispid)) {
      // Made only when the object has no member of that name, so its own valueOf or toString takes
      // precedence.
      if (name == u"valueOf" || name == u"toString") {
        JSObject* fun = NewDefaultValueFunction(cx, proxy, name == u"toString");
        if (!fun) return false;
        vp.setObject(*fun);
        return true;
      }
      // Names that the language itself probes for stay quietly absent.
      if (name == u"toJSON" || name == u"then" || name == u"constructor") return true;
      // Every other unknown name throws, unlike ordinary objects, which give undefined.
      return ThrowJScriptError(cx, kNoSuchMember);
    }
    EngineShared* engine = CurrentEngine(cx);
    MemberUse use = MemberUse::Unknown;
    // nextCall names the member the engine is about to call; it is consumed by this one get and
    // cleared whether or not it matched the name.
    if (engine && !engine->nextCall.empty()) {
      // This use is a call whatever other uses of the name are.
      use = engine->nextCall == name ? MemberUse::CalledOnly : engine->members.Classify(name);
      engine->nextCall.clear();
    } else if (engine) {
      use = engine->members.Classify(name);
    }
    // A member used only as a call is never read as a property, so its code runs just once, as the
    // call; otherwise the read is tried first and a member that needs arguments falls back to a
    // method function.
    if (use != MemberUse::CalledOnly) {
      bool needsArgs = false;
      if (ReadMember(cx, holder->dispatch, dispid, vp, &needsArgs)) return true;
      // A real failure: ReadMember already threw.
      if (!needsArgs) return false;
    }
    JSObject* method = NewMethod(cx, proxy, dispid, id);
    if (!method) return false;
    vp.setObject(*method);
    return true;
  }

  bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue value, JS::HandleValue,
           JS::ObjectOpResult& result) const override {
    DispatchHolder* holder = HolderOf(proxy);
    // Assigning a symbol key, or to a closed object, succeeds silently.
    if (!holder || id.isSymbol()) return result.succeed();
    std::u16string name;
    if (!IdToU16String(cx, id, &name)) return false;
    com::DISPID dispid;
    if (!LookUp(holder, name, &dispid)) return ThrowJScriptError(cx, kNoSuchMember);
    // A put carries its value as the single argument named DISPID_PROPERTYPUT, as IDispatch
    // requires.
    std::vector<com::Variant> args(1);
    if (!JsToVariant(cx, value, args[0].ptr())) return false;
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::Variant ignored;
    com::EXCEPINFO info;
    com::HRESULT hr;
    if (args[0].vt == com::VT_DISPATCH) {
      // An object is stored as itself; objects without a by-reference
      // setter get their value assignment instead.
      hr = Invoke(cx, holder->dispatch, dispid, com::DISPATCH_PROPERTYPUTREF, args, &named, 1, &ignored, &info);
      if (hr == com::DISP_E_MEMBERNOTFOUND) {
        com::ClearExcepInfo(&info);
        hr = Invoke(cx, holder->dispatch, dispid, com::DISPATCH_PROPERTYPUT, args, &named, 1, &ignored, &info);
      }
    } else {
      hr = Invoke(cx, holder->dispatch, dispid, com::DISPATCH_PROPERTYPUT, args, &named, 1, &ignored, &info);
    }
    if (com::FAILED(hr)) return ThrowAutomationFailure(cx, hr, &info);
    return result.succeed();
  }

  // Callable so obj(args) reaches the default member through call; not a constructor, so new on
  // the proxy fails.
  bool isCallable(JSObject*) const override { return true; }
  bool isConstructor(JSObject*) const override { return false; }
  bool call(JSContext* cx, JS::HandleObject proxy, const JS::CallArgs& args) const override {
    DispatchHolder* holder = HolderOf(proxy);
    if (!holder) return ThrowJScriptError(cx, kObjectExpected);
    return InvokeWithArgs(cx, holder->dispatch, com::DISPID_VALUE, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET,
                          args, args.rval());
  }

  // for...in over a collection: its items, through _NewEnum.
  bool enumerate(JSContext* cx, JS::HandleObject proxy, JS::MutableHandleIdVector props) const override {
    DispatchHolder* holder = HolderOf(proxy);
    if (!holder) return true;
    std::vector<com::Variant> none;
    com::Variant result;
    com::EXCEPINFO info;
    com::HRESULT hr = Invoke(cx, holder->dispatch, com::DISPID_NEWENUM,
                             com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, none, nullptr, 0, &result, &info);
    // Info is cleared on every outcome: any failure here just means nothing to enumerate.
    com::ClearExcepInfo(&info);
    if (com::FAILED(hr) || (result.vt != com::VT_UNKNOWN && result.vt != com::VT_DISPATCH) || !result.punkVal)
      return true;  // not a collection: nothing to enumerate
    com::ComPtr<com::IEnumVARIANT> items;
    if (com::FAILED(result.punkVal->QueryInterface(com::IID_IEnumVARIANT, items.outVoid()))) return true;
    for (;;) {
      com::Variant item;
      com::ULONG fetched = 0;
      // Stops at the end of the sequence or at any error, one item per Next call.
      if (items->Next(1, item.ptr(), &fetched) != com::S_OK || fetched != 1) break;
      com::Variant text;
      // Items that cannot become a string are skipped; the rest become keys in order, duplicates
      // included.
      if (com::FAILED(com::VariantChangeType(&text, &item, 0, com::VT_BSTR))) continue;
      JS::RootedString str(cx, NewJsString(cx, com::BstrView(text.bstrVal)));
      JS::RootedId key(cx);
      if (!str || !JS_StringToId(cx, str, &key) || !props.append(key)) return false;
    }
    return true;
  }

  // Script sees the class as Object and the function text as "[object]".
  const char* className(JSContext*, JS::HandleObject) const override { return "Object"; }
  JSString* fun_toString(JSContext* cx, JS::HandleObject, bool) const override {
    return JS_NewStringCopyZ(cx, "[object]");
  }

  // Uses HolderForFinalize so cached method functions stay traced even after the engine closed.
  void trace(JSTracer* trc, JSObject* proxy) const override {
    if (DispatchHolder* holder = HolderForFinalize(proxy))
      for (auto& [id, method] : holder->methods) JS::TraceEdge(trc, &method, "automation-method");
  }

  // Finalizing off the background thread keeps the work below on the main thread, where it touches
  // the engine's set and the deferred release list.
  bool finalizeInBackground(const JS::Value&) const override { return false; }
  void finalize(JS::GCContext*, JSObject* proxy) const override {
    if (DispatchHolder* holder = HolderForFinalize(proxy)) {
      // Must match AddAssociatedMemory in NewUncachedDispatchObject exactly, in amount and
      // MemoryUse.
      JS::RemoveAssociatedMemory(proxy, kForeignObjectCost, JS::MemoryUse::Embedding1);
      if (holder->engine) holder->engine->heldObjects.erase(&holder->dispatch);
      // The Release is deferred because finalize runs inside the collector; the next Invoke drains
      // it.
      DeferRelease(holder->dispatch);
      delete holder;
    }
  }
};

// Only the address of kFamily matters: it marks proxies of this handler family.
const char DispatchProxyHandler::kFamily = 0;
// One handler for every proxy; DispatchOfObject recognizes these proxies by comparing against its
// address.
const DispatchProxyHandler kHandler;

JSObject* NewUncachedDispatchObject(JSContext* cx, com::IDispatch* dispatch);

}  // namespace

// Identity is the IUnknown pointer, so the same object reached through different interface
// pointers gives one proxy and compares equal in script. Outside an engine, or when the query
// fails, nothing is cached and each call makes a new proxy.
JSObject* NewDispatchObject(JSContext* cx, com::IDispatch* dispatch) {
  EngineShared* engine = CurrentEngine(cx);
  WeakObjectCache* cache = engine ? engine->proxies : nullptr;
  com::ComPtr<com::IUnknown> identity;
  if (cache && com::SUCCEEDED(dispatch->QueryInterface(com::IID_IUnknown, identity.outVoid())))
    if (JSObject* known = cache->Find(identity.get())) return known;
  JSObject* proxy = NewUncachedDispatchObject(cx, dispatch);
  if (proxy && cache && identity) cache->Add(identity.get(), proxy);
  return proxy;
}

namespace {

JSObject* NewUncachedDispatchObject(JSContext* cx, com::IDispatch* dispatch) {
  // The holder owns exactly one reference, taken here and given back through DeferRelease in
  // finalize or directly on failure below.
  auto* holder = new DispatchHolder{dispatch, CurrentEngineShared(cx), {}, {}};
  dispatch->AddRef();
  if (holder->engine) holder->engine->heldObjects.insert(&holder->dispatch);
  JS::RootedValue priv(cx, JS::PrivateValue(holder));
  js::ProxyOptions options;
  JSObject* proxy = js::NewProxyObject(cx, &kHandler, priv, nullptr, options);
  if (proxy) JS::AddAssociatedMemory(proxy, kForeignObjectCost, JS::MemoryUse::Embedding1);
  // Proxy creation failed: undoes the registration, the reference and the holder, in reverse
  // order.
  if (!proxy) {
    if (holder->engine) holder->engine->heldObjects.erase(&holder->dispatch);
    dispatch->Release();
    delete holder;
  }
  return proxy;
}

}  // namespace

// Null for non-proxies, for proxies of other handlers and for closed objects.
com::IDispatch* DispatchOfObject(JSObject* object) {
  if (!js::IsProxy(object) || js::GetProxyHandler(object) != &kHandler) return nullptr;
  DispatchHolder* holder = HolderOf(object);
  return holder ? holder->dispatch : nullptr;
}

// Assignment with arguments, as in obj(1) = v or obj.Item(1) = v: a proxy target puts to its
// default member, a method function from CallMethod puts to its own member, anything else is an
// illegal assignment.
bool PutWithArgs(JSContext* cx, JS::HandleObject target, JS::HandleObject argsArray, JS::HandleValue value) {
  com::ComPtr<com::IDispatch> dispatch;
  com::DISPID id = com::DISPID_VALUE;
  if (com::IDispatch* object = DispatchOfObject(target)) {
    dispatch = com::ComPtr<com::IDispatch>(object);
  } else if (JS_IsNativeFunction(target, CallMethod)) {
    JS::RootedObject owner(cx, &js::GetFunctionNativeReserved(target, kMethodOwnerSlot).toObject());
    DispatchHolder* holder = HolderOf(owner);
    if (!holder) return ThrowJScriptError(cx, kObjectExpected);
    dispatch = com::ComPtr<com::IDispatch>(holder->dispatch);
    id = js::GetFunctionNativeReserved(target, kMethodIdSlot).toInt32();
  } else {
    return ThrowJScriptError(cx, kIllegalAssignment);
  }
  uint32_t count = 0;
  if (!JS::GetArrayLength(cx, argsArray, &count)) return false;
  // rgvarg[0] is the value; the arguments follow, last first.
  std::vector<com::Variant> reversed(count + 1);
  if (!JsToVariant(cx, value, reversed[0].ptr())) return false;
  // Example: count 2 with arguments a0, a1 gives reversed = [v, a1, a0], since a0 lands at index 2
  // and a1 at index 1.
  for (uint32_t i = 0; i < count; ++i) {
    JS::RootedValue arg(cx);
    if (!JS_GetElement(cx, argsArray, i, &arg) || !JsToVariant(cx, arg, reversed[count - i].ptr())) return false;
  }
  com::DISPID named = com::DISPID_PROPERTYPUT;
  com::Variant ignored;
  com::EXCEPINFO info;
  com::HRESULT hr = Invoke(cx, dispatch.get(), id, com::DISPATCH_PROPERTYPUT, reversed, &named, 1, &ignored, &info);
  // Like CallMethod's fallback: a named member that takes no arguments is read, and the put goes
  // to the default member of the object it returns; default-member targets get no second try.
  if (id != com::DISPID_VALUE && (hr == com::DISP_E_BADPARAMCOUNT || hr == com::DISP_E_MEMBERNOTFOUND)) {
    com::ClearExcepInfo(&info);
    std::vector<com::Variant> none;
    com::Variant container;
    hr = Invoke(cx, dispatch.get(), id, com::DISPATCH_PROPERTYGET, none, nullptr, 0, &container, &info);
    if (com::SUCCEEDED(hr) && container.vt == com::VT_DISPATCH && container.pdispVal)
      hr = Invoke(cx, container.pdispVal, com::DISPID_VALUE, com::DISPATCH_PROPERTYPUT, reversed, &named, 1, &ignored,
                  &info);
    else if (com::SUCCEEDED(hr))
      return ThrowJScriptError(cx, kIllegalAssignment);
  }
  if (com::FAILED(hr)) return ThrowAutomationFailure(cx, hr, &info);
  return true;
}

// A plain invoke with no fallback, used by call for the default member.
bool InvokeWithArgs(JSContext* cx, com::IDispatch* dispatch, com::DISPID id, uint16_t flags, const JS::CallArgs& args,
                    JS::MutableHandleValue result) {
  std::vector<com::Variant> reversed;
  if (!ConvertArgs(cx, args, &reversed)) return false;
  com::Variant value;
  com::EXCEPINFO info;
  com::HRESULT hr = Invoke(cx, dispatch, id, flags, reversed, nullptr, 0, &value, &info);
  if (com::FAILED(hr)) return ThrowAutomationFailure(cx, hr, &info);
  return VariantToJs(cx, value, result);
}

}  // namespace jscript
