#include "engines/vbscript/script_dispatch.h"

#include "engines/vbscript/boundary.h"
#include "engines/vbscript/interpreter.h"
#include "engines/vbscript/lexer.h"

namespace vbs {

com::HRESULT ScriptDispatch::GetTypeInfoCount(uint32_t* count) {
  if (count) *count = 0;
  return com::S_OK;
}

com::HRESULT ScriptDispatch::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) { return com::E_NOTIMPL; }

com::HRESULT ScriptDispatch::GetIDsOfNames(const com::IID&, com::LPCOLESTR* names, uint32_t count, com::LCID,
                                           com::DISPID* ids) {
  if (!names || !ids) return com::E_POINTER;
  com::HRESULT hr = com::S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = com::DISPID_UNKNOWN;
    if (i > 0 || runtime_->closed || !names[i]) {
      hr = com::DISP_E_UNKNOWNNAME;
      continue;
    }
    uint32_t index = runtime_->FindGlobal(FoldName(names[i]));
    if (index == Runtime::kNoGlobal) {
      hr = com::DISP_E_UNKNOWNNAME;
      continue;
    }
    GlobalKind kind = runtime_->Global(index).kind;
    if (kind != GlobalKind::kProcedure && kind != GlobalKind::kVariable && kind != GlobalKind::kConstant) {
      hr = com::DISP_E_UNKNOWNNAME;
      continue;
    }
    ids[i] = static_cast<com::DISPID>(index + 1);
  }
  return hr;
}

com::HRESULT ScriptDispatch::Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t flags,
                                    com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                                    uint32_t*) {
  if (runtime_->closed) return com::E_UNEXPECTED;
  if (id < 1 || static_cast<size_t>(id) > runtime_->GlobalCount()) return com::DISP_E_MEMBERNOTFOUND;
  GlobalEntry& g = runtime_->Global(static_cast<uint32_t>(id - 1));
  bool put = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
  if (g.kind == GlobalKind::kVariable || g.kind == GlobalKind::kConstant) {
    if (put) {
      if (g.kind == GlobalKind::kConstant) return com::DISP_E_MEMBERNOTFOUND;
      if (!params || params->cArgs != 1) return com::DISP_E_BADPARAMCOUNT;
      com::Variant value;
      com::VariantCopyInd(&value, &params->rgvarg[0]);
      StoreValue(&g.value, std::move(value));
      return com::S_OK;
    }
    if (params && params->cArgs) return com::DISP_E_BADPARAMCOUNT;
    if (result) *result = LoadSlot(&g.value).Detach();
    return com::S_OK;
  }
  if (g.kind != GlobalKind::kProcedure || put) return com::DISP_E_MEMBERNOTFOUND;
  const Procedure* p = g.procedure;
  // The caller holds this object, and through it the runtime, for the call.
  Runtime& runtime = *runtime_;
  return GuardedEntry(runtime, excepInfo, true, [&] {
    InvokeArgs args(params);
    com::Variant r = runtime.interpreter().CallProcedure(p, nullptr, args.data(), static_cast<uint32_t>(args.size()));
    if (result) *result = r.Detach();
  });
}

}  // namespace vbs
