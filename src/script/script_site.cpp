#include "script/script_site.h"

#include <chrono>
#include <climits>
#include <thread>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "engines/engine_factory.h"
#include "script/current_site.h"

namespace script {

namespace {

constexpr com::LCID kUserDefaultLocale = 0x400;
constexpr std::string_view kUnknownLanguage = "Unknown scripting language.";
constexpr std::string_view kNoTransactionText = "Transaction not supported.";

}  // namespace

ScriptSite* ScriptSite::Create() { return new ScriptSite(); }

ScriptSite::ScriptSite() {
  if (TraceLog* log = NewTraceLog()) {
    trace_ = log;
    traceObject_ = com::ComPtr<com::IDispatch>::Attach(log->dispatch());
  }
}

ScriptSite::~ScriptSite() { Close(); }

void ScriptSite::Release() {
  if (refs_.fetch_sub(1) == 1) delete this;
}

bool ScriptSite::CreateEngine(std::u16string_view language, bool enableDebug, bool stepDebug, int32_t transaction) {
  // There is no debugger here: the switches are kept and have no effect.
  enableDebug_ = enableDebug || stepDebug;
  stepDebug_ = stepDebug;
  transactionMode_ = transaction;
  std::unique_ptr<engines::ScriptEngine> engine;
  if (com::FAILED(engines::CreateEngine(language, &engine)) || !engine ||
      com::FAILED(engine->InitNew())) {
    SetError(kHostErrorSource, kUnknownLanguage, {}, 0);
    return false;
  }
  std::lock_guard<std::mutex> guard(engineLock_);
  engine_ = std::move(engine);
  return true;
}

bool ScriptSite::Parse(std::u16string_view code) {
  if (!engine_) return false;
  com::HRESULT hr = engine_->SetScriptSite(this);
  if (com::SUCCEEDED(hr)) {
    hr = engine_->ParseScriptText(code, engines::kTextIsPersistent, nullptr);
  }
  if (com::FAILED(hr) && error_.empty()) {
    // An engine that failed without reporting: keep the status at least.
    error_.source = std::string(kHostErrorSource);
    error_.number = hr;
    error_.description = com::HresultText(hr);
  }
  return com::SUCCEEDED(hr);
}

com::ComPtr<com::IDispatch> ScriptSite::EngineDispatch() {
  com::ComPtr<com::IDispatch> dispatch;
  if (engine_) engine_->GetScriptDispatch(&dispatch);
  return dispatch;
}

void ScriptSite::SetScriptName(std::u16string name) {
  if (trace_) trace_->SetName(name);
  scriptName_ = std::move(name);
}

void ScriptSite::AddNamedItem(std::u16string_view name, com::IDispatch* object) {
  if (!engine_) return;
  // Stored first: an engine may ask for the object (GetItemInfo) at once.
  com::ComPtr<com::IDispatch> replaced;
  bool found = false;
  for (auto& item : namedItems_) {
    if (com::EqualsIgnoreCaseAscii(item.first, name)) {
      replaced = std::exchange(item.second, com::ComPtr<com::IDispatch>(object));
      found = true;
      break;
    }
  }
  if (!found) namedItems_.emplace_back(std::u16string(name), com::ComPtr<com::IDispatch>(object));
  engine_->AddNamedItem(name, engines::kItemIsVisible);
}

std::vector<std::pair<std::u16string, com::ComPtr<com::IDispatch>>> ScriptSite::NamedItems() const {
  std::vector<std::pair<std::u16string, com::ComPtr<com::IDispatch>>> items;
  for (const auto& item : namedItems_)
    if (item.second) items.push_back(item);
  return items;
}

void ScriptSite::WriteTrace(std::u16string_view text) {
  if (trace_) trace_->Append(text);
}

void ScriptSite::SetError(std::string_view source, std::string_view description, std::string file, int32_t line) {
  error_.source.assign(source);
  error_.description.assign(description);
  error_.file = std::move(file);
  error_.line = line;
  error_.number = 0;
}

int32_t ScriptSite::Start() {
  if (!engine_) return result_;
  {
    std::lock_guard<std::mutex> guard(sleepLock_);
    interrupted_ = false;
  }
  // There are no object contexts here: "Supported" runs without one, and
  // modes that need a new transaction cannot run at all.
  if (transactionMode_ == kTransactionSupported) transactionMode_ = kTransactionNotSupported;
  if (transactionMode_ == kTransactionRequiresNew) transactionMode_ = kTransactionRequired;
  if (transactionMode_ != kTransactionNotSupported) {
    SetError(kHostErrorSource, kNoTransactionText, {}, 0);
    result_ = -1;
    return result_;
  }
  engine_->GetScriptDispatch(&scriptDispatch_);
  engine_->SetScriptState(engines::ScriptState::Started);
  return result_;
}

bool ScriptSite::CallProcedure(std::u16string_view name, com::VARIANT* args, uint32_t argCount) {
  com::ComPtr<com::IDispatch> dispatch = scriptDispatch_;
  if (!dispatch && engine_) engine_->GetScriptDispatch(&dispatch);
  if (!dispatch) return false;
  std::u16string text(name);
  com::LPCOLESTR names[] = {text.c_str()};
  com::DISPID id = com::DISPID_UNKNOWN;
  if (com::FAILED(dispatch->GetIDsOfNames(com::IID_NULL, names, 1, kUserDefaultLocale, &id))) return false;
  SiteScope current(this);
  com::DISPPARAMS params{args, nullptr, argCount, 0};
  com::Variant result;
  dispatch->Invoke(id, com::IID_NULL, kUserDefaultLocale, com::DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  return true;
}

int32_t ScriptSite::End(int32_t exitCode) {
  if (scriptDispatch_) {
    com::ComPtr<com::IDispatch> dispatch = std::move(scriptDispatch_);
    scriptDispatch_ = nullptr;
    if (result_ == 0) result_ = exitCode;
    SiteScope current(this);
    auto call = [&](std::u16string_view name) {
      std::u16string text(name);
      com::LPCOLESTR names[] = {text.c_str()};
      com::DISPID id = com::DISPID_UNKNOWN;
      if (com::FAILED(dispatch->GetIDsOfNames(com::IID_NULL, names, 1, kUserDefaultLocale, &id))) return;
      com::DISPPARAMS none{nullptr, nullptr, 0, 0};
      com::Variant ignored;
      dispatch->Invoke(id, com::IID_NULL, kUserDefaultLocale, com::DISPATCH_METHOD, &none, &ignored, nullptr,
                       nullptr);
    };
    if (result_ == 0) call(u"OnScriptEnd");
    if (result_ != 0) commit_ = false;
    // No transaction context can exist here (Start refuses the modes that
    // need one), so the transaction events never run.
    alive_ = false;
    if (result_ != 0) call(u"OnScriptError");
  }
  Interrupt(false);
  return result_;
}

void ScriptSite::Interrupt(bool raise) {
  {
    std::lock_guard<std::mutex> guard(sleepLock_);
    interrupted_ = true;
  }
  sleepWake_.notify_all();
  std::lock_guard<std::mutex> guard(engineLock_);
  if (engine_) engine_->InterruptScriptThread(raise ? engines::kInterruptRaiseException : 0);
}

void ScriptSite::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(sleepLock_);
  auto interrupted = [this] { return interrupted_; };
  if (ms == UINT32_MAX)
    sleepWake_.wait(lock, interrupted);
  else
    sleepWake_.wait_for(lock, std::chrono::milliseconds(ms), interrupted);
}

void SleepInterruptibly(uint32_t ms) {
  if (ScriptSite* site = CurrentSite()) return site->Sleep(ms);
  if (ms == UINT32_MAX) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ScriptSite::Close() {
  End(result_);
  std::unique_ptr<engines::ScriptEngine> engine;
  {
    std::lock_guard<std::mutex> guard(engineLock_);
    engine = std::move(engine_);
  }
  if (engine) engine->Close();
  engine.reset();
  alive_ = true;
  result_ = 0;
  transactionMode_ = kTransactionNotSupported;
  commit_ = true;
  error_.source.clear();
  error_.description.clear();
  mainFile_.clear();
  auto items = std::move(namedItems_);
  namedItems_.clear();
  UnregisterRunningSite(this);
}

com::HRESULT ScriptSite::GetItemInfo(std::u16string_view name, com::ComPtr<com::IUnknown>* item) {
  if (!item) return com::E_POINTER;
  if (com::EqualsIgnoreCaseAscii(name, u"Trace")) {
    if (!traceObject_) return com::E_FAIL;
    *item = com::ComPtr<com::IUnknown>(traceObject_.get());
    return com::S_OK;
  }
  for (const auto& entry : namedItems_) {
    if (com::EqualsIgnoreCaseAscii(entry.first, name) && entry.second) {
      *item = com::ComPtr<com::IUnknown>(entry.second.get());
      return com::S_OK;
    }
  }
  return com::E_FAIL;
}

void ScriptSite::BeginMemberCall() {
  if (memberCallDepth_++ > 0) return;
  memberError_.Clear();
  // A member call is a run of its own: the end of an earlier run must not
  // cut its waits short.
  std::lock_guard<std::mutex> guard(sleepLock_);
  interrupted_ = false;
}

void ScriptSite::EndMemberCall() {
  if (memberCallDepth_ > 0) --memberCallDepth_;
}

void ScriptSite::OnScriptError(const engines::ScriptErrorInfo& info) {
  ScriptSite* current = CurrentSite();
  bool memberCall = memberCallDepth_ > 0;
  if (memberCall ? !memberError_.empty() : (!alive_ || (result_ != 0 && current == this))) return;

  uint32_t fileNumber = 0, line = info.line;
  std::string file;
  if (lineMap_.Map(info.line, &fileNumber, &line) && fileNumber < fileList_.size()) file = fileList_[fileNumber];

  std::string description = com::Utf16ToUtf8(info.description);
  uint32_t status = static_cast<uint32_t>(info.status);
  if (description.empty() && (status & 0xFFFF0000u) == 0x80070000u) description = com::Win32ErrorText(status & 0xFFFF);

  ScriptErrorRecord& record = memberCall ? memberError_ : error_;
  record.source = com::Utf16ToUtf8(info.source);
  record.number = info.status;
  record.file = std::move(file);
  record.line = static_cast<int32_t>(line);
  record.description = description;
  if (!memberCall) result_ = -1;

  std::u16string traceText = com::Utf8ToUtf16(TraceLine(record.line, description));
  WriteTrace(traceText);
  if (current && current != this) current->WriteTrace(traceText);
}

}  // namespace script
