#include "library/variant_struct.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "com/class_registry.h"
#include "library/collection_values.h"
#include "library/library_guids.h"
#include "library/object_record.h"
#include "library/library_error.h"
#include "library/object_value.h"
#include "library/variant_record.h"

namespace library {

constexpr MemberDesc kStructMembers[] = {
    Get<&VariantStruct::Item>(u"Item", 0, com::VT_VARIANT, DefaultI4(-1)),
    Put<&VariantStruct::SetItem>(u"Item", 0, Arg(com::VT_I4), Arg(com::VT_VARIANT)),
    PutRef<&VariantStruct::SetItem>(u"Item", 0, Arg(com::VT_I4), Arg(com::VT_VARIANT)),
    Method<&VariantStruct::LoadMember>(u"Load", 1, com::VT_EMPTY, Arg(com::VT_VARIANT), DefaultI2(7)),
    Method<&VariantStruct::SaveMember>(u"Save", 2, com::VT_EMPTY, Arg(com::VT_VARIANT), DefaultI2(7)),
};
static_assert(ValidMemberTable(kStructMembers));

const InterfaceRegistration& VariantStruct::Interface() {
  static const InterfaceRegistration registration(IID_IVariantStruct, u"IVariantStruct", kStructMembers);
  return registration;
}

VariantStruct::VariantStruct(size_t slotCount) : VariantStruct(Interface(), CLSID_Structure, slotCount) {}

VariantStruct::VariantStruct(const InterfaceRegistration& registration, const com::CLSID& clsid, size_t slotCount)
    : PersistableObject(registration, clsid), slots_(slotCount) {}

size_t VariantStruct::SlotCount() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return slots_.size();
}

com::HRESULT VariantStruct::GetSlot(size_t index, com::VARIANT* out) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (index >= slots_.size()) return com::DISP_E_BADINDEX;
  return com::VariantCopy(out, &slots_[index]);
}

com::HRESULT VariantStruct::SetSlot(size_t index, const com::VARIANT& value) {
  com::Variant copy;
  com::HRESULT hr = CopyValue(value, &copy);
  if (com::FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (index >= slots_.size()) return com::DISP_E_BADINDEX;
  slots_[index] = std::move(copy);
  return com::S_OK;
}

com::HRESULT VariantStruct::Item(const CallArgs& args, com::VARIANT* result) {
  int32_t index = args.I4(0);
  if (index == -1) return TakeSnapshot(result);
  if (index < 0) return com::DISP_E_BADINDEX;
  return GetSlot(static_cast<size_t>(index), result);
}

com::HRESULT VariantStruct::SetItem(const CallArgs& args, com::VARIANT*) {
  int32_t index = args.I4(0);
  if (index < 0) return com::DISP_E_BADINDEX;
  return SetSlot(static_cast<size_t>(index), args[1]);
}

com::HRESULT VariantStruct::LoadMember(const CallArgs& args, com::VARIANT*) { return LoadFromValue(args[0], args.I2(1)); }
com::HRESULT VariantStruct::SaveMember(const CallArgs& args, com::VARIANT*) { return SaveToValue(args[0], args.I2(1)); }

com::HRESULT VariantStruct::InitNew() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  for (com::Variant& slot : slots_) slot.Clear();
  return com::S_OK;
}

com::HRESULT VariantStruct::Save(com::IStream* stream, int) {
  std::vector<com::Variant> copy;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    copy = slots_;
  }
  for (const com::Variant& value : copy) {
    com::HRESULT hr = WriteVariantRecord(value, stream);
    if (com::FAILED(hr)) return hr;
  }
  return com::S_OK;
}

com::HRESULT VariantStruct::Load(com::IStream* stream) {
  size_t count = SlotCount();
  for (size_t i = 0; i < count; ++i) {
    com::Variant value;
    com::HRESULT hr = ReadVariantRecord(stream, value.ptr());
    if (hr == kEndOfList) hr = STRSAFE_E_END_OF_FILE;
    if (com::FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (i < slots_.size()) slots_[i] = std::move(value);
  }
  return com::S_OK;
}

// ---- Named structure classes -------------------------------------------------

namespace {

com::HRESULT FieldRowPlaceholder(LibraryObject*, const CallArgs&, com::VARIANT*) { return com::DISP_E_MEMBERNOTFOUND; }

// Field DISPIDs are served here; everything else goes on to IVariantStruct.
com::HRESULT FieldDispatch(const InterfaceRegistration& registration, LibraryObject* instance, com::DISPID id,
                           uint16_t flags, com::DISPPARAMS* params, com::VARIANT* result, uint32_t* argErr) {
  const size_t fields = registration.members().size() / 3;
  if (id < kFieldDispidBase || static_cast<size_t>(id - kFieldDispidBase) >= fields) return com::DISP_E_MEMBERNOTFOUND;
  auto* structure = static_cast<VariantStruct*>(instance);
  const size_t slot = static_cast<size_t>(id - kFieldDispidBase);
  const uint32_t cArgs = params ? params->cArgs : 0;

  if (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) {
    if (cArgs != 1) return cArgs == 0 ? com::DISP_E_PARAMNOTOPTIONAL : com::DISP_E_BADPARAMCOUNT;
    const com::VARIANT& value = params->rgvarg[0];
    if ((flags & com::DISPATCH_PROPERTYPUT) && IsObject(value)) {
      com::Variant plain;
      com::HRESULT hr = DefaultValueOf(value, plain.ptr());
      if (com::FAILED(hr)) return hr;
      return structure->SetSlot(slot, plain);
    }
    return structure->SetSlot(slot, value);
  }
  com::Variant value;
  com::HRESULT hr = structure->GetSlot(slot, value.ptr());
  if (com::FAILED(hr)) return hr;
  if (cArgs > 0) {
    // Surplus arguments go to the default member of the object in the slot.
    const com::VARIANT* object = com::FollowVariantRef(&value);
    if (object->vt != com::VT_DISPATCH) return com::DISP_E_BADPARAMCOUNT;
    if (!object->pdispVal) return com::E_POINTER;
    com::Variant inner;
    hr = object->pdispVal->Invoke(com::DISPID_VALUE, com::IID_NULL, 1024, flags, params, inner.ptr(), nullptr, argErr);
    if (com::FAILED(hr)) return hr;
    value = std::move(inner);
  }
  if (result) {
    com::VariantClear(result);
    *result = value.Detach();
  }
  return com::S_OK;
}

// Registrations of structure classes live as long as the process.
std::mutex& StructureClassesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::unique_ptr<InterfaceRegistration>>& StructureClasses() {
  static std::vector<std::unique_ptr<InterfaceRegistration>> classes;  // guarded by StructureClassesLock()
  return classes;
}

}  // namespace

std::vector<std::u16string> StructureFieldNames(std::u16string_view fields) {
  std::vector<std::u16string> names;
  std::u16string current;
  auto flush = [&] {
    if (!current.empty()) names.push_back(std::move(current));
    current.clear();
  };
  for (char16_t c : fields) {
    if (c == u' ') continue;
    if (c == u',') {
      flush();
      continue;
    }
    current.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  }
  flush();
  std::sort(names.begin(), names.end());
  return names;
}

com::HRESULT RegisterStructureClass(std::u16string_view progId, const com::CLSID& clsid, std::u16string_view name,
                                    std::u16string_view fields) {
  std::vector<std::u16string> names = StructureFieldNames(fields);
  if (names.empty()) return com::E_INVALIDARG;

  std::vector<MemberDesc> rows;
  for (size_t i = 0; i < names.size(); ++i) {
    const com::DISPID id = kFieldDispidBase + static_cast<com::DISPID>(i);
    for (InvokeKind kind : {InvokeKind::Get, InvokeKind::Put, InvokeKind::PutRef}) {
      MemberDesc row = kind == InvokeKind::Get
                           ? MakeMember(names[i], id, kind, com::VT_VARIANT, &FieldRowPlaceholder)
                           : MakeMember(names[i], id, kind, com::VT_EMPTY, &FieldRowPlaceholder, Arg(com::VT_VARIANT));
      rows.push_back(row);
    }
  }
  com::IID iid = clsid;
  iid.Data1 = 0x94659465;  // the interface of a structure class mirrors its class id
  const size_t slotCount = names.size();
  // The rows' names view the strings moved into the registration; moving a
  // vector keeps its elements where they are.
  auto registration = InterfaceRegistration::CreateOwning(iid, name, std::move(rows), std::move(names),
                                                          &VariantStruct::Interface(), &FieldDispatch);
  const InterfaceRegistration* stable = registration.get();
  {
    std::lock_guard<std::mutex> guard(StructureClassesLock());
    StructureClasses().push_back(std::move(registration));
  }
  const com::CLSID classId = clsid;
  com::RegisterClass(progId, clsid, [stable, classId, slotCount](const com::IID& riid, void** object) {
    return CreateLibraryObject<VariantStruct>(riid, object, *stable, classId, slotCount);
  });
  DeclarePersistableClass(clsid, true);
  return com::S_OK;
}

}  // namespace library
