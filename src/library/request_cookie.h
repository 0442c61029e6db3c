// One cookie of a request's cookie collection (IReadCookie, as scripts see
// it through Request.Cookies) and its write companion (IWriteCookie, through
// Response.Cookies). Every write marks the cookie changed; only changed
// cookies produce a Set-Cookie line.
#pragma once

#include <string>
#include <string_view>

#include "com/com_ptr.h"
#include "library/call_args.h"
#include "library/library_object.h"
#include "library/ordered_key_map.h"
#include "library/variant_enumerator.h"

namespace library {

class RequestCookie : public LibraryObject, public EnumerationSource {
 public:
  static const InterfaceRegistration& Interface();

  RequestCookie();

  // IReadCookie
  com::HRESULT Item(const CallArgs& args, com::VARIANT* result);
  com::HRESULT HasKeys(const CallArgs& args, com::VARIANT* result);
  com::HRESULT NewEnum(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Count(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Key(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Items(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Keys(const CallArgs& args, com::VARIANT* result);

  // Sets the value from the raw bytes of a Cookie header (sub-keys split
  // and decoded); does not mark the cookie changed.
  void SetFromRequest(std::string_view rawValue, uint32_t codePage);

  // The writes of IWriteCookie; each marks the cookie changed.
  void WriteValue(std::u16string_view value);
  void WriteSubKey(std::u16string_view key, std::u16string_view value);
  void WriteExpires(double date);
  // False (nothing changed) when the text would add an attribute or a line.
  bool WriteDomain(std::u16string_view domain);
  bool WritePath(std::u16string_view path);
  void WriteSecure(bool secure);

  bool changed() const;
  bool hasKeys() const;
  // "name=value; expires=...; domain=...; path=...; secure" as 8-bit text.
  std::string SetCookieValue(uint32_t codePage) const;

  bool CopyEnumElement(size_t index, com::VARIANT* out) override;
  com::IUnknown* EnumOwner() override { return identity(); }

 private:
  void RebuildValueText(uint32_t codePage);

  // All guarded by mutex_.
  OrderedKeyMap<std::u16string> subKeys_;
  std::u16string valueText_;
  double expires_ = 0;
  std::u16string domain_;
  std::u16string path_ = u"/";
  bool secure_ = false;
  bool changed_ = false;
};

class WriteCookie : public LibraryObject, public EnumerationSource {
 public:
  static const InterfaceRegistration& Interface();

  explicit WriteCookie(RequestCookie* cookie);

  com::HRESULT PutItem(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutExpires(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutDomain(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutPath(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutSecure(const CallArgs& args, com::VARIANT* result);
  com::HRESULT HasKeys(const CallArgs& args, com::VARIANT* result);
  com::HRESULT NewEnum(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Items(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Keys(const CallArgs& args, com::VARIANT* result);

  // Item with a sub-key: value put with one index.
  com::HRESULT PutSubKey(const com::VARIANT& key, const com::VARIANT& value);

  RequestCookie* cookie() const { return cookie_.get(); }

  bool CopyEnumElement(size_t index, com::VARIANT* out) override;
  com::IUnknown* EnumOwner() override { return identity(); }

 private:
  com::ComPtr<RequestCookie> cookie_;  // never changes
};

}  // namespace library
