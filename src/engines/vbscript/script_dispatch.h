// The engine's script dispatch: global procedures and variables by name.
//
// DISPIDs are global table indices + 1. A name that is not a procedure,
// variable or constant is DISP_E_UNKNOWNNAME, which hosts read as "the script
// does not define it". A script error in a call from the host is reported to
// the site (and the call fails with SCRIPT_E_REPORTED); in a call made while
// script code runs it travels back in the EXCEPINFO.
#pragma once

#include <atomic>
#include <memory>

#include "com/com_object.h"
#include "com/interfaces.h"
#include "engines/vbscript/runtime.h"

namespace vbs {

class ScriptDispatch final : public com::ComObject<ScriptDispatch, com::IDispatch> {
 public:
  explicit ScriptDispatch(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(const com::IID& riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, const com::IID& riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override;

 private:
  ~ScriptDispatch() = default;
  const std::shared_ptr<Runtime> runtime_;
};

}  // namespace vbs
