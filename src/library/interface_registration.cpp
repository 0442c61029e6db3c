#include "library/interface_registration.h"

#include <cstring>

#include "com/bstr.h"
#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/library_object.h"
#include "library/thread_state.h"

namespace library {

InterfaceRegistration::InterfaceRegistration(const com::IID& iid, std::u16string_view name,
                                             std::span<const MemberDesc> members,
                                             const InterfaceRegistration* parent, DispatchRoutine dispatch)
    : iid_(iid), name_(name), members_(members), parent_(parent), dispatch_(dispatch) {}

std::unique_ptr<InterfaceRegistration> InterfaceRegistration::CreateOwning(
    const com::IID& iid, std::u16string_view name, std::vector<MemberDesc> members, std::vector<std::u16string> names,
    const InterfaceRegistration* parent, DispatchRoutine dispatch) {
  auto registration = std::unique_ptr<InterfaceRegistration>(new InterfaceRegistration(iid, name, {}, parent, dispatch));
  registration->ownedNames_ = std::move(names);
  registration->ownedMembers_ = std::move(members);
  registration->members_ = registration->ownedMembers_;
  return registration;
}

bool InterfaceRegistration::Answers(const com::IID& iid) const {
  for (const InterfaceRegistration* r = this; r; r = r->parent_)
    if (r->iid_ == iid) return true;
  return false;
}

const MemberDesc* InterfaceRegistration::FindMember(std::u16string_view name) const {
  uint32_t hash = NameHash(name);
  for (const InterfaceRegistration* r = this; r; r = r->parent_) {
    for (const MemberDesc& m : r->members_)
      if (m.nameHash == hash && NamesEqualIgnoreCase(m.name, name)) return &m;
  }
  return nullptr;
}

com::HRESULT InterfaceRegistration::GetIDsOfNames(const com::LPCOLESTR* names, uint32_t count,
                                                  com::DISPID* ids) const {
  if (count && (!names || !ids)) return com::E_POINTER;
  com::HRESULT hr = com::S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    const MemberDesc* m = names[i] ? FindMember(names[i]) : nullptr;
    if (m) ids[i] = m->dispid;
    else hr = com::DISP_E_UNKNOWNNAME;
  }
  return hr;
}

const MemberDesc* InterfaceRegistration::GetFuncDesc(uint32_t index) const {
  if (index < members_.size()) return &members_[index];
  return parent_ ? parent_->GetFuncDesc(index - static_cast<uint32_t>(members_.size())) : nullptr;
}

com::HRESULT InterfaceRegistration::GetNames(com::DISPID id, com::BSTR* names, uint32_t max, uint32_t* count) const {
  if (!names || !count) return com::E_POINTER;
  if (max == 0) return com::E_INVALIDARG;
  for (const MemberDesc& m : members_) {
    if (m.dispid == id) {
      names[0] = com::SysAllocString(m.name);
      *count = 1;
      return com::S_OK;
    }
  }
  return parent_ ? parent_->GetNames(id, names, max, count) : com::DISP_E_MEMBERNOTFOUND;
}

namespace {

void FreeExcepStrings(com::EXCEPINFO* info) {
  com::SysFreeString(info->bstrSource);
  com::SysFreeString(info->bstrDescription);
  com::SysFreeString(info->bstrHelpFile);
  info->bstrSource = info->bstrDescription = info->bstrHelpFile = nullptr;
}

}  // namespace

com::HRESULT InterfaceRegistration::Invoke(LibraryObject* instance, com::DISPID id, uint16_t flags,
                                           com::DISPPARAMS* params, com::VARIANT* result,
                                           com::EXCEPINFO* excepInfo, uint32_t* argErr) const {
  LibraryThreadState& state = ThreadState();
  com::EXCEPINFO* saved = state.exception;
  if (excepInfo) {
    std::memset(excepInfo, 0, sizeof(*excepInfo));
    state.exception = excepInfo;
  }
  com::HRESULT hr = dispatch_(*this, instance, id, flags, params, result, argErr);
  if (excepInfo) {
    if (hr != com::DISP_E_EXCEPTION) FreeExcepStrings(excepInfo);
    if (com::FAILED(hr) && com::HRESULT_FACILITY(hr) == com::FACILITY_WIN32) {
      std::string text = com::Win32ErrorText(com::HRESULT_CODE(hr));
      excepInfo->bstrDescription = text.empty() ? nullptr : com::SysAllocString(com::Utf8ToUtf16(text));
      excepInfo->scode = hr;
      hr = com::DISP_E_EXCEPTION;
    }
    if (hr == com::DISP_E_EXCEPTION && !excepInfo->bstrSource) excepInfo->bstrSource = com::SysAllocString(name_);
  }
  state.exception = saved;

  if (hr == com::DISP_E_MEMBERNOTFOUND && parent_) {
    // The object's own registration answering the parent is what the query
    // below would find; it saves a reference count round trip a call.
    if (!instance->registration().Answers(parent_->iid())) {
      void* asParent = nullptr;
      com::HRESULT qi = instance->QueryInterface(parent_->iid(), &asParent);
      if (com::FAILED(qi)) return qi;
      static_cast<com::IUnknown*>(static_cast<com::IDispatch*>(asParent))->Release();
    }
    return parent_->Invoke(instance, id, flags, params, result, excepInfo, argErr);
  }
  return hr;
}

}  // namespace library
