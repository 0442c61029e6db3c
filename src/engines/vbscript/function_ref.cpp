#include "engines/vbscript/function_ref.h"

#include "engines/vbscript/boundary.h"
#include "engines/vbscript/interpreter.h"

namespace vbs {

com::HRESULT FunctionRef::GetTypeInfoCount(uint32_t* count) {
  if (count) *count = 0;
  return com::S_OK;
}

com::HRESULT FunctionRef::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) { return com::E_NOTIMPL; }

com::HRESULT FunctionRef::GetIDsOfNames(const com::IID&, com::LPCOLESTR*, uint32_t count, com::LCID,
                                        com::DISPID* ids) {
  for (uint32_t i = 0; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
  return com::DISP_E_UNKNOWNNAME;
}

com::HRESULT FunctionRef::Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS* params,
                                 com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t*) {
  if (id != com::DISPID_VALUE) return com::DISP_E_MEMBERNOTFOUND;
  if (runtime_->closed) return com::E_UNEXPECTED;
  com::ComPtr<FunctionRef> keep(this);
  return GuardedEntry(*runtime_, excepInfo, false, [&] {
    InvokeArgs args(params);
    com::Variant r = runtime_->interpreter().CallProcedure(procedure_, nullptr, args.data(),
                                                           static_cast<uint32_t>(args.size()));
    if (result) *result = r.Detach();
  });
}

}  // namespace vbs
