#include "library/simple_dictionary.h"

#include "library/collection_values.h"
#include "library/library_guids.h"
#include "library/text_split.h"
#include "library/value_order.h"

namespace library {

constexpr MemberDesc kSimpleDictionaryMembers[] = {
    Get<&SimpleDictionary::Item>(u"Item", 0, com::VT_VARIANT, OptArg(com::VT_VARIANT)),
    NewEnum<&SimpleDictionary::NewEnum>(),
    Get<&SimpleDictionary::Count>(u"Count", 0x60020002, com::VT_I4),
    Get<&SimpleDictionary::Key>(u"Key", 0x60020003, com::VT_VARIANT, Arg(com::VT_VARIANT)),
    Get<&SimpleDictionary::Exists>(u"Exists", 0x60020004, com::VT_BOOL, Arg(com::VT_VARIANT)),
    Get<&SimpleDictionary::Items>(u"Items", 0x60020005, com::VT_VARIANT),
    Get<&SimpleDictionary::Keys>(u"Keys", 0x60020006, com::VT_VARIANT),
};
static_assert(ValidMemberTable(kSimpleDictionaryMembers));

const InterfaceRegistration& SimpleDictionary::Interface() {
  static const InterfaceRegistration registration(IID_ISimpleDictionary, u"ISimpleDictionary",
                                                  kSimpleDictionaryMembers);
  return registration;
}

namespace {

bool IsIntegerType(com::VARTYPE vt) {
  switch (vt) {
    case com::VT_I1: case com::VT_UI1: case com::VT_I2: case com::VT_UI2: case com::VT_I4: case com::VT_UI4:
    case com::VT_I8: case com::VT_UI8: case com::VT_INT: case com::VT_UINT: return true;
    default: return false;
  }
}

}  // namespace

bool SimpleDictionary::NameLess::operator()(const std::u16string& a, const std::u16string& b) const {
  return CompareValues(com::Variant::Str(a), com::Variant::Str(b)) < 0;
}

SimpleDictionary::SimpleDictionary() : LibraryObject(Interface(), CLSID_SimpleDictionary) {}

com::HRESULT SimpleDictionary::Set(std::u16string_view name, const com::VARIANT& value) {
  com::Variant copy;
  com::HRESULT hr = CopyValue(value, &copy);
  if (com::FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::u16string key(name);
  auto it = byName_.find(key);
  if (it != byName_.end()) {
    std::swap(entries_[it->second].value, copy);
    return com::S_OK;
  }
  byName_.emplace(key, entries_.size());
  entries_.push_back({std::move(key), std::move(copy)});
  return com::S_OK;
}

bool SimpleDictionary::Remove(std::u16string_view name) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = byName_.find(std::u16string(name));
  if (it == byName_.end()) return false;
  const size_t position = it->second;
  byName_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  for (auto& [key, index] : byName_)
    if (index > position) --index;
  return true;
}

bool SimpleDictionary::Find(std::u16string_view name, com::Variant* value) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = byName_.find(std::u16string(name));
  if (it == byName_.end()) return false;
  if (value) *value = entries_[it->second].value;
  return true;
}

size_t SimpleDictionary::size() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return entries_.size();
}

const SimpleDictionary::Entry* SimpleDictionary::FindLocked(const com::VARIANT& key, bool* positional,
                                                            bool* outOfRange) const {
  const com::VARIANT* k = com::FollowVariantRef(&key);
  *positional = IsIntegerType(static_cast<com::VARTYPE>(k->vt & ~com::VT_BYREF));
  *outOfRange = false;
  if (*positional) {
    int32_t position = 0;
    if (com::FAILED(IndexFromValue(*k, &position)) || position < 1 || static_cast<size_t>(position) > entries_.size()) {
      *outOfRange = true;
      return nullptr;
    }
    return &entries_[static_cast<size_t>(position) - 1];
  }
  std::u16string name;
  if (com::FAILED(ValueText(*k, &name))) return nullptr;
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

com::HRESULT SimpleDictionary::Item(const CallArgs& args, com::VARIANT* result) {
  if (args.IsMissing(0)) return com::DISP_E_PARAMNOTOPTIONAL;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  bool positional, outOfRange;
  const Entry* entry = FindLocked(args[0], &positional, &outOfRange);
  return entry ? com::VariantCopy(result, &entry->value) : com::S_OK;
}

com::HRESULT SimpleDictionary::NewEnum(const CallArgs&, com::VARIANT* result) {
  return CreateVariantEnumerator(this, result);
}

com::HRESULT SimpleDictionary::Count(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *result = com::Variant::I4(static_cast<int32_t>(entries_.size())).Detach();
  return com::S_OK;
}

com::HRESULT SimpleDictionary::Key(const CallArgs& args, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  bool positional, outOfRange;
  const Entry* entry = FindLocked(args[0], &positional, &outOfRange);
  if (outOfRange) return com::DISP_E_BADINDEX;
  if (entry) *result = com::Variant::Str(entry->name).Detach();
  return com::S_OK;
}

com::HRESULT SimpleDictionary::Exists(const CallArgs& args, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  bool positional, outOfRange;
  const Entry* entry = FindLocked(args[0], &positional, &outOfRange);
  *result = com::Variant::Bool(entry != nullptr).Detach();
  return com::S_OK;
}

com::HRESULT SimpleDictionary::Items(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<com::Variant> values;
  for (const Entry& e : entries_) values.push_back(e.value);
  return MakeVariantArray(values, result);
}

com::HRESULT SimpleDictionary::Keys(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<com::Variant> names;
  for (const Entry& e : entries_) names.push_back(com::Variant::Str(e.name));
  return MakeVariantArray(names, result);
}

bool SimpleDictionary::CopyEnumElement(size_t index, com::VARIANT* out) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (index >= entries_.size()) return false;
  *out = com::Variant::Str(entries_[index].name).Detach();
  return true;
}

}  // namespace library
