#include "engines/jscript/jscript_engine.h"

#include <mutex>

#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Initialization.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/GCVector.h>
#include <js/SourceText.h>
#include <jsapi.h>

#include "engines/engine_factory.h"
#include "engines/jscript/builtin_overrides.h"
#include "engines/jscript/dispatch_object.h"
#include "engines/jscript/engine_state.h"
#include "engines/jscript/js_thread.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/jscript_library.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/script_object_dispatch.h"
#include "engines/jscript/source_prepass.h"
#include "engines/jscript/syntax_rewrite.h"
#include "engines/jscript/value_convert.h"

namespace jscript {
namespace {

using com::HRESULT;
using engines::ScriptState;

// Roots whose runtime is gone stay reachable here (never freed on purpose).
void Abandon(void* root) {
  static std::mutex mutex;
  static auto* abandoned = new std::vector<void*>();
  std::lock_guard lock(mutex);
  abandoned->push_back(root);
}

class JScriptEngine final : public engines::ScriptEngine {
 public:
  JScriptEngine() : shared_(std::make_shared<EngineShared>()) {
    shared_->proxies = &proxies_;
    shared_->conditional = &cc_;
  }
  ~JScriptEngine() override { Close(); }

  HRESULT InitNew() override {
    if (state_ != ScriptState::Uninitialized) return com::E_UNEXPECTED;
    shared_->interrupt.Reset();
    cx_ = ThreadContext();
    if (!cx_) return com::E_OUTOFMEMORY;
    JS::RootedObject global(cx_, NewEngineGlobal(cx_, shared_));
    if (!global) return ClearAndFail();
    JSAutoRealm realm(cx_, global);
    if (!DefineJScriptLibrary(cx_, global)) return ClearAndFail();
    global_ = std::make_unique<JS::PersistentRootedObject>(cx_, global);
    state_ = ScriptState::Initialized;
    return com::S_OK;
  }

  HRESULT SetScriptSite(engines::ScriptSite* site) override {
    if (state_ == ScriptState::Closed) return com::E_UNEXPECTED;
    shared_->site = site;
    // Items named before there was a site to ask are resolved now.
    std::vector<std::pair<std::u16string, uint32_t>> waiting;
    waiting.swap(itemsWithoutSite_);
    HRESULT result = com::S_OK;
    for (auto& [name, flags] : waiting)
      if (HRESULT hr = AddNamedItem(name, flags); com::FAILED(hr) && com::SUCCEEDED(result)) result = hr;
    return result;
  }

  HRESULT ParseScriptText(std::u16string_view code, uint32_t flags, com::VARIANT* result) override {
    if (result) com::VariantInit(result);
    if (!global_ || state_ == ScriptState::Closed) return com::E_UNEXPECTED;
    std::u16string text;
    PrepassError prepass;
    if (!cc_.Apply(code, &text, &prepass)) return ReportPrepassError(prepass, code);
    if (std::u16string rewritten; RewriteCallAssignments(text, &rewritten)) text = std::move(rewritten);
    ScanMemberUses(text, &shared_->members);
    RewrittenSource jscript;
    if (!RewriteJScriptSyntax(text, shared_->members, &jscript, &prepass)) return ReportPrepassError(prepass, code);

    JSAutoRealm realm(cx_, *global_);
    JS::RootedObject global(cx_, *global_);
    if (!InstallOverrideGroups(cx_, global, jscript.overrideGroups, &shared_->overrideGroups)) return ClearAndFail();
    bool expression = (flags & engines::kTextIsExpression) != 0;
    // Hoisted declarations first (syntax_rewrite.h), each at its own place.
    JS::RootedVector<JSScript*> scripts(cx_);
    for (const HoistedFunction& hoisted : jscript.hoisted) {
      JS::RootedScript declaration(cx_, Compile(hoisted.text, hoisted.line + 1, hoisted.column, false));
      if (!declaration) return ReportCompileFailure();
      if (!scripts.append(declaration)) return ClearAndFail();
    }
    JS::RootedScript script(cx_, Compile(jscript.text, 1, 0, expression));
    if (!script) return ReportCompileFailure();

    bool runNow = expression || (flags & engines::kTextRunImmediately) != 0 || state_ == ScriptState::Started ||
                  state_ == ScriptState::Connected;
    if (!runNow) {
      for (JSScript* declaration : scripts)
        pending_.push_back(std::make_unique<JS::PersistentRootedScript>(cx_, declaration));
      pending_.push_back(std::make_unique<JS::PersistentRootedScript>(cx_, script));
      return com::S_OK;
    }
    for (size_t i = 0; i < scripts.length(); ++i) {
      JS::RootedScript declaration(cx_, scripts[i]);
      if (HRESULT hr = Run(declaration, nullptr); com::FAILED(hr)) return hr;
    }
    return Run(script, result);
  }

  HRESULT AddNamedItem(std::u16string_view name, uint32_t flags) override {
    if (!global_ || state_ == ScriptState::Closed) return com::E_UNEXPECTED;
    if (!shared_->site) {
      itemsWithoutSite_.emplace_back(std::u16string(name), flags);
      return com::S_OK;
    }
    com::ComPtr<com::IUnknown> item;
    HRESULT hr = shared_->site->GetItemInfo(name, &item);
    if (com::FAILED(hr)) return hr;
    if (!item) return com::E_FAIL;
    com::ComPtr<com::IDispatch> dispatch;
    if (com::FAILED(item.As(&dispatch, com::IID_IDispatch))) return com::E_NOINTERFACE;
    JSAutoRealm realm(cx_, *global_);
    JS::RootedObject proxy(cx_, NewDispatchObject(cx_, dispatch.get()));
    if (!proxy) return ClearAndFail();
    JS::RootedObject global(cx_, *global_);
    if (!JS_DefineUCProperty(cx_, global, name.data(), name.size(), proxy, JSPROP_READONLY | JSPROP_PERMANENT))
      return ClearAndFail();
    if ((flags & engines::kItemGlobalMembers) && !AddGlobalMembersItem(cx_, global, proxy)) return ClearAndFail();
    return com::S_OK;
  }

  HRESULT GetScriptDispatch(com::ComPtr<com::IDispatch>* out) override {
    if (!out) return com::E_POINTER;
    out->reset();
    if (!global_ || state_ == ScriptState::Closed) return com::E_UNEXPECTED;
    JSAutoRealm realm(cx_, *global_);
    JS::RootedObject global(cx_, *global_);
    com::IDispatch* wrapper = WrapScriptObject(cx_, global);
    if (!wrapper) return com::E_OUTOFMEMORY;
    *out = com::ComPtr<com::IDispatch>::Attach(wrapper);
    return com::S_OK;
  }

  HRESULT SetScriptState(ScriptState state) override {
    if (!global_ || state_ == ScriptState::Closed) return com::E_UNEXPECTED;
    if (state == ScriptState::Closed) return Close();
    if (state != ScriptState::Started && state != ScriptState::Connected) {
      state_ = state;
      return com::S_OK;
    }
    state_ = state;
    // Queued code runs in order; the first failure stops the rest.
    while (!pending_.empty()) {
      std::unique_ptr<JS::PersistentRootedScript> next = std::move(pending_.front());
      pending_.erase(pending_.begin());
      JSAutoRealm realm(cx_, *global_);
      JS::RootedScript script(cx_, *next);
      next.reset();
      HRESULT hr = Run(script, nullptr);
      if (com::FAILED(hr)) {
        pending_.clear();
        return hr;
      }
    }
    return com::S_OK;
  }

  ScriptState GetScriptState() const override { return state_; }

  HRESULT InterruptScriptThread(uint32_t flags) override {
    shared_->interrupt.Request((flags & engines::kInterruptRaiseException) != 0);
    return com::S_OK;
  }

  HRESULT Close() override {
    if (state_ == ScriptState::Closed) return com::S_OK;
    if (ThreadContextDestroyed()) {
      // The runtime these roots lived in is gone: destroying them would
      // touch it, so they are set aside for good.
      shared_->conditional = nullptr;
      Abandon(global_.release());
      for (auto& script : pending_) Abandon(script.release());
      pending_.clear();
      shared_->site = nullptr;
      state_ = ScriptState::Closed;
      return com::S_OK;
    }
    pending_.clear();
    itemsWithoutSite_.clear();
    shared_->site = nullptr;
    if (global_) {
      // Drop what the script stored in globals (named items above all),
      // unless script objects still handed out keep the global itself.
      global_.reset();
    }
    state_ = ScriptState::Closed;
    shared_->proxies = nullptr;
    shared_->conditional = nullptr;
    proxies_.Clear();
    shared_->ReleaseHeldObjects();
    return com::S_OK;
  }

 private:
  JSScript* Compile(const std::u16string& text, unsigned line, unsigned column, bool expression) {
    JS::CompileOptions options(cx_);
    options.setFileAndLine("script", line).setColumn(column).setNoScriptRval(!expression);
    JS::SourceText<char16_t> source;
    if (!source.init(cx_, text.data(), text.size(), JS::SourceOwnership::Borrowed)) return nullptr;
    return JS::Compile(cx_, options, source);
  }

  HRESULT Run(JS::HandleScript script, com::VARIANT* result) {
    ScriptEntry entry(cx_, shared_.get());
    JS::RootedValue value(cx_);
    if (!JS_ExecuteScript(cx_, script, &value)) return ReportRunFailure();
    if (result && !JsToVariant(cx_, value, result)) return ReportRunFailure();
    return com::S_OK;
  }

  HRESULT ReportRunFailure() {
    bool stopped = TakeInterruptStop();
    if (!JS_IsExceptionPending(cx_)) {
      if (stopped || shared_->interrupt.requested()) {
        if (!shared_->interrupt.raiseError()) return com::E_ABORT;
        engines::ScriptErrorInfo error;
        error.status = com::E_ABORT;
        error.number = com::E_ABORT;
        error.source = kRuntimeErrorSource;
        error.description = u"Operation aborted";
        shared_->Report(error);
        return engines::SCRIPT_E_REPORTED;
      }
      return ReportOutOfMemory();
    }
    engines::ScriptErrorInfo error;
    TakePendingError(cx_, false, &error);
    shared_->Report(error);
    return engines::SCRIPT_E_REPORTED;
  }

  HRESULT ReportCompileFailure() {
    if (!JS_IsExceptionPending(cx_)) return ReportOutOfMemory();
    engines::ScriptErrorInfo error;
    TakePendingError(cx_, true, &error);
    shared_->Report(error);
    return engines::SCRIPT_E_REPORTED;
  }

  HRESULT ReportPrepassError(const PrepassError& prepass, std::u16string_view code) {
    engines::ScriptErrorInfo error;
    error.status = JScriptHresult(prepass.code);
    error.number = error.status;
    error.source = kCompileErrorSource;
    error.description = ErrorText(prepass.code);
    error.line = prepass.line;
    error.column = prepass.column;
    // The text of that line, for the host's message.
    size_t start = 0;
    for (uint32_t line = 0; line < prepass.line && start < code.size(); ++line) {
      size_t next = code.find(u'\n', start);
      start = next == std::u16string_view::npos ? code.size() : next + 1;
    }
    size_t end = code.find_first_of(u"\r\n", start);
    error.sourceLine = std::u16string(code.substr(start, end == std::u16string_view::npos ? code.npos : end - start));
    shared_->Report(error);
    return engines::SCRIPT_E_REPORTED;
  }

  HRESULT ReportOutOfMemory() {
    engines::ScriptErrorInfo error;
    error.status = JScriptHresult(kOutOfMemory);
    error.number = error.status;
    error.source = kRuntimeErrorSource;
    error.description = ErrorText(kOutOfMemory);
    shared_->Report(error);
    return engines::SCRIPT_E_REPORTED;
  }

  HRESULT ClearAndFail() {
    if (cx_) JS_ClearPendingException(cx_);
    return com::E_OUTOFMEMORY;
  }

  JSContext* cx_ = nullptr;
  std::shared_ptr<EngineShared> shared_;
  std::unique_ptr<JS::PersistentRootedObject> global_;
  std::vector<std::unique_ptr<JS::PersistentRootedScript>> pending_;
  ConditionalCompiler cc_;
  WeakObjectCache proxies_;
  std::vector<std::pair<std::u16string, uint32_t>> itemsWithoutSite_;
  ScriptState state_ = ScriptState::Uninitialized;
};

std::unique_ptr<engines::ScriptEngine> CreateEngine() { return std::make_unique<JScriptEngine>(); }

}  // namespace

std::unique_ptr<engines::ScriptEngine> NewJScriptEngine() { return CreateEngine(); }

void RegisterJScriptEngine() {
  for (auto name : {u"JScript", u"JavaScript", u"ECMAScript"}) engines::RegisterLanguage(name, CreateEngine);
}

}  // namespace jscript
