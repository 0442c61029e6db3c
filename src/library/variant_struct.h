// The structure (IVariantStruct): a fixed number of variant slots, and the
// base of the list. Item(-1) is the object's snapshot; Load and Save use the
// record format with one variant record per slot (no count, no end marker).
//
// Named structure classes (defined at run time from a name and a field
// list) get their own interface registration whose rows name the fields;
// field i answers DISPID kFieldDispidBase + i.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/call_args.h"
#include "library/persistable_object.h"

namespace library {

constexpr com::DISPID kFieldDispidBase = 0x65000000;

class VariantStruct : public PersistableObject {
 public:
  static const InterfaceRegistration& Interface();

  // A plain structure with slotCount empty slots.
  explicit VariantStruct(size_t slotCount);
  // An object of a named structure class.
  VariantStruct(const InterfaceRegistration& registration, const com::CLSID& clsid, size_t slotCount);

  // Members
  com::HRESULT Item(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SetItem(const CallArgs& args, com::VARIANT* result);
  com::HRESULT LoadMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SaveMember(const CallArgs& args, com::VARIANT* result);

  // IPersistStreamInit
  com::HRESULT InitNew() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, int clearDirty) override;

  // Slot access for named fields and for owners.
  com::HRESULT GetSlot(size_t index, com::VARIANT* out);
  com::HRESULT SetSlot(size_t index, const com::VARIANT& value);
  size_t SlotCount() const;

 protected:
  std::vector<com::Variant> slots_;  // guarded by mutex_
};

// The field names of a field list as a structure class keeps them: spaces
// removed, lower-cased, split at commas, empty names skipped, sorted by
// code unit.
std::vector<std::u16string> StructureFieldNames(std::u16string_view fields);

// Defines a named structure class: fields is a comma-separated list (spaces
// removed, lower-cased, empty names skipped, sorted by code unit). The class
// is registered for creation under progId (may be empty) and clsid, and may
// be persisted as one of the library's classes. E_INVALIDARG without fields.
com::HRESULT RegisterStructureClass(std::u16string_view progId, const com::CLSID& clsid, std::u16string_view name,
                                    std::u16string_view fields);

}  // namespace library
