// Uploaded form parts: UploadData (IUploadData) is one part, UploadList
// (IUploadList, a string list) the parts that share a form name.
#pragma once

#include <string>

#include "com/variant.h"
#include "library/call_args.h"
#include "library/library_object.h"
#include "library/string_list.h"

namespace library {

class UploadData : public LibraryObject {
 public:
  static const InterfaceRegistration& Interface();

  // value: a string for a plain field, a byte array for a file.
  UploadData(com::Variant value, std::u16string fileName, int32_t size, std::u16string contentType);

  com::HRESULT Item(const CallArgs& args, com::VARIANT* result);
  com::HRESULT FileName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Size(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ContentType(const CallArgs& args, com::VARIANT* result);

  // Never change after construction, so readers need no lock.
  const com::Variant& value() const { return value_; }
  const std::u16string& fileName() const { return fileName_; }
  int32_t size() const { return size_; }
  const std::u16string& contentType() const { return contentType_; }

 private:
  const com::Variant value_;
  const std::u16string fileName_;
  const int32_t size_;
  const std::u16string contentType_;
};

class UploadList : public StringList {
 public:
  static const InterfaceRegistration& Interface();

  UploadList();

  com::HRESULT FileName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Size(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ContentType(const CallArgs& args, com::VARIANT* result);

  // Appends the item (one reference taken).
  com::HRESULT AppendItem(UploadData* item);

 protected:
  com::HRESULT ItemWithoutIndex(com::VARIANT* result) override;

 private:
  // The only item (with a reference), or null when there are none or several.
  com::ComPtr<com::IDispatch> OnlyItem() const;
};

}  // namespace library
