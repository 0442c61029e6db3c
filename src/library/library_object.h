// The base of every library object.
//
// A library object is a reference-counted COM object (count 1 at
// construction) that answers, in this order of identity:
//   IUnknown, IObjectSafety            the identity interface
//   IDispatch and its registration's   served by the interface registration
//     IID and every parent's IID       (the most derived one)
//   the library base class id and      the identity interface, for library
//     the object's own CLSID           code that needs the implementation
//   IObjectStub                        the weak-reference stub, made on demand
//   IDispStub                          a new weak dispatch proxy
//   whatever QueryMoreInterfaces adds  (IPersistStreamInit, IStream ...)
// Anything else is E_NOTIMPL.
//
// Rules that always hold:
//  1. The weak stub is detached (under the stub lock) before the object is
//     destroyed, and a stub never revives an object whose count reached 0.
//  2. Each member holds the object's own lock (mutex_) for its run, but
//     never while it calls code outside the library (another object's
//     default value, a foreign stream): members copy what they need first.
#pragma once

#include <atomic>
#include <mutex>

#include "com/interfaces.h"
#include "library/interface_registration.h"

namespace library {

class ObjectStub;

class LibraryObject : public com::IObjectSafety, public com::IDispatch, public com::IProvideClassName {
 public:
  LibraryObject(const LibraryObject&) = delete;
  LibraryObject& operator=(const LibraryObject&) = delete;

  // IUnknown
  com::HRESULT QueryInterface(const com::IID& riid, void** object) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  // IObjectSafety
  com::HRESULT GetInterfaceSafetyOptions(const com::IID& riid, uint32_t* supported, uint32_t* enabled) override;
  com::HRESULT SetInterfaceSafetyOptions(const com::IID& riid, uint32_t mask, uint32_t enabled) override;

  // IDispatch
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(const com::IID& riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, const com::IID& riid, com::LCID lcid, uint16_t flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                      uint32_t* argErr) override;

  // IProvideClassName: the registration's interface name without its "I"
  // ("IRecordset" is a "Recordset").
  com::HRESULT GetClassName(com::BSTR* name) override;

  // A strong reference, unless the object is already on its way out.
  bool TryAddRef();

  com::IUnknown* identity() { return static_cast<com::IObjectSafety*>(this); }
  const InterfaceRegistration& registration() const { return *registration_; }
  const com::CLSID& clsid() const { return clsid_; }

  // The library object behind an interface pointer, or null when the
  // pointer is not one of ours or not of class T. Adds no reference.
  template <class T>
  static T* ImplementationOf(com::IUnknown* object) {
    LibraryObject* base = FromInterface(object);
    return base ? dynamic_cast<T*>(base) : nullptr;
  }
  static LibraryObject* FromInterface(com::IUnknown* object);

 protected:
  LibraryObject(const InterfaceRegistration& registration, const com::CLSID& clsid);
  virtual ~LibraryObject();

  // Further interfaces of a subclass; the pointer returned gets a reference.
  virtual void* QueryMoreInterfaces(const com::IID& riid) { return nullptr; }

  // The object's own lock. Recursive because a member may reach the same
  // object again through a value it holds (a list that contains itself).
  mutable std::recursive_mutex mutex_;

 private:
  friend class ObjectStub;

  std::atomic<com::ULONG> refs_{1};
  const InterfaceRegistration* registration_;
  com::CLSID clsid_;
  ObjectStub* stub_ = nullptr;  // guarded by the global stub lock (object_stub.cpp)
};

// Creates an object of class T (count 1), answers riid on it and drops the
// creation reference: the body of every library class factory.
template <class T, class... Args>
com::HRESULT CreateLibraryObject(const com::IID& riid, void** object, Args&&... args) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  T* created = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!created) return com::E_OUTOFMEMORY;
  com::HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

}  // namespace library
