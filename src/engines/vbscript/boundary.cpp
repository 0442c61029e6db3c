#include "engines/vbscript/boundary.h"

#include "engines/vbscript/lexer.h"
#include "engines/vbscript/value.h"

namespace vbs {

namespace {

void CopyArgs(const com::DISPPARAMS& params, com::Variant* args) {
  const uint32_t n = params.cArgs;
  for (uint32_t i = 0; i < n; ++i) {
    const com::VARIANT& in = params.rgvarg[n - 1 - i];
    com::Variant& out = args[i];
    if (in.vt == kVtRef) {
      out.vt = kVtRef;
      out.pvarVal = in.pvarVal;
    } else {
      com::VariantCopyInd(&out, &in);
    }
  }
}

}  // namespace

std::vector<com::Variant> ArgsFromParams(const com::DISPPARAMS* params) {
  std::vector<com::Variant> args;
  if (!params || !params->rgvarg) return args;
  args.resize(params->cArgs);
  CopyArgs(*params, args.data());
  return args;
}

InvokeArgs::InvokeArgs(const com::DISPPARAMS* params)
    : count_(params && params->rgvarg ? params->cArgs : 0) {
  if (count_ <= kInline) {
    args_ = reinterpret_cast<com::Variant*>(inline_);
    for (uint32_t i = 0; i < count_; ++i) new (&args_[i]) com::Variant();
  } else {
    heap_ = std::make_unique<com::Variant[]>(count_);
    args_ = heap_.get();
  }
  if (count_) CopyArgs(*params, args_);
}

InvokeArgs::~InvokeArgs() {
  if (heap_) return;
  for (uint32_t i = 0; i < count_; ++i) args_[i].~Variant();
}

com::HRESULT ToExcepInfo(const ScriptError& error, com::EXCEPINFO* info) {
  if (info) {
    *info = com::EXCEPINFO{};
    info->scode = error.status;
    info->bstrSource = com::SysAllocString(error.source);
    info->bstrDescription = com::SysAllocString(error.description);
    if (!error.helpFile.empty()) info->bstrHelpFile = com::SysAllocString(error.helpFile);
    info->dwHelpContext = error.helpContext;
  }
  return com::DISP_E_EXCEPTION;
}

void ReportToSite(Runtime& runtime, const ScriptError& error) {
  if (!runtime.site) return;
  if (error.interrupt && error.description.empty()) return;
  engines::ScriptErrorInfo info;
  info.status = error.status;
  info.number = error.number;
  info.source = error.source;
  info.description = error.description;
  if (!error.subject.empty()) info.description.append(u": '").append(error.subject).append(u"'");
  info.helpFile = error.helpFile;
  info.helpContext = error.helpContext;
  info.line = error.line;
  info.column = error.column;
  if (error.positioned) info.sourceLine = Lexer::LineText(runtime.source, error.line);
  runtime.site->OnScriptError(info);
}

}  // namespace vbs
