#include "library/value_list.h"

#include "com/variant_convert.h"

namespace library {

com::HRESULT ValueList::ItemWithoutIndex(com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (values_.empty()) return com::S_OK;
  if (values_.size() == 1) return com::VariantCopy(result, &values_[0]);
  std::u16string joined;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (i) joined += u", ";
    com::Variant text;
    com::HRESULT hr = com::VariantChangeType(text.ptr(), &values_[i], 0, com::VT_BSTR);
    if (com::FAILED(hr)) return hr;
    joined += com::BstrView(text.bstrVal);
  }
  *result = com::Variant::Str(joined).Detach();
  return com::S_OK;
}

}  // namespace library
