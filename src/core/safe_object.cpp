#include "core/safe_object.h"

#include "core/dispatch_engine.h"

namespace core {

const RuntimeClass CKelSafeObject::kRuntimeClass{"CKelSafeObject", nullptr, nullptr};

com::HRESULT CKelSafeObject::QueryInterface(com::REFIID riid, void** object) {
  if (!object) return com::E_POINTER;
  if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
    *object = static_cast<com::IDispatch*>(this);
  } else if (riid == com::IID_IObjectSafety) {
    *object = static_cast<com::IObjectSafety*>(this);
  } else if (riid == com::IID_IProvideClassName) {
    *object = static_cast<com::IProvideClassName*>(this);
  } else {
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  AddRef();
  return com::S_OK;
}

com::HRESULT CKelSafeObject::GetClassName(com::BSTR* name) {
  if (!name) return com::E_POINTER;
  std::string_view className = GetRuntimeClass().className;
  if (className.substr(0, 4) == "CKel") className.remove_prefix(4);
  std::u16string text(className.begin(), className.end());
  *name = com::SysAllocString(text);
  return *name ? com::S_OK : com::E_OUTOFMEMORY;
}

com::ULONG CKelSafeObject::AddRef() { return static_cast<com::ULONG>(references_.fetch_add(1) + 1); }

com::ULONG CKelSafeObject::Release() {
  int32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) FinalRelease();
  return static_cast<com::ULONG>(left);
}

com::HRESULT CKelSafeObject::GetTypeInfoCount(uint32_t* count) {
  if (!count) return com::E_POINTER;
  *count = 0;
  return com::S_OK;
}

com::HRESULT CKelSafeObject::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo** info) {
  if (info) *info = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CKelSafeObject::GetIDsOfNames(com::REFIID riid, com::LPCOLESTR* names, uint32_t count, com::LCID,
                                           com::DISPID* ids) {
  return DispatchGetIDsOfNames(GetDispatchTable(), riid, names, count, ids);
}

com::HRESULT CKelSafeObject::Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags,
                                    com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                                    uint32_t* argErr) {
  if (!InvokePermitted(id, flags)) {
    if (result) com::VariantInit(result);
    return com::E_ACCESSDENIED;
  }
  // Keeps the object alive while a member runs, even if the member drops the
  // last outside reference (a script that releases what it is calling).
  com::ComPtr<CKelSafeObject> self(this);
  return DispatchInvoke(GetDispatchTable(), *this, id, riid, lcid, flags, params, result, excepInfo, argErr);
}

com::HRESULT CKelSafeObject::GetInterfaceSafetyOptions(com::REFIID, uint32_t* supported, uint32_t* enabled) {
  return ObjectSafetyGetOptions(supported, enabled);
}

com::HRESULT CKelSafeObject::SetInterfaceSafetyOptions(com::REFIID, uint32_t, uint32_t) { return com::S_OK; }

}  // namespace core
