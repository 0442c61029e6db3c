#include "library/variant_dictionary.h"

#include <algorithm>

#include "library/collection_values.h"
#include "library/library_guids.h"
#include "library/object_value.h"
#include "library/record_io.h"
#include "library/text_split.h"
#include "library/variant_record.h"

namespace library {

constexpr MemberDesc kDictionaryMembers[] = {
    Put<&VariantDictionary::SetItem>(u"Item", 0, Arg(com::VT_VARIANT), Arg(com::VT_VARIANT)),
    PutRef<&VariantDictionary::SetItem>(u"Item", 0, Arg(com::VT_VARIANT), Arg(com::VT_VARIANT)),
    Get<&VariantDictionary::Item>(u"Item", 0, com::VT_VARIANT, OptArg(com::VT_VARIANT)),
    Put<&VariantDictionary::SetArrayMode>(u"ArrayMode", 0x6002000A, Arg(com::VT_BOOL)),
    Get<&VariantDictionary::GetArrayMode>(u"ArrayMode", 0x6002000A, com::VT_BOOL),
    Get<&VariantDictionary::Key>(u"Key", 0x60020003, com::VT_VARIANT, Arg(com::VT_VARIANT)),
    Get<&VariantDictionary::Count>(u"Count", 0x60020004, com::VT_I4),
    NewEnum<&VariantDictionary::NewEnum>(),
    Get<&VariantDictionary::Items>(u"Items", 0x60020008, com::VT_VARIANT),
    Get<&VariantDictionary::Keys>(u"Keys", 0x60020009, com::VT_VARIANT),
    Method<&VariantDictionary::Remove>(u"Remove", 0x60020006, com::VT_EMPTY, Arg(com::VT_VARIANT)),
    Method<&VariantDictionary::RemoveAll>(u"RemoveAll", 0x60020007, com::VT_EMPTY),
    Method<&VariantDictionary::Add>(u"Add", 0x6002000B, com::VT_EMPTY, Arg(com::VT_VARIANT), Arg(com::VT_VARIANT)),
    Method<&VariantDictionary::Exists>(u"Exists", 0x6002000C, com::VT_BOOL, Arg(com::VT_VARIANT)),
    Method<&VariantDictionary::Sort>(u"Sort", 0x6002000D, com::VT_EMPTY, DefaultBool(true)),
    Method<&VariantDictionary::LoadMember>(u"Load", 0x6002000E, com::VT_EMPTY, Arg(com::VT_VARIANT), DefaultI2(7)),
    Method<&VariantDictionary::SaveMember>(u"Save", 0x6002000F, com::VT_EMPTY, Arg(com::VT_VARIANT), DefaultI2(7)),
    Method<&VariantDictionary::Join>(u"Join", 0x60020010, com::VT_BSTR, DefaultStr(u"="), DefaultStr(u",")),
    Method<&VariantDictionary::Split>(u"Split", 0x60020011, com::VT_EMPTY, Arg(com::VT_BSTR), DefaultStr(u"="),
                                      DefaultStr(u",")),
};
static_assert(ValidMemberTable(kDictionaryMembers));

// Key DISPIDs must stay clear of the published member numbers.
static_assert(kKeyDispidBase > 0x60020011);

const InterfaceRegistration& VariantDictionary::Interface() {
  static const InterfaceRegistration registration(IID_IVariantDictionary, u"IVariantDictionary", kDictionaryMembers);
  return registration;
}

namespace {

com::VARTYPE TypeOf(const com::VARIANT& value) {
  return static_cast<com::VARTYPE>(com::FollowVariantRef(&value)->vt & ~com::VT_BYREF);
}

// A key must be given, must not be an array, and a string key must be real
// UTF-16 text without NUL.
com::HRESULT CheckNewKey(const com::VARIANT& key) {
  const com::VARIANT* k = com::FollowVariantRef(&key);
  com::VARTYPE type = TypeOf(key);
  if (type == com::VT_ERROR) return com::DISP_E_PARAMNOTOPTIONAL;
  if (type & com::VT_ARRAY) return com::E_INVALIDARG;
  if (type == com::VT_BSTR) {
    com::BSTR text = (k->vt & com::VT_BYREF) ? *k->pbstrVal : k->bstrVal;
    if (!text || com::SysStringByteLen(text) % 2 != 0) return com::DISP_E_TYPEMISMATCH;
    if (com::BstrView(text).find(u'\0') != std::u16string_view::npos) return com::DISP_E_TYPEMISMATCH;
  }
  return com::S_OK;
}

com::HRESULT CheckLookupKey(const com::VARIANT& key) {
  com::VARTYPE type = TypeOf(key);
  if (type == com::VT_ERROR) return com::DISP_E_PARAMNOTOPTIONAL;
  if (type & com::VT_ARRAY) return com::E_INVALIDARG;
  return com::S_OK;
}

int32_t IntegerKey(const com::VARIANT& key) {
  const com::VARIANT* k = com::FollowVariantRef(&key);
  bool byRef = k->vt & com::VT_BYREF;
  if (TypeOf(key) == com::VT_I2) return byRef ? *k->piVal : k->iVal;
  return byRef ? *k->plVal : k->lVal;
}

}  // namespace

VariantDictionary::VariantDictionary() : PersistableObject(Interface(), CLSID_Dictionary) {}

size_t VariantDictionary::size() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return order_.size();
}

const VariantDictionary::Entry* VariantDictionary::FindLocked(const com::VARIANT& key) const {
  auto it = index_.find(&key);
  return it == index_.end() ? nullptr : &*it;
}

size_t VariantDictionary::PositionLocked(const Entry* entry) const {
  for (size_t i = 0; i < order_.size(); ++i)
    if (order_[i] == entry) return i;
  return order_.size();
}

bool VariantDictionary::PositionalLocked(const com::VARIANT& key, int32_t* position) const {
  com::VARTYPE type = TypeOf(key);
  if (!arrayMode_ || (type != com::VT_I2 && type != com::VT_I4)) return false;
  *position = IntegerKey(key);
  return true;
}

// The old value ends up in *value, so the caller releases it after the lock.
com::HRESULT VariantDictionary::SetLocked(const com::VARIANT& key, com::Variant* value, bool keyMayBePosition) {
  int32_t position;
  if (keyMayBePosition && PositionalLocked(key, &position) && position >= 0 && static_cast<size_t>(position) < order_.size()) {
    std::swap(order_[static_cast<size_t>(position)]->value, *value);
    return com::S_OK;
  }
  // A key already present keeps its entry (and its first spelling): only
  // the values swap, and the key is never copied.
  if (const Entry* present = FindLocked(key)) {
    std::swap(present->value, *value);
    return com::S_OK;
  }
  if (order_.size() >= 0x7FFFFFFF) return com::E_OUTOFMEMORY;
  Entry entry;
  com::HRESULT hr = CopyValue(key, &entry.key);
  if (com::FAILED(hr)) return hr;
  auto [it, inserted] = index_.insert(std::move(entry));
  if (inserted) order_.push_back(&*it);
  std::swap(it->value, *value);
  return com::S_OK;
}

void VariantDictionary::RemoveAtLocked(size_t position, std::vector<com::Variant>* released) {
  auto node = index_.extract(*order_[position]);
  released->push_back(std::move(node.value().key));
  released->push_back(std::move(node.value().value));
  order_.erase(order_.begin() + static_cast<ptrdiff_t>(position));
}

com::HRESULT VariantDictionary::Set(const com::VARIANT& key, const com::VARIANT& value) {
  com::HRESULT hr = CheckNewKey(key);
  if (com::FAILED(hr)) return hr;
  if (TypeOf(value) == com::VT_ERROR) return com::DISP_E_PARAMNOTOPTIONAL;
  com::Variant copy;
  hr = CopyValue(value, &copy);
  if (com::FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The old value (swapped into copy) is released after the lock.
  return SetLocked(key, &copy, true);
}

com::HRESULT VariantDictionary::Lookup(const com::VARIANT& key, com::VARIANT* value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  int32_t position;
  if (PositionalLocked(key, &position)) {
    if (position < 0 || static_cast<size_t>(position) >= order_.size()) return com::DISP_E_BADINDEX;
    return com::VariantCopy(value, &order_[static_cast<size_t>(position)]->value);
  }
  const Entry* entry = FindLocked(key);
  return entry ? com::VariantCopy(value, &entry->value) : com::S_OK;
}

com::HRESULT VariantDictionary::Item(const CallArgs& args, com::VARIANT* result) {
  if (args.IsMissing(0)) return TakeSnapshot(result);
  if (IsArrayValue(args[0])) return com::E_INVALIDARG;
  return Lookup(args[0], result);
}

com::HRESULT VariantDictionary::SetItem(const CallArgs& args, com::VARIANT*) { return Set(args[0], args[1]); }
com::HRESULT VariantDictionary::Add(const CallArgs& args, com::VARIANT*) { return Set(args[0], args[1]); }

com::HRESULT VariantDictionary::GetArrayMode(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *result = com::Variant::Bool(arrayMode_).Detach();
  return com::S_OK;
}

com::HRESULT VariantDictionary::SetArrayMode(const CallArgs& args, com::VARIANT*) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  arrayMode_ = args.Bool(0);
  return com::S_OK;
}

com::HRESULT VariantDictionary::Key(const CallArgs& args, com::VARIANT* result) {
  com::HRESULT hr = CheckLookupKey(args[0]);
  if (com::FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  int32_t position;
  if (PositionalLocked(args[0], &position)) {
    if (position < 0 || static_cast<size_t>(position) >= order_.size()) return com::DISP_E_BADINDEX;
    return com::VariantCopy(result, &order_[static_cast<size_t>(position)]->key);
  }
  const Entry* entry = FindLocked(args[0]);
  return entry ? com::VariantCopy(result, &entry->key) : com::S_OK;
}

com::HRESULT VariantDictionary::Count(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::I4(static_cast<int32_t>(size())).Detach();
  return com::S_OK;
}

com::HRESULT VariantDictionary::NewEnum(const CallArgs&, com::VARIANT* result) {
  return CreateVariantEnumerator(this, result);
}

bool VariantDictionary::CopyEnumElement(size_t index, com::VARIANT* out) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (index >= order_.size()) return false;
  return com::SUCCEEDED(com::VariantCopy(out, &order_[index]->key));
}

com::HRESULT VariantDictionary::Items(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<com::Variant> values;
  values.reserve(order_.size());
  for (const auto& entry : order_) values.push_back(entry->value);
  return MakeVariantArray(values, result);
}

com::HRESULT VariantDictionary::Keys(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::vector<com::Variant> keys;
  keys.reserve(order_.size());
  for (const auto& entry : order_) keys.push_back(entry->key);
  return MakeVariantArray(keys, result);
}

com::HRESULT VariantDictionary::Remove(const CallArgs& args, com::VARIANT*) {
  com::HRESULT hr = CheckLookupKey(args[0]);
  if (com::FAILED(hr)) return hr;
  std::vector<com::Variant> released;  // outlives the lock
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  int32_t position;
  if (PositionalLocked(args[0], &position)) {
    if (position < 0 || static_cast<size_t>(position) >= order_.size()) return com::DISP_E_BADINDEX;
    RemoveAtLocked(static_cast<size_t>(position), &released);
    return com::S_OK;
  }
  if (const Entry* entry = FindLocked(args[0])) RemoveAtLocked(PositionLocked(entry), &released);
  return com::S_OK;
}

com::HRESULT VariantDictionary::RemoveAll(const CallArgs&, com::VARIANT*) { return InitNew(); }

com::HRESULT VariantDictionary::Exists(const CallArgs& args, com::VARIANT* result) {
  com::HRESULT hr = CheckLookupKey(args[0]);
  if (com::FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *result = com::Variant::Bool(FindLocked(args[0]) != nullptr).Detach();
  return com::S_OK;
}

com::HRESULT VariantDictionary::Sort(const CallArgs& args, com::VARIANT*) {
  const bool ascending = args.Bool(0);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::sort(order_.begin(), order_.end(), [ascending](const auto& a, const auto& b) {
    int c = CompareValues(a->key, b->key);
    return ascending ? c < 0 : c > 0;
  });
  return com::S_OK;
}

com::HRESULT VariantDictionary::LoadMember(const CallArgs& args, com::VARIANT*) {
  return LoadFromValue(args[0], args.I2(1));
}
com::HRESULT VariantDictionary::SaveMember(const CallArgs& args, com::VARIANT*) {
  return SaveToValue(args[0], args.I2(1));
}

com::HRESULT VariantDictionary::Join(const CallArgs& args, com::VARIANT* result) {
  std::vector<com::Variant> pairs;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    pairs.reserve(order_.size() * 2);
    for (const auto& entry : order_) {
      pairs.push_back(entry->key);
      pairs.push_back(entry->value);
    }
  }
  // Conversions may reach other objects: they run without the lock.
  std::u16string text, part;
  for (size_t i = 0; i < pairs.size(); i += 2) {
    if (i) text.append(args.Str(1));
    com::HRESULT hr = ValueText(pairs[i], &part);
    if (com::FAILED(hr)) return hr;
    text.append(part).append(args.Str(0));
    hr = ValueText(pairs[i + 1], &part);
    if (com::FAILED(hr)) return hr;
    text.append(part);
  }
  *result = com::Variant::Str(text).Detach();
  return com::S_OK;
}

com::HRESULT VariantDictionary::Split(const CallArgs& args, com::VARIANT*) {
  const std::u16string_view text = args.Str(0), pairSeparator = args.Str(1), itemSeparator = args.Str(2);
  if (pairSeparator.empty() || itemSeparator.empty()) return com::E_INVALIDARG;
  std::vector<std::pair<com::Variant, com::Variant>> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t found = text.find(itemSeparator, pos);
    size_t end = found == std::u16string_view::npos ? text.size() : found;
    std::u16string_view item = text.substr(pos, end - pos);
    size_t split = item.find(pairSeparator);
    std::u16string_view key = split == std::u16string_view::npos ? item : item.substr(0, split);
    std::u16string_view value =
        split == std::u16string_view::npos ? std::u16string_view{} : item.substr(split + pairSeparator.size());
    entries.emplace_back(com::Variant::Str(key), com::Variant::Str(value));
    if (found == std::u16string_view::npos) break;
    pos = found + itemSeparator.size();
  }
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  for (auto& [key, value] : entries) {
    com::HRESULT hr = SetLocked(key, &value, false);
    if (com::FAILED(hr)) return hr;
  }
  return com::S_OK;
}

// ---- Keys as member names -----------------------------------------------------

com::HRESULT VariantDictionary::GetIDsOfNames(const com::IID& riid, com::LPCOLESTR* names, uint32_t count,
                                              com::LCID lcid, com::DISPID* ids) {
  com::HRESULT hr = registration().GetIDsOfNames(names, count, ids);
  if (com::SUCCEEDED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  for (uint32_t i = 0; i < count; ++i) {
    if (!names[i]) return com::DISP_E_MEMBERNOTFOUND;
    if (registration().FindMember(names[i])) continue;
    com::Variant key = com::Variant::Str(names[i]);
    const Entry* entry = FindLocked(key);
    if (!entry) return com::DISP_E_MEMBERNOTFOUND;
    ids[i] = kKeyDispidBase + static_cast<com::DISPID>(PositionLocked(entry));
  }
  return com::S_OK;
}

com::HRESULT VariantDictionary::Invoke(com::DISPID id, const com::IID& riid, com::LCID lcid, uint16_t flags,
                                       com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                                       uint32_t* argErr) {
  if (id >= kKeyDispidBase && id < kKeyDispidBase + 0x01000000)
    return InvokeKeyMember(static_cast<size_t>(id - kKeyDispidBase), flags, params, result, argErr);
  return LibraryObject::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
}

com::HRESULT VariantDictionary::InvokeKeyMember(size_t position, uint16_t flags, com::DISPPARAMS* params,
                                                com::VARIANT* result, uint32_t* argErr) {
  const uint32_t cArgs = params ? params->cArgs : 0;
  if (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) {
    if (cArgs != 1) return cArgs == 0 ? com::DISP_E_PARAMNOTOPTIONAL : com::DISP_E_BADPARAMCOUNT;
    com::Variant value;
    const com::VARIANT& supplied = params->rgvarg[0];
    // The object's default value is fetched before the lock is taken.
    com::HRESULT hr = (flags & com::DISPATCH_PROPERTYPUT) && !(flags & com::DISPATCH_PROPERTYPUTREF) && IsObject(supplied)
                          ? DefaultValueOf(supplied, value.ptr())
                          : CopyValue(supplied, &value);
    if (com::FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (position >= order_.size()) return com::DISP_E_MEMBERNOTFOUND;
    std::swap(order_[position]->value, value);
    return com::S_OK;
  }
  com::Variant value;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (position >= order_.size()) return com::DISP_E_MEMBERNOTFOUND;
    value = order_[position]->value;
  }
  if (cArgs > 0) {
    const com::VARIANT* object = com::FollowVariantRef(&value);
    com::ComPtr<com::IDispatch> target;
    if ((object->vt != com::VT_DISPATCH && object->vt != com::VT_UNKNOWN) || !object->punkVal ||
        com::FAILED(object->punkVal->QueryInterface(com::IID_IDispatch, target.outVoid())))
      return com::DISP_E_BADPARAMCOUNT;
    com::Variant inner;
    com::HRESULT hr = target->Invoke(com::DISPID_VALUE, com::IID_NULL, 1024, flags, params, inner.ptr(), nullptr, argErr);
    if (com::FAILED(hr)) return hr;
    value = std::move(inner);
  }
  if (result) {
    com::VariantClear(result);
    *result = value.Detach();
  }
  return com::S_OK;
}

// ---- Persistence ----------------------------------------------------------------

com::HRESULT VariantDictionary::InitNew() {
  std::unordered_set<Entry, KeyHash, KeyEqual> old;  // released after the lock
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  order_.clear();
  old.swap(index_);
  return com::S_OK;
}

com::HRESULT VariantDictionary::Save(com::IStream* stream, int) {
  std::vector<com::Variant> pairs;
  uint8_t arrayMode;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    arrayMode = arrayMode_ ? 1 : 0;
    pairs.reserve(order_.size() * 2);
    for (const auto& entry : order_) {
      pairs.push_back(entry->key);
      pairs.push_back(entry->value);
    }
  }
  com::HRESULT hr = WriteAll(stream, &arrayMode, 1);
  for (size_t i = 0; i < pairs.size() && com::SUCCEEDED(hr); ++i) hr = WriteVariantRecord(pairs[i], stream);
  if (com::FAILED(hr)) return hr;
  return WriteEndOfList(stream);
}

com::HRESULT VariantDictionary::Load(com::IStream* stream) {
  uint8_t arrayMode = 0;
  com::HRESULT hr = ReadExact(stream, &arrayMode, 1);
  if (com::FAILED(hr)) return hr;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    arrayMode_ = arrayMode != 0;
  }
  for (;;) {
    com::Variant key, value;
    hr = ReadVariantRecord(stream, key.ptr());
    if (hr == kEndOfList) return com::S_OK;
    if (com::FAILED(hr)) return hr;
    com::VARTYPE type = TypeOf(key);
    if (type == com::VT_ERROR || (type & com::VT_ARRAY)) return com::E_INVALIDARG;
    hr = CheckNewKey(key);
    if (com::FAILED(hr)) return hr;
    hr = ReadVariantRecord(stream, value.ptr());
    if (hr == kEndOfList) return kDamagedRecord;
    if (com::FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A key read from bytes is a key, never a position.
    hr = SetLocked(key, &value, false);
    if (com::FAILED(hr)) return hr;
  }
}

}  // namespace library
