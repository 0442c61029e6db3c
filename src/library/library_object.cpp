#include "library/library_object.h"

#include "library/library_guids.h"
#include "library/object_stub.h"

namespace library {

LibraryObject::LibraryObject(const InterfaceRegistration& registration, const com::CLSID& clsid)
    : registration_(&registration), clsid_(clsid) {}

LibraryObject::~LibraryObject() = default;

LibraryObject* LibraryObject::FromInterface(com::IUnknown* object) {
  if (!object) return nullptr;
  void* identity = nullptr;
  if (com::FAILED(object->QueryInterface(CLSID_LibraryObjectBase, &identity)) || !identity) return nullptr;
  auto* base = static_cast<LibraryObject*>(static_cast<com::IObjectSafety*>(identity));
  base->Release();  // the caller's pointer keeps the object alive
  return base;
}

com::HRESULT LibraryObject::QueryInterface(const com::IID& riid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (riid == com::IID_IUnknown || riid == com::IID_IObjectSafety || riid == CLSID_LibraryObjectBase ||
      riid == clsid_) {
    *object = static_cast<com::IObjectSafety*>(this);
  } else if (riid == com::IID_IDispatch || registration_->Answers(riid)) {
    *object = static_cast<com::IDispatch*>(this);
  } else if (riid == com::IID_IProvideClassName) {
    *object = static_cast<com::IProvideClassName*>(this);
  } else if (riid == IID_IObjectStub) {
    ObjectStub* stub = ObjectStub::Of(this);
    if (!stub) return com::E_OUTOFMEMORY;
    *object = static_cast<com::IUnknown*>(stub);
    return com::S_OK;  // Of added the reference
  } else if (riid == IID_IDispStub) {
    com::ComPtr<ObjectStub> stub = com::ComPtr<ObjectStub>::Attach(ObjectStub::Of(this));
    if (!stub) return com::E_OUTOFMEMORY;
    return CreateDispStub(stub.get(), object);
  } else if (void* more = QueryMoreInterfaces(riid)) {
    *object = more;
  } else {
    return com::E_NOTIMPL;
  }
  AddRef();
  return com::S_OK;
}

com::ULONG LibraryObject::AddRef() { return ++refs_; }

com::ULONG LibraryObject::Release() {
  com::ULONG n = --refs_;
  if (n == 0) {
    ObjectStub::Detach(this);
    delete this;
  }
  return n;
}

bool LibraryObject::TryAddRef() {
  com::ULONG n = refs_.load();
  while (n != 0) {
    if (refs_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

com::HRESULT LibraryObject::GetInterfaceSafetyOptions(const com::IID&, uint32_t* supported, uint32_t* enabled) {
  if (!supported || !enabled) return com::E_POINTER;
  *supported = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER | com::INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  return com::S_OK;
}

com::HRESULT LibraryObject::SetInterfaceSafetyOptions(const com::IID&, uint32_t, uint32_t) { return com::S_OK; }

com::HRESULT LibraryObject::GetTypeInfoCount(uint32_t* count) {
  if (!count) return com::E_POINTER;
  *count = 1;
  return com::S_OK;
}

// The automation layer here offers no ITypeInfo, so the registration's type
// description is reached through InterfaceRegistration directly.
com::HRESULT LibraryObject::GetTypeInfo(uint32_t index, com::LCID, com::ITypeInfo** info) {
  if (!info) return com::E_POINTER;
  *info = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT LibraryObject::GetClassName(com::BSTR* name) {
  if (!name) return com::E_POINTER;
  std::u16string_view className = registration_->name();
  if (className.size() > 1 && className[0] == u'I' && className[1] >= u'A' && className[1] <= u'Z')
    className.remove_prefix(1);
  *name = com::SysAllocString(className);
  return *name ? com::S_OK : com::E_OUTOFMEMORY;
}

com::HRESULT LibraryObject::GetIDsOfNames(const com::IID&, com::LPCOLESTR* names, uint32_t count, com::LCID,
                                          com::DISPID* ids) {
  return registration_->GetIDsOfNames(names, count, ids);
}

com::HRESULT LibraryObject::Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t flags,
                                   com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                                   uint32_t* argErr) {
  return registration_->Invoke(this, id, flags, params, result, excepInfo, argErr);
}

}  // namespace library
