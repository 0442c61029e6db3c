#include "engines/vbscript/boundary.h"

#include "engines/vbscript/lexer.h"
#include "engines/vbscript/value.h"

namespace vbs {

std::vector<com::Variant> ArgsFromParams(const com::DISPPARAMS* params) {
  std::vector<com::Variant> args;
  if (!params || !params->rgvarg) return args;
  uint32_t n = params->cArgs;
  args.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const com::VARIANT& in = params->rgvarg[n - 1 - i];
    com::Variant& out = args[i];
    if (in.vt == kVtRef) {
      out.vt = kVtRef;
      out.pvarVal = in.pvarVal;
    } else {
      com::VariantCopyInd(&out, &in);
    }
  }
  return args;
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
