// Where foreign code calls into script code: incoming arguments, and the
// ScriptError that must turn into an HRESULT and an EXCEPINFO there.
#pragma once

#include <memory>
#include <new>
#include <vector>

#include "com/interfaces.h"
#include "engines/script_engine.h"
#include "engines/vbscript/runtime.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs {

// The arguments of an Invoke, first argument first. VT_BYREF|VT_VARIANT
// arguments stay references (they bind ByRef parameters).
std::vector<com::Variant> ArgsFromParams(const com::DISPPARAMS* params);

// The same, held inline when there are few: the common call from foreign
// code then allocates nothing.
class InvokeArgs {
 public:
  explicit InvokeArgs(const com::DISPPARAMS* params);
  ~InvokeArgs();
  InvokeArgs(const InvokeArgs&) = delete;
  InvokeArgs& operator=(const InvokeArgs&) = delete;

  com::Variant* data() { return args_; }
  uint32_t size() const { return count_; }

 private:
  static constexpr uint32_t kInline = 6;
  alignas(com::Variant) unsigned char inline_[kInline * sizeof(com::Variant)];
  std::unique_ptr<com::Variant[]> heap_;
  com::Variant* args_;
  uint32_t count_;
};

// Fills info (when given) and returns DISP_E_EXCEPTION.
com::HRESULT ToExcepInfo(const ScriptError& error, com::EXCEPINFO* info);

// Tells the site (a silent interruption is not an error).
void ReportToSite(Runtime& runtime, const ScriptError& error);

// Runs body as a call from foreign code: counts the entry, tells the site
// OnEnterScript/OnLeaveScript at the outermost level, and turns a ScriptError
// into DISP_E_EXCEPTION; when reportToSite and this is the outermost entry the
// error goes to the site instead and the result is SCRIPT_E_REPORTED.
template <class F>
com::HRESULT GuardedEntry(Runtime& runtime, com::EXCEPINFO* info, bool reportToSite, F&& body) {
  bool outermost = runtime.depth == 0;
  if (outermost) {
    // A silent stop that found no run in progress is not for this run.
    uint32_t silent = Runtime::kInterruptSilent;
    if (runtime.interrupt.load(std::memory_order_relaxed) == silent)
      runtime.interrupt.compare_exchange_strong(silent, 0);
    if (runtime.site) runtime.site->OnEnterScript();
  }
  ++runtime.depth;
  com::HRESULT hr = com::S_OK;
  try {
    body();
  } catch (const ScriptError& e) {
    if (outermost && reportToSite) {
      ReportToSite(runtime, e);
      hr = e.interrupt && e.description.empty() ? com::E_ABORT : engines::SCRIPT_E_REPORTED;
    } else {
      hr = ToExcepInfo(e, info);
    }
  } catch (const std::bad_alloc&) {
    hr = com::E_OUTOFMEMORY;
  }
  --runtime.depth;
  if (outermost) {
    // The run a stop was asked for is over.
    runtime.interrupt.store(0, std::memory_order_relaxed);
    if (runtime.site) runtime.site->OnLeaveScript();
  }
  return hr;
}

}  // namespace vbs
