// CKelSafeObject: the automation base of every runtime object handed to scripts.
//
// Rules:
//  1. The reference count starts at 1 and changes only atomically; the object
//     is destroyed (FinalRelease) when Release brings it to 0. A freshly
//     constructed object is handed out without a further AddRef.
//  2. QueryInterface answers IUnknown, IDispatch and IObjectSafety, nothing else.
//  3. There is no type library: engines always bind by name through the
//     class's dispatch table (dispatch_engine.h for the rules).
//  4. The base adds no lock; classes with mutable shared state carry their own.
//
// A derived class overrides GetRuntimeClass and GetDispatchTable, and
// declares its table as in dispatch_table.h, chained to its base's.
#pragma once

#include <atomic>

#include "com/interfaces.h"
#include "core/dispatch_table.h"
#include "core/runtime_class.h"

namespace core {

class CKelSafeObject : public DispatchTarget,
                       public com::IDispatch,
                       public com::IObjectSafety,
                       public com::IProvideClassName {
 public:
  CKelSafeObject() = default;
  CKelSafeObject(const CKelSafeObject&) = delete;
  CKelSafeObject& operator=(const CKelSafeObject&) = delete;

  // IUnknown
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  // IDispatch
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(com::REFIID riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override;

  // IObjectSafety
  com::HRESULT GetInterfaceSafetyOptions(com::REFIID riid, uint32_t* supported, uint32_t* enabled) override;
  com::HRESULT SetInterfaceSafetyOptions(com::REFIID riid, uint32_t mask, uint32_t enabled) override;

  // IProvideClassName: the run-time class's name without its "CKel" prefix.
  com::HRESULT GetClassName(com::BSTR* name) override;

  virtual const RuntimeClass& GetRuntimeClass() const { return kRuntimeClass; }
  virtual const DispatchTable& GetDispatchTable() const { return kDispatchTable; }

  // The object's IDispatch with one new reference, for a member result.
  com::ComPtr<com::IDispatch> DispatchRef() { return com::ComPtr<com::IDispatch>(this); }

  static const RuntimeClass kRuntimeClass;
  static constexpr const DispatchTable& kDispatchTable = kRootTable;

 protected:
  virtual ~CKelSafeObject() = default;
  // Runs when the last reference goes; destroys the object.
  virtual void FinalRelease() { delete this; }
  // Whether this call may proceed; every runtime object allows all calls.
  virtual bool InvokePermitted(com::DISPID id, uint16_t flags) { return true; }

 private:
  std::atomic<int32_t> references_{1};
};

}  // namespace core
