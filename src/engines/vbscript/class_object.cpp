/*
 * Makes an instance of a script class usable as an IDispatch. The constructor allocates one slot
 * per field and creates arrays for fields declared with sizes. Release runs Class_Terminate when
 * the count reaches zero. GetIDsOfNames and Invoke map public member names to DISPIDs and pass
 * calls to the runtime's interpreter. Releases made on the pinning thread while pins are held are
 * counted in heldBack_ and replayed by ReleaseHeldBack after the last pin goes.
 */
#include "engines/vbscript/class_object.h"

#include <typeinfo>
#include <utility>

#include "com/safearray.h"
#include "engines/vbscript/boundary.h"
#include "engines/vbscript/lexer.h"
#include "engines/vbscript/interpreter.h"

namespace vbs {

ClassInstance::ClassInstance(std::shared_ptr<Runtime> runtime, ClassDef* def)
    : runtime_(std::move(runtime)), def_(def), fields_(std::make_unique<Slot[]>(def->fields.size())) {
  for (size_t i = 0; i < def->fields.size(); ++i) {
    const FieldInfo& info = def->fields[i];
    // Array fields are typed as variant arrays even without bounds; a null parray is a dynamic
    // array that has not been sized yet.
    if (!info.isArray) continue;
    Slot& slot = fields_[i];
    slot.vt = com::VT_ARRAY | com::VT_VARIANT;
    slot.parray = nullptr;
    if (info.bounds.empty()) continue;
    std::vector<com::SAFEARRAYBOUND> bounds;
    // Each upper bound ub gives ub + 1 elements from lower bound 0, so "Private a(3)" makes four
    // elements, 0 to 3.
    for (int32_t ub : info.bounds) bounds.push_back({static_cast<uint32_t>(ub + 1), 0});
    slot.parray = com::SafeArrayCreate(com::VT_VARIANT, static_cast<uint32_t>(bounds.size()), bounds.data());
  }
}

ClassInstance* ClassInstance::Create(std::shared_ptr<Runtime> runtime, ClassDef* def) {
  return new ClassInstance(std::move(runtime), def);
}

com::ULONG ClassInstance::Release() {
  // A held-back release reports the current count without decrementing it; the decrement happens
  // later in ReleaseHeldBack.
  if (pins_.load(std::memory_order_acquire) && pinner_.load(std::memory_order_relaxed) == ThreadMark()) {
    ++heldBack_;
    return refs_.load(std::memory_order_relaxed);
  }
  com::ULONG left = --refs_;
  if (left) return left;
  if (def_->terminate && !runtime_->closed) {
    // Terminate sees a live object; it may even keep a reference to itself.
    refs_ = 1;
    try {
      runtime_->interpreter().CallProcedure(def_->terminate, this, nullptr, 0);
    } catch (const ScriptError&) {
      // An error in Class_Terminate ends only the terminator.
    }
    // If Class_Terminate stored Me somewhere, dropping the temporary reference leaves a count
    // above zero and the object stays alive.
    if (--refs_) return refs_;
  }
  delete this;
  return 0;
}

void ClassInstance::ReleaseHeldBack() {
  // The counter is zeroed before replaying. Unpin calls this only after pins reached zero, so the
  // replayed releases are not held back again.
  for (uint32_t n = std::exchange(heldBack_, 0); n > 0; --n) Release();
}

com::HRESULT ClassInstance::QueryInterface(const com::IID& riid, void** object) {
  if (!object) return com::E_POINTER;
  if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
    *object = static_cast<com::IDispatch*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

com::HRESULT ClassInstance::GetTypeInfoCount(uint32_t* count) {
  if (count) *count = 0;
  return com::S_OK;
}

com::HRESULT ClassInstance::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) { return com::E_NOTIMPL; }

com::HRESULT ClassInstance::GetIDsOfNames(const com::IID&, com::LPCOLESTR* names, uint32_t count, com::LCID,
                                          com::DISPID* ids) {
  if (!names || !ids) return com::E_POINTER;
  com::HRESULT hr = com::S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = com::DISPID_UNKNOWN;
    // Only the first name, the member, is looked up; later names would be named arguments, and
    // each one yields DISP_E_UNKNOWNNAME with DISPID_UNKNOWN.
    if (i > 0) {
      hr = com::DISP_E_UNKNOWNNAME;  // no named arguments
      continue;
    }
    // Names are matched in folded form, so case does not matter; a null name is treated as empty.
    std::u16string folded = FoldName(names[i] ? std::u16string_view(names[i]) : std::u16string_view());
    auto it = def_->members.find(folded);
    if (it == def_->members.end()) {
      hr = com::DISP_E_UNKNOWNNAME;
      continue;
    }
    // A non-negative member value is a field index and a negative one is the complement of a
    // method index. Field 0 becomes DISPID 1, keeping it off DISPID_VALUE, and method 2 (stored as
    // ~2 = -3) becomes 0x10002.
    if (it->second >= 0) {
      if (!def_->fields[it->second].isPublic) { hr = com::DISP_E_UNKNOWNNAME; continue; }
      ids[i] = it->second + 1;
    } else {
      if (!def_->methods[~it->second].isPublic) { hr = com::DISP_E_UNKNOWNNAME; continue; }
      ids[i] = kMethodBase + ~it->second;
    }
  }
  return hr;
}

com::HRESULT ClassInstance::Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t flags,
                                   com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                                   uint32_t*) {
  if (runtime_->closed) return com::E_UNEXPECTED;
  // keep holds the instance for the whole call, even if the script drops its last reference inside
  // the method.
  com::ComPtr<ClassInstance> keep(this);
  return GuardedEntry(*runtime_, excepInfo, false, [&] {
    InvokeArgs args(params);
    com::Variant r = runtime_->interpreter().InvokeInstance(this, id, flags, args.data(),
                                                            static_cast<uint32_t>(args.size()));
    // The result is detached into the caller's VARIANT only when the caller asked for one.
    if (result) *result = r.Detach();
  });
}

}  // namespace vbs
