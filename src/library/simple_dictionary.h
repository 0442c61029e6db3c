// The read-only name-to-value map (ISimpleDictionary) that other objects hand
// out (the System object's folder table is one). Names compare without
// regard to case; integer keys are 1-based positions in insertion order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "library/call_args.h"
#include "library/library_object.h"
#include "library/variant_enumerator.h"

namespace library {

class SimpleDictionary : public LibraryObject, public EnumerationSource {
 public:
  static const InterfaceRegistration& Interface();

  SimpleDictionary();

  com::HRESULT Item(const CallArgs& args, com::VARIANT* result);
  com::HRESULT NewEnum(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Count(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Key(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Exists(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Items(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Keys(const CallArgs& args, com::VARIANT* result);

  // For the owner: adds a name or replaces its value.
  com::HRESULT Set(std::u16string_view name, const com::VARIANT& value);
  // Removes a name; false when it is not there.
  bool Remove(std::u16string_view name);
  // The value stored under name (without regard to case).
  bool Find(std::u16string_view name, com::Variant* value) const;
  size_t size() const;

  bool CopyEnumElement(size_t index, com::VARIANT* out) override;
  com::IUnknown* EnumOwner() override { return identity(); }

 private:
  struct NameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  struct Entry {
    std::u16string name;
    com::Variant value;
  };
  // The position (0-based) an integer key names, or the entry a name names.
  const Entry* FindLocked(const com::VARIANT& key, bool* positional, bool* outOfRange) const;

  std::vector<Entry> entries_;                        // guarded by mutex_
  std::map<std::u16string, size_t, NameLess> byName_;  // guarded by mutex_
};

}  // namespace library
