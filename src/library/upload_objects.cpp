#include "library/upload_objects.h"

#include "library/library_guids.h"

namespace library {

constexpr MemberDesc kUploadDataMembers[] = {
    Get<&UploadData::Item>(u"Item", 0, com::VT_VARIANT),
    Get<&UploadData::FileName>(u"FileName", 1, com::VT_BSTR),
    Get<&UploadData::Size>(u"Size", 2, com::VT_I4),
    Get<&UploadData::ContentType>(u"ContentType", 3, com::VT_BSTR),
};
static_assert(ValidMemberTable(kUploadDataMembers));

constexpr MemberDesc kUploadListMembers[] = {
    Get<&UploadList::FileName>(u"FileName", 0x60020003, com::VT_BSTR),
    Get<&UploadList::Size>(u"Size", 0x60020004, com::VT_I4),
    Get<&UploadList::ContentType>(u"ContentType", 0x60020005, com::VT_BSTR),
};
static_assert(ValidMemberTable(kUploadListMembers));

const InterfaceRegistration& UploadData::Interface() {
  static const InterfaceRegistration registration(IID_IUploadData, u"IUploadData", kUploadDataMembers);
  return registration;
}

const InterfaceRegistration& UploadList::Interface() {
  static const InterfaceRegistration registration(IID_IUploadList, u"IUploadList", kUploadListMembers,
                                                  &StringList::Interface());
  return registration;
}

UploadData::UploadData(com::Variant value, std::u16string fileName, int32_t size, std::u16string contentType)
    : LibraryObject(Interface(), CLSID_UploadData),
      value_(std::move(value)),
      fileName_(std::move(fileName)),
      size_(size),
      contentType_(std::move(contentType)) {}

com::HRESULT UploadData::Item(const CallArgs&, com::VARIANT* result) { return com::VariantCopy(result, &value_); }

com::HRESULT UploadData::FileName(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::Str(fileName_).Detach();
  return com::S_OK;
}

com::HRESULT UploadData::Size(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::I4(size_).Detach();
  return com::S_OK;
}

com::HRESULT UploadData::ContentType(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::Str(contentType_).Detach();
  return com::S_OK;
}

UploadList::UploadList() : StringList(Interface(), CLSID_UploadList) {}

com::HRESULT UploadList::AppendItem(UploadData* item) {
  com::Variant value = com::Variant::Dispatch(static_cast<com::IDispatch*>(item));
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  values_.push_back(std::move(value));
  return com::S_OK;
}

com::ComPtr<com::IDispatch> UploadList::OnlyItem() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (values_.size() != 1 || values_[0].vt != com::VT_DISPATCH || !values_[0].pdispVal) return {};
  values_[0].pdispVal->AddRef();
  return com::ComPtr<com::IDispatch>::Attach(values_[0].pdispVal);
}

namespace {
UploadData* DataOf(const com::ComPtr<com::IDispatch>& item) {
  return item ? LibraryObject::ImplementationOf<UploadData>(item.get()) : nullptr;
}
}  // namespace

com::HRESULT UploadList::FileName(const CallArgs&, com::VARIANT* result) {
  com::ComPtr<com::IDispatch> item = OnlyItem();
  UploadData* data = DataOf(item);
  *result = com::Variant::Str(data ? data->fileName() : std::u16string()).Detach();
  return com::S_OK;
}

com::HRESULT UploadList::Size(const CallArgs&, com::VARIANT* result) {
  com::ComPtr<com::IDispatch> item = OnlyItem();
  UploadData* data = DataOf(item);
  *result = com::Variant::I4(data ? data->size() : 0).Detach();
  return com::S_OK;
}

com::HRESULT UploadList::ContentType(const CallArgs&, com::VARIANT* result) {
  com::ComPtr<com::IDispatch> item = OnlyItem();
  UploadData* data = DataOf(item);
  *result = com::Variant::Str(data ? data->contentType() : std::u16string()).Detach();
  return com::S_OK;
}

com::HRESULT UploadList::ItemWithoutIndex(com::VARIANT* result) {
  size_t count = size();
  if (count == 0) return com::S_OK;
  if (count > 1) return com::DISP_E_PARAMNOTOPTIONAL;
  com::ComPtr<com::IDispatch> item = OnlyItem();
  UploadData* data = DataOf(item);
  if (!data) return com::S_OK;
  return com::VariantCopy(result, &data->value());
}

}  // namespace library
