#include "library/request_dictionary.h"

#include "com/variant_convert.h"
#include "library/collection_values.h"
#include "library/library_guids.h"
#include "library/request_cookie.h"
#include "library/upload_objects.h"
#include "library/value_list.h"

namespace library {

constexpr MemberDesc kRequestDictionaryMembers[] = {
    Get<&RequestDictionary::Item>(u"Item", 0, com::VT_VARIANT, OptArg(com::VT_VARIANT)),
    NewEnum<&RequestDictionary::NewEnum>(),
    Get<&RequestDictionary::Count>(u"Count", 0x60020002, com::VT_I4),
    Get<&RequestDictionary::Key>(u"Key", 0x60020003, com::VT_BSTR, Arg(com::VT_VARIANT)),
    Get<&RequestDictionary::Exists>(u"Exists", 0x60020004, com::VT_BOOL, Arg(com::VT_VARIANT)),
    Get<&RequestDictionary::Items>(u"Items", 0x60020005, com::VT_VARIANT),
    Get<&RequestDictionary::Keys>(u"Keys", 0x60020006, com::VT_VARIANT),
};
static_assert(ValidMemberTable(kRequestDictionaryMembers));

namespace {

bool IsIndex(const com::VARIANT& v) { return v.vt == com::VT_I2 || v.vt == com::VT_I4; }
int32_t IndexOf(const com::VARIANT& v) { return v.vt == com::VT_I2 ? v.iVal : v.lVal; }

com::HRESULT ToText(const com::VARIANT& value, std::u16string* out) {
  com::Variant text;
  com::HRESULT hr = com::VariantChangeType(text.ptr(), &value, 0, com::VT_BSTR);
  if (com::FAILED(hr)) return hr;
  *out = std::u16string(com::BstrView(text.bstrVal));
  return com::S_OK;
}

com::ComPtr<LibraryObject> NewValueObject(RequestKind kind) {
  LibraryObject* created = nullptr;
  switch (kind) {
    case RequestKind::Plain: created = new ValueList(); break;
    case RequestKind::Multipart: created = new UploadList(); break;
    case RequestKind::Cookies: created = new RequestCookie(); break;
  }
  return com::ComPtr<LibraryObject>::Attach(created);
}

com::Variant DispatchOf(LibraryObject* object) { return com::Variant::Dispatch(object); }

}  // namespace

LibraryObject* SharedEmptyValue(RequestKind kind) {
  // Made once, kept until the process ends; nothing ever writes to them
  // (scripts can only read these interfaces).
  static LibraryObject* const kEmpty[3] = {new ValueList(), new UploadList(), new RequestCookie()};
  return kEmpty[static_cast<int>(kind)];
}

const InterfaceRegistration& RequestDictionary::Interface() {
  static const InterfaceRegistration registration(IID_IRequestDictionary, u"IRequestDictionary",
                                                  kRequestDictionaryMembers);
  return registration;
}

RequestDictionary::RequestDictionary() : LibraryObject(Interface(), CLSID_RequestDictionary) {}

com::HRESULT RequestDictionary::Item(const CallArgs& args, com::VARIANT* result) {
  if (args.IsMissing(0)) {
    *result = com::Variant::Str(rawText()).Detach();
    return com::S_OK;
  }
  const com::VARIANT& key = args[0];
  com::ComPtr<LibraryObject> value;
  if (IsIndex(key)) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    int32_t index = IndexOf(key);
    if (index < 1 || static_cast<size_t>(index) > entries_.size()) return com::DISP_E_BADINDEX;
    value = entries_[static_cast<size_t>(index) - 1].value;
  } else {
    std::u16string name;
    com::HRESULT hr = ToText(key, &name);
    if (com::FAILED(hr)) return hr;
    value = Find(name);
    if (!value) {
      *result = DispatchOf(SharedEmptyValue(kind())).Detach();
      return com::S_OK;
    }
  }
  *result = DispatchOf(value.get()).Detach();
  return com::S_OK;
}

com::HRESULT RequestDictionary::NewEnum(const CallArgs&, com::VARIANT* result) {
  return CreateVariantEnumerator(this, result);
}

com::HRESULT RequestDictionary::Count(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::I4(static_cast<int32_t>(size())).Detach();
  return com::S_OK;
}

com::HRESULT RequestDictionary::Key(const CallArgs& args, com::VARIANT* result) {
  const com::VARIANT& key = args[0];
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (IsIndex(key)) {
    int32_t index = IndexOf(key);
    if (index < 1 || static_cast<size_t>(index) > entries_.size()) return com::DISP_E_BADINDEX;
    *result = com::Variant::Str(entries_[static_cast<size_t>(index) - 1].key).Detach();
    return com::S_OK;
  }
  std::u16string name;
  com::HRESULT hr = ToText(key, &name);
  if (com::FAILED(hr)) return hr;
  ptrdiff_t at = entries_.Find(name);
  if (at >= 0) *result = com::Variant::Str(entries_[static_cast<size_t>(at)].key).Detach();
  return com::S_OK;
}

com::HRESULT RequestDictionary::Exists(const CallArgs& args, com::VARIANT* result) {
  const com::VARIANT& key = args[0];
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  bool exists;
  if (IsIndex(key)) {
    int32_t index = IndexOf(key);
    exists = index >= 1 && static_cast<size_t>(index) <= entries_.size();
  } else {
    std::u16string name;
    com::HRESULT hr = ToText(key, &name);
    if (com::FAILED(hr)) return hr;
    exists = entries_.Find(name) >= 0;
  }
  *result = com::Variant::Bool(exists).Detach();
  return com::S_OK;
}

com::HRESULT RequestDictionary::Items(const CallArgs&, com::VARIANT* result) {
  std::vector<com::Variant> values;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  values.reserve(entries_.size());
  for (const auto& entry : entries_.entries()) values.push_back(DispatchOf(entry.value.get()));
  return MakeVariantArray(values, result);
}

com::HRESULT RequestDictionary::Keys(const CallArgs&, com::VARIANT* result) {
  std::vector<com::Variant> keys;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  keys.reserve(entries_.size());
  for (const auto& entry : entries_.entries()) keys.push_back(com::Variant::Str(entry.key));
  return MakeVariantArray(keys, result);
}

bool RequestDictionary::CopyEnumElement(size_t index, com::VARIANT* out) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (index >= entries_.size()) return false;
  *out = com::Variant::Str(entries_[index].key).Detach();
  return true;
}

RequestKind RequestDictionary::kind() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return kind_;
}

void RequestDictionary::SetKind(RequestKind kind) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  kind_ = kind;
}

void RequestDictionary::SetRawText(std::u16string text) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  rawText_ = std::move(text);
}

std::u16string RequestDictionary::rawText() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return rawText_;
}

size_t RequestDictionary::size() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return entries_.size();
}

com::ComPtr<LibraryObject> RequestDictionary::FindOrAdd(std::u16string_view key) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  bool added = false;
  auto& entry = entries_.FindOrAdd(key, &added);
  if (added) entry.value = NewValueObject(kind_);
  return entry.value;
}

com::ComPtr<LibraryObject> RequestDictionary::Find(std::u16string_view key) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  ptrdiff_t at = entries_.Find(key);
  return at < 0 ? com::ComPtr<LibraryObject>() : entries_[static_cast<size_t>(at)].value;
}

std::vector<std::pair<std::u16string, com::ComPtr<LibraryObject>>> RequestDictionary::Snapshot() const {
  std::vector<std::pair<std::u16string, com::ComPtr<LibraryObject>>> out;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  out.reserve(entries_.size());
  for (const auto& entry : entries_.entries()) out.emplace_back(entry.key, entry.value);
  return out;
}

com::HRESULT RequestDictionary::AddValue(std::u16string_view key, std::u16string_view value) {
  com::ComPtr<LibraryObject> object = FindOrAdd(key);
  auto* list = dynamic_cast<StringList*>(object.get());
  if (!list) return com::E_UNEXPECTED;
  com::Variant text = com::Variant::Str(value);
  return list->Append(text);
}

}  // namespace library
