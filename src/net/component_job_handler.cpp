#include "net/component_job_handler.h"

#include "com/variant_convert.h"
#include "script/current_site.h"
#include "script/kel_script_object.h"
#include "script/script_site.h"

namespace net {

namespace {

constexpr com::LCID kUserDefaultLocale = 0x400;

class ComponentJobHandler final : public JobHandler {
 public:
  explicit ComponentJobHandler(com::ComPtr<script::CKelScriptObject> component)
      : component_(std::move(component)), script_(component_->site()->EngineDispatch()) {}

  int32_t Run(const com::VARIANT& job, com::IDispatch* contents) override {
    if (!script_) return 0;
    com::LPCOLESTR name = u"OnAccept";
    com::DISPID id = com::DISPID_UNKNOWN;
    if (com::FAILED(script_->GetIDsOfNames(com::IID_NULL, &name, 1, kUserDefaultLocale, &id))) return 0;
    // Arguments lie last first: contents, then the job as it was queued.
    com::VARIANT args[2];
    args[0].vt = com::VT_DISPATCH;
    args[0].pdispVal = contents;
    args[1] = job;
    com::DISPPARAMS params{args, nullptr, 2, 0};
    com::Variant result;
    com::HRESULT hr;
    {
      script::ScriptSite* site = component_->site();
      script::SiteScope current(site);
      site->BeginMemberCall();
      hr = script_->Invoke(id, com::IID_NULL, kUserDefaultLocale, com::DISPATCH_METHOD, &params, result.ptr(),
                           nullptr, nullptr);
      site->EndMemberCall();
    }
    if (com::FAILED(hr)) return 0;
    com::Variant number;
    if (com::FAILED(com::VariantChangeType(&number, &result, 0, com::VT_I4))) return 0;
    return number.lVal;
  }

  // Another thread: the job running now ends with an error; the next one
  // runs as usual (an engine's stop is for one run).
  void Interrupt() override { component_->site()->Interrupt(true); }

 private:
  const com::ComPtr<script::CKelScriptObject> component_;
  const com::ComPtr<com::IDispatch> script_;  // the script's global namespace
};

}  // namespace

JobHandlerLoad LoadComponentJobHandler(const std::string& path) {
  JobHandlerLoad load;
  auto component = com::ComPtr<script::CKelScriptObject>::Attach(new script::CKelScriptObject);
  load.status = component->Load(path);
  if (load.status == 0) load.status = component->Init();
  if (load.status != 0) {
    const script::ScriptErrorRecord& error = component->error();
    load.errorFile = error.file;
    load.errorLine = error.line;
    load.errorDescription = error.description;
    return load;
  }
  load.handler = std::make_unique<ComponentJobHandler>(std::move(component));
  return load;
}

}  // namespace net
