#include "library/request_cookie.h"

#include <cstdio>

#include "com/datetime.h"
#include "com/variant_convert.h"
#include "library/collection_values.h"
#include "library/library_error.h"
#include "library/library_guids.h"
#include "library/url_text.h"

namespace library {

constexpr MemberDesc kReadCookieMembers[] = {
    Get<&RequestCookie::Item>(u"Item", 0, com::VT_VARIANT, OptArg(com::VT_VARIANT)),
    Get<&RequestCookie::HasKeys>(u"HasKeys", 0x60020001, com::VT_BOOL),
    NewEnum<&RequestCookie::NewEnum>(),
    Get<&RequestCookie::Count>(u"Count", 0x60020003, com::VT_I4),
    Get<&RequestCookie::Key>(u"Key", 0x60020004, com::VT_BSTR, Arg(com::VT_VARIANT)),
    Get<&RequestCookie::Items>(u"Items", 0x60020005, com::VT_VARIANT),
    Get<&RequestCookie::Keys>(u"Keys", 0x60020006, com::VT_VARIANT),
};
static_assert(ValidMemberTable(kReadCookieMembers));

// Item's put with a sub-key has an index before the value, which the table
// rows cannot declare; WriteCookieDispatch serves that form itself.
constexpr MemberDesc kWriteCookieMembers[] = {
    Put<&WriteCookie::PutItem>(u"Item", 0, Arg(com::VT_BSTR)),
    Put<&WriteCookie::PutExpires>(u"Expires", 0x60020001, Arg(com::VT_DATE)),
    Put<&WriteCookie::PutDomain>(u"Domain", 0x60020002, Arg(com::VT_BSTR)),
    Put<&WriteCookie::PutPath>(u"Path", 0x60020003, Arg(com::VT_BSTR)),
    Put<&WriteCookie::PutSecure>(u"Secure", 0x60020004, Arg(com::VT_BOOL)),
    Get<&WriteCookie::HasKeys>(u"HasKeys", 0x60020005, com::VT_BOOL),
    NewEnum<&WriteCookie::NewEnum>(),
    Get<&WriteCookie::Items>(u"Items", 0x60020008, com::VT_VARIANT),
    Get<&WriteCookie::Keys>(u"Keys", 0x60020009, com::VT_VARIANT),
};
static_assert(ValidMemberTable(kWriteCookieMembers));

namespace {

com::HRESULT WriteCookieDispatch(const InterfaceRegistration& registration, LibraryObject* instance, com::DISPID id,
                                 uint16_t flags, com::DISPPARAMS* params, com::VARIANT* result, uint32_t* argErr) {
  if (id == 0 && (flags & com::DISPATCH_PROPERTYPUT) && params && params->cArgs == 2) {
    // Arguments arrive last-first: the value, then the sub-key.
    return static_cast<WriteCookie*>(instance)->PutSubKey(params->rgvarg[1], params->rgvarg[0]);
  }
  return TableDispatch(registration, instance, id, flags, params, result, argErr);
}

bool IsIndex(const com::VARIANT& v) { return v.vt == com::VT_I2 || v.vt == com::VT_I4; }

com::HRESULT ToText(const com::VARIANT& value, std::u16string* out) {
  com::Variant text;
  com::HRESULT hr = com::VariantChangeType(text.ptr(), &value, 0, com::VT_BSTR);
  if (com::FAILED(hr)) return hr;
  *out = std::u16string(com::BstrView(text.bstrVal));
  return com::S_OK;
}

// Attribute text that cannot end the attribute or the header line.
bool IsHeaderSafe(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F || c == u';') return false;
  return true;
}

}  // namespace

const InterfaceRegistration& RequestCookie::Interface() {
  static const InterfaceRegistration registration(IID_IReadCookie, u"IReadCookie", kReadCookieMembers);
  return registration;
}

const InterfaceRegistration& WriteCookie::Interface() {
  static const InterfaceRegistration registration(IID_IWriteCookie, u"IWriteCookie", kWriteCookieMembers, nullptr,
                                                  &WriteCookieDispatch);
  return registration;
}

// The sub-key a key names: by 1-based index or by name. *at is -1 for a
// name that is not there; an index out of range is DISP_E_BADINDEX.
namespace {

template <class SubKeys>
com::HRESULT LocateSubKey(const SubKeys& subKeys, const com::VARIANT& key, ptrdiff_t* at) {
  if (IsIndex(key)) {
    int32_t index = key.vt == com::VT_I2 ? key.iVal : key.lVal;
    if (index < 1 || static_cast<size_t>(index) > subKeys.size()) return com::DISP_E_BADINDEX;
    *at = index - 1;
    return com::S_OK;
  }
  std::u16string name;
  com::HRESULT hr = ToText(key, &name);
  if (com::FAILED(hr)) return hr;
  *at = subKeys.Find(name);
  return com::S_OK;
}

}  // namespace

RequestCookie::RequestCookie() : LibraryObject(Interface(), CLSID_Cookie) {}

com::HRESULT RequestCookie::Item(const CallArgs& args, com::VARIANT* result) {
  std::unique_lock<std::recursive_mutex> guard(mutex_);
  if (args.IsMissing(0)) {
    *result = com::Variant::Str(valueText_).Detach();
    return com::S_OK;
  }
  ptrdiff_t at = -1;
  com::HRESULT hr = LocateSubKey(subKeys_, args[0], &at);
  if (com::FAILED(hr)) return hr;
  if (at >= 0) *result = com::Variant::Str(subKeys_[static_cast<size_t>(at)].value).Detach();
  return com::S_OK;
}

com::HRESULT RequestCookie::HasKeys(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::Bool(hasKeys()).Detach();
  return com::S_OK;
}

com::HRESULT RequestCookie::NewEnum(const CallArgs&, com::VARIANT* result) {
  return CreateVariantEnumerator(this, result);
}

com::HRESULT RequestCookie::Count(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  *result = com::Variant::I4(static_cast<int32_t>(subKeys_.size())).Detach();
  return com::S_OK;
}

com::HRESULT RequestCookie::Key(const CallArgs& args, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  ptrdiff_t at = -1;
  com::HRESULT hr = LocateSubKey(subKeys_, args[0], &at);
  if (com::FAILED(hr)) return hr;
  if (at >= 0) *result = com::Variant::Str(subKeys_[static_cast<size_t>(at)].key).Detach();
  return com::S_OK;
}

com::HRESULT RequestCookie::Items(const CallArgs&, com::VARIANT* result) {
  std::vector<com::Variant> values;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  values.reserve(subKeys_.size());
  for (const auto& entry : subKeys_.entries()) values.push_back(com::Variant::Str(entry.value));
  return MakeVariantArray(values, result);
}

com::HRESULT RequestCookie::Keys(const CallArgs&, com::VARIANT* result) {
  std::vector<com::Variant> keys;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  keys.reserve(subKeys_.size());
  for (const auto& entry : subKeys_.entries()) keys.push_back(com::Variant::Str(entry.key));
  return MakeVariantArray(keys, result);
}

bool RequestCookie::CopyEnumElement(size_t index, com::VARIANT* out) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (index >= subKeys_.size()) return false;
  *out = com::Variant::Str(subKeys_[index].key).Detach();
  return true;
}

void RequestCookie::SetFromRequest(std::string_view raw, uint32_t codePage) {
  OrderedKeyMap<std::u16string> subKeys;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t eq = raw.find('=', pos);
    if (eq == std::string_view::npos) break;
    size_t amp = raw.find('&', eq + 1);
    size_t end = amp == std::string_view::npos ? raw.size() : amp;
    std::u16string key = UrlDecodeBytes(raw.substr(pos, eq - pos), codePage);
    if (!key.empty()) subKeys.FindOrAdd(key).value = UrlDecodeBytes(raw.substr(eq + 1, end - eq - 1), codePage);
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  std::u16string text = subKeys.empty() ? UrlDecodeBytes(raw, codePage) : DecodeBytes(raw, codePage);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  subKeys_ = std::move(subKeys);
  valueText_ = std::move(text);
}

void RequestCookie::WriteValue(std::u16string_view value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  changed_ = true;
  subKeys_.Clear();
  valueText_.assign(value);
}

void RequestCookie::WriteSubKey(std::u16string_view key, std::u16string_view value) {
  const uint32_t codePage = ThreadCodePage();
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  changed_ = true;
  subKeys_.FindOrAdd(key).value.assign(value);
  RebuildValueText(codePage);
}

void RequestCookie::RebuildValueText(uint32_t codePage) {
  std::string text;
  for (size_t i = 0; i < subKeys_.size(); ++i) {
    if (i) text.push_back('&');
    text += UrlEncodeBytes(EncodeText(subKeys_[i].key, codePage), codePage);
    text.push_back('=');
    text += UrlEncodeBytes(EncodeText(subKeys_[i].value, codePage), codePage);
  }
  valueText_ = DecodeBytes(text, codePage);
}

void RequestCookie::WriteExpires(double date) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  changed_ = true;
  expires_ = date;
}

bool RequestCookie::WriteDomain(std::u16string_view domain) {
  if (!IsHeaderSafe(domain)) return false;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  changed_ = true;
  domain_.assign(domain);
  return true;
}

bool RequestCookie::WritePath(std::u16string_view path) {
  if (!IsHeaderSafe(path)) return false;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  changed_ = true;
  path_.assign(path);
  return true;
}

void RequestCookie::WriteSecure(bool secure) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  changed_ = true;
  secure_ = secure;
}

bool RequestCookie::changed() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return changed_;
}

bool RequestCookie::hasKeys() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return !subKeys_.empty();
}

std::string RequestCookie::SetCookieValue(uint32_t codePage) const {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::string out = EncodeText(valueText_, codePage);
  if (subKeys_.empty()) out = UrlEncodeBytes(out, codePage);
  com::SYSTEMTIME st{};
  if (expires_ != 0 && com::VariantTimeToSystemTime(expires_, &st)) {
    char date[64];
    std::snprintf(date, sizeof date, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[st.wDayOfWeek % 7], st.wDay,
                  kMonths[(st.wMonth + 11) % 12], st.wYear, st.wHour, st.wMinute, st.wSecond);
    out += "; expires=";
    out += date;
  }
  if (!domain_.empty()) {
    out += "; domain=";
    out += EncodeText(domain_, codePage);
  }
  out += "; path=";
  out += EncodeText(path_, codePage);
  if (secure_) out += "; secure";
  return out;
}

WriteCookie::WriteCookie(RequestCookie* cookie) : LibraryObject(Interface(), CLSID_WriteCookie) {
  cookie->AddRef();
  cookie_ = com::ComPtr<RequestCookie>::Attach(cookie);
}

com::HRESULT WriteCookie::PutItem(const CallArgs& args, com::VARIANT*) {
  cookie_->WriteValue(args.Str(0));
  return com::S_OK;
}

com::HRESULT WriteCookie::PutSubKey(const com::VARIANT& key, const com::VARIANT& value) {
  com::Variant keyValue, valueValue;
  com::HRESULT hr = com::VariantCopyInd(keyValue.ptr(), &key);
  if (com::SUCCEEDED(hr)) hr = com::VariantCopyInd(valueValue.ptr(), &value);
  if (com::FAILED(hr)) return hr;
  std::u16string keyText, valueText;
  hr = ToText(keyValue, &keyText);
  if (com::SUCCEEDED(hr)) hr = ToText(valueValue, &valueText);
  if (com::FAILED(hr)) return hr;
  cookie_->WriteSubKey(keyText, valueText);
  return com::S_OK;
}

com::HRESULT WriteCookie::PutExpires(const CallArgs& args, com::VARIANT*) {
  cookie_->WriteExpires(args[0].date);
  return com::S_OK;
}

com::HRESULT WriteCookie::PutDomain(const CallArgs& args, com::VARIANT*) {
  return cookie_->WriteDomain(args.Str(0)) ? com::S_OK : RaiseLibraryError(u"Invalid Header");
}

com::HRESULT WriteCookie::PutPath(const CallArgs& args, com::VARIANT*) {
  return cookie_->WritePath(args.Str(0)) ? com::S_OK : RaiseLibraryError(u"Invalid Header");
}

com::HRESULT WriteCookie::PutSecure(const CallArgs& args, com::VARIANT*) {
  cookie_->WriteSecure(args[0].boolVal == com::VARIANT_TRUE);
  return com::S_OK;
}

com::HRESULT WriteCookie::HasKeys(const CallArgs& args, com::VARIANT* result) { return cookie_->HasKeys(args, result); }
com::HRESULT WriteCookie::NewEnum(const CallArgs&, com::VARIANT* result) { return CreateVariantEnumerator(this, result); }
com::HRESULT WriteCookie::Items(const CallArgs& args, com::VARIANT* result) { return cookie_->Items(args, result); }
com::HRESULT WriteCookie::Keys(const CallArgs& args, com::VARIANT* result) { return cookie_->Keys(args, result); }

bool WriteCookie::CopyEnumElement(size_t index, com::VARIANT* out) { return cookie_->CopyEnumElement(index, out); }

}  // namespace library
