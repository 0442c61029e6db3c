// An instance of a script class, handed around as an IDispatch.
//
// Rules:
//  1. Fields live in the instance; methods and properties run in the
//     interpreter of the runtime that defined the class.
//  2. Class_Terminate runs when the last reference goes (deterministic, as
//     scripts expect), while the runtime is still open.
//  3. DISPIDs: DISPID_VALUE is the default member, fields are 1 + index,
//     methods kMethodBase + index; only public members are visible from outside.
#pragma once

#include <atomic>
#include <memory>
#include <typeinfo>

#include "com/interfaces.h"
#include "engines/vbscript/runtime.h"
#include "engines/vbscript/value.h"

namespace vbs {

class ClassInstance final : public com::IDispatch {
 public:
  static constexpr com::DISPID kMethodBase = 0x10000;

  // One reference for the caller; fields initialised, Class_Initialize not yet run.
  static ClassInstance* Create(std::shared_ptr<Runtime> runtime, ClassDef* def);
  // The instance behind an IDispatch when it is one of ours, else nullptr.
  // One of ours, or null. The check is on the dynamic type alone, by the
  // address of its type_info: the class has out-of-line virtual members, so
  // its type_info exists once in the program, and other types are told apart
  // without comparing names.
  static ClassInstance* From(com::IDispatch* d) {
    return d && &typeid(*d) == &typeid(ClassInstance) ? static_cast<ClassInstance*>(d) : nullptr;
  }

  ClassDef* def() const { return def_; }
  Runtime* runtime() const { return runtime_.get(); }
  Slot* fields() { return fields_.get(); }

  com::HRESULT QueryInterface(const com::IID& riid, void** object) override;
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override;

  // A call of one of the instance's methods from its runtime's thread keeps
  // the instance alive without a reference of its own, so the shared count
  // is not touched on every call. While pinned, the releases made on the
  // pinning thread are held back and made when the last pin goes: the count
  // cannot reach zero under a running method. Other threads release as
  // usual; a pin is taken only while the caller's variable holds a
  // reference, and only the runtime's thread can drop that one.
  void Pin() {
    uint32_t pins = pins_.load(std::memory_order_relaxed);
    if (pins == 0) pinner_.store(ThreadMark(), std::memory_order_relaxed);
    pins_.store(pins + 1, std::memory_order_release);
  }
  void Unpin() {
    uint32_t pins = pins_.load(std::memory_order_relaxed) - 1;
    pins_.store(pins, std::memory_order_relaxed);
    if (pins == 0 && heldBack_) ReleaseHeldBack();
  }
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(const com::IID& riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, const com::IID& riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override;

 private:
  ClassInstance(std::shared_ptr<Runtime> runtime, ClassDef* def);
  ~ClassInstance() = default;

  // An address unique to the calling thread while it runs.
  static const void* ThreadMark() {
    thread_local char mark;
    return &mark;
  }
  void ReleaseHeldBack();

  std::atomic<com::ULONG> refs_{1};
  // Written by the pinning thread only; others read them to tell whether
  // their release is to be held back (never: they are not the pinner).
  std::atomic<uint32_t> pins_{0};
  std::atomic<const void*> pinner_{nullptr};
  uint32_t heldBack_ = 0;  // the pinning thread's alone
  std::shared_ptr<Runtime> runtime_;
  ClassDef* def_;
  std::unique_ptr<Slot[]> fields_;
};

}  // namespace vbs
