// The request dictionary (IRequestDictionary): the read-only collection
// behind Request.QueryString, Form, ServerVariables and Cookies. Keys are
// compared without regard to case and kept in first-insertion order; the
// kind decides what a value object is:
//   0 plain      a ValueList of strings
//   1 multipart  an UploadList of UploadData items
//   2 cookies    a RequestCookie
// A missing key answers a shared, never-changing empty object of the kind.
#pragma once

#include <string>
#include <string_view>

#include "com/com_ptr.h"
#include "library/call_args.h"
#include "library/library_object.h"
#include "library/ordered_key_map.h"
#include "library/variant_enumerator.h"

namespace library {

enum class RequestKind { Plain = 0, Multipart = 1, Cookies = 2 };

class RequestDictionary : public LibraryObject, public EnumerationSource {
 public:
  static const InterfaceRegistration& Interface();

  RequestDictionary();

  com::HRESULT Item(const CallArgs& args, com::VARIANT* result);
  com::HRESULT NewEnum(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Count(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Key(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Exists(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Items(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Keys(const CallArgs& args, com::VARIANT* result);

  // For the parsers and the web server.
  RequestKind kind() const;
  void SetKind(RequestKind kind);
  void SetRawText(std::u16string text);
  std::u16string rawText() const;
  size_t size() const;
  // The value object of key, created (of the dictionary's kind) when new.
  com::ComPtr<LibraryObject> FindOrAdd(std::u16string_view key);
  // The value object of key, or null.
  com::ComPtr<LibraryObject> Find(std::u16string_view key) const;
  // The value objects in insertion order, with their keys.
  std::vector<std::pair<std::u16string, com::ComPtr<LibraryObject>>> Snapshot() const;
  // Kind 0: appends a string to the key's value list.
  com::HRESULT AddValue(std::u16string_view key, std::u16string_view value);

  bool CopyEnumElement(size_t index, com::VARIANT* out) override;
  com::IUnknown* EnumOwner() override { return identity(); }

 private:
  // All guarded by mutex_.
  RequestKind kind_ = RequestKind::Plain;
  std::u16string rawText_;
  OrderedKeyMap<com::ComPtr<LibraryObject>> entries_;
};

// The shared empty object a missing key of that kind answers.
LibraryObject* SharedEmptyValue(RequestKind kind);

}  // namespace library
