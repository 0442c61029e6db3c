#include "script/kel_script.h"

#include <new>

#include "com/codepage.h"
#include "core/script_raise.h"
#include "package/file_space.h"
#include "package/path_rule.h"
#include "script/current_site.h"
#include "script/script_error_object.h"
#include "script/script_text.h"

namespace script {

namespace {

bool StartsWithSeparator(std::string_view path) { return !path.empty() && (path[0] == '\\' || path[0] == '/'); }

// Reads the whole file at an application path. 404 when nothing (or a
// folder) is there; 500 when it cannot be read or held.
int32_t ReadScriptFile(const std::string& path, std::string* bytes, bool* fromPackage) {
  pkg::FileSpace* space = pkg::ProcessFileSpace();
  if (!space) return kLoadNotFound;
  std::shared_ptr<pkg::File> file;
  if (com::FAILED(space->chain().Open(path, &file)) || !file || file->isFolder()) return kLoadNotFound;
  try {
    if (auto content = file->content()) {
      *fromPackage = true;
      bytes->assign(content->bytes.begin(), content->bytes.end());
      return kLoadOk;
    }
    *fromPackage = false;
    bytes->clear();
    bytes->reserve(static_cast<size_t>(file->Length()));
    char buffer[65536];
    for (;;) {
      size_t read = 0;
      if (com::FAILED(file->Read(buffer, sizeof buffer, &read))) return kLoadFailed;
      if (read == 0) break;
      bytes->append(buffer, read);
    }
  } catch (const std::bad_alloc&) {
    return kLoadFailed;
  }
  return kLoadOk;
}

bool IsOnOrTrue(std::string_view value) {
  return com::EqualsIgnoreCaseAscii(value, "on") || com::EqualsIgnoreCaseAscii(value, "true");
}

SystemObjectSource gSystemObjectSource = nullptr;

}  // namespace

void SetSystemObjectSource(SystemObjectSource source) { gSystemObjectSource = source; }

com::ComPtr<com::IDispatch> SystemObject() { return gSystemObjectSource ? gSystemObjectSource() : nullptr; }

const core::RuntimeClass CKelScript::kRuntimeClass{"CKelScript", &core::CKelSafeObject::kRuntimeClass, nullptr};

using Rows = core::RowsOf<CKelScript>;
constexpr core::DispatchRow CKelScript::kRows[] = {
    Rows::WriteOnly<&CKelScript::PutSourceFromScript>("Source"),
    Rows::Stored<&CKelScript::language_>("Language"),
    Rows::Stored<&CKelScript::enableDebug_>("EnableDebug"),
    Rows::Stored<&CKelScript::stepDebug_>("StepDebug"),
    Rows::Stored<&CKelScript::transaction_>("Transaction"),
    Rows::Method<&CKelScript::LoadFromScript>("Load"),
    Rows::Method<&CKelScript::AddNameItem>("AddNameItem"),
    Rows::Method<&CKelScript::RunFromScript>("Run"),
    Rows::Method<&CKelScript::CloseFromScript>("Close"),
    Rows::Method<&CKelScript::SetGlobalObjects>("SetGlobalObjects"),
    Rows::Method<&CKelScript::GetLastError>("GetLastError"),
};
constexpr core::DispatchTable CKelScript::kDispatchTable = core::MakeTable(kRows, &core::CKelSafeObject::kDispatchTable);

CKelScript::CKelScript() : site_(com::ComPtr<ScriptSite>::Attach(ScriptSite::Create())) {}

CKelScript::~CKelScript() {
  if (site_) site_->Close();
}

void CKelScript::NewSite() {
  if (site_) site_->Close();
  site_ = com::ComPtr<ScriptSite>::Attach(ScriptSite::Create());
  error_.Clear();
  currentFile_.clear();
  openFlags_.clear();
  packageFileCount_ = diskFileCount_ = generatedLineCount_ = 0;
  code_.clear();
}

void CKelScript::ResetScript() {
  NewSite();
  enableDebug_ = false;
  stepDebug_ = false;
  transaction_ = 0;
}

std::string CKelScript::ResolvePath(std::string_view path) const {
  std::optional<std::string> joined;
  if (!currentFile_.empty() && !StartsWithSeparator(path)) {
    size_t slash = currentFile_.find_last_of("\\/");
    std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(currentFile_).substr(0, slash + 1);
    joined = pkg::JoinPath(folder, path);
  } else {
    joined = pkg::JoinPath("", path);
  }
  // A path the rule refuses is "not found"; an empty one never names a file.
  return joined.value_or(std::string());
}

void CKelScript::SetLoaderError(std::string_view description, int32_t line) {
  site_->SetError(kParserErrorSource, description, currentFile_, line);
  CopySiteError();
}

void CKelScript::CopySiteError() {
  if (site_) error_ = site_->error();
}

int32_t CKelScript::Load(const std::string& path) {
  NewSite();
  if (ScriptSite* caller = CurrentSite()) currentFile_ = caller->mainFile();
  std::string resolved = ResolvePath(path);
  Prepare();
  int32_t result = resolved.empty() ? kLoadNotFound : Include(resolved, 0);
  if (result != kLoadOk) return result;
  currentFile_.clear();
  site_->SetScriptName(com::Utf8ToUtf16(resolved));
  std::u16string code = com::Utf8ToUtf16(code_);
  code_.clear();
  return CreateAndParse(code);
}

void CKelScript::PutSource(const std::string& text) {
  NewSite();
  CreateAndParse(com::Utf8ToUtf16(text));
}

int32_t CKelScript::CreateAndParse(std::u16string_view code) {
  if (!site_->CreateEngine(com::Utf8ToUtf16(language_), enableDebug_, stepDebug_, transaction_) ||
      !site_->Parse(code)) {
    CopySiteError();
    return kLoadFailed;
  }
  return AfterParse() == 0 ? kLoadOk : kLoadFailed;
}

int32_t CKelScript::Include(std::string_view path, int32_t line) {
  std::string file(path);
  std::vector<std::string>& files = site_->fileList();
  size_t number = files.size();
  for (size_t i = 0; i < files.size(); ++i)
    if (com::EqualsIgnoreCaseAscii(files[i], file)) number = i;
  if (number < files.size() && openFlags_[number]) {
    SetLoaderError("Cyclic Include \"" + file + "\"", line);
    return kLoadFailed;
  }
  if (number == files.size()) {
    files.push_back(file);
    openFlags_.push_back(0);
  }
  openFlags_[number] = 1;
  std::string including = std::exchange(currentFile_, file);
  auto finish = [&](int32_t result) {
    openFlags_[number] = 0;
    currentFile_ = including;
    return result;
  };

  std::string bytes;
  bool fromPackage = false;
  int32_t read = ReadScriptFile(file, &bytes, &fromPackage);
  if (read == kLoadNotFound) {
    if (!including.empty()) {
      currentFile_ = including;
      SetLoaderError("Include File \"" + file + "\" not found.", line);
    }
    return finish(kLoadNotFound);
  }
  if (read != kLoadOk) return finish(read);
  ++(fromPackage ? packageFileCount_ : diskFileCount_);
  if (bytes.empty()) return finish(kLoadOk);

  int32_t result = Translate(bytes, &code_, static_cast<uint32_t>(number));
  if (result == kLoadOk) site_->SetMainFile(file);
  return finish(result);
}

int32_t CKelScript::Translate(std::string_view bytes, std::string* code, uint32_t fileNumber) {
  std::string text = DecodeScriptBytes(bytes);
  DirectiveBlock block = ReadDirectiveBlock(text);
  for (const Directive& d : block.directives) {
    switch (d.kind) {
      case DirectiveKind::Include: {
        std::string resolved = ResolvePath(pkg::LowerAscii(d.value));
        int32_t result;
        if (resolved.empty()) {
          SetLoaderError("Include File \"" + pkg::LowerAscii(d.value) + "\" not found.", static_cast<int32_t>(d.line));
          result = kLoadNotFound;
        } else {
          result = Include(resolved, static_cast<int32_t>(d.line));
        }
        if (result != kLoadOk) return kLoadFailed;
        break;
      }
      case DirectiveKind::Language:
        language_ = d.value;
        break;
      case DirectiveKind::Debug:
        enableDebug_ = IsOnOrTrue(d.value);
        if (com::EqualsIgnoreCaseAscii(d.value, "step")) stepDebug_ = true;
        break;
      case DirectiveKind::Transaction:
        if (com::EqualsIgnoreCaseAscii(d.value, "Required")) transaction_ = kTransactionRequired;
        else if (com::EqualsIgnoreCaseAscii(d.value, "Requires_New")) transaction_ = kTransactionRequiresNew;
        else if (com::EqualsIgnoreCaseAscii(d.value, "Supported")) transaction_ = kTransactionSupported;
        else if (com::EqualsIgnoreCaseAscii(d.value, "Not_Supported")) transaction_ = kTransactionNotSupported;
        break;
    }
  }
  AppendChunk(std::string_view(text).substr(block.codeStart), fileNumber, block.codeLine);
  return kLoadOk;
}

void CKelScript::AppendChunk(std::string_view text, uint32_t fileNumber, uint32_t firstLine) {
  site_->lineMap().Append(generatedLineCount_, fileNumber, firstLine);
  code_.append(text);
  code_.append("\r\n");
  generatedLineCount_ += 1 + CountLineFeeds(text);
}

void CKelScript::AddNameItem(const std::string& name, com::IDispatch* object) {
  AddNamedObject(com::Utf8ToUtf16(name), object);
}

void CKelScript::AddNamedObject(std::u16string_view name, com::IDispatch* object) {
  if (site_ && site_->hasEngine()) site_->AddNamedItem(name, object);
}

void CKelScript::SetGlobalObjects() {
  if (!site_ || !site_->hasEngine()) return;
  ScriptSite* caller = CurrentSite();
  if (caller && caller != site_.get()) {
    for (auto& [name, object] : caller->NamedItems()) site_->AddNamedItem(name, object.get());
    return;
  }
  if (com::ComPtr<com::IDispatch> system = SystemObject()) site_->AddNamedItem(u"Velmar", system.get());
}

namespace {

// Runs of scripts nested on this thread (a script that runs a script ...).
thread_local uint32_t t_runDepth = 0;

}  // namespace

void CKelScript::RefuseWhileRunning() const {
  if (running_) core::RaiseError(kRunningScriptText);
}

int32_t CKelScript::LoadFromScript(const std::string& path) {
  RefuseWhileRunning();
  return Load(path);
}

void CKelScript::PutSourceFromScript(const std::string& text) {
  RefuseWhileRunning();
  PutSource(text);
}

void CKelScript::CloseFromScript() {
  RefuseWhileRunning();
  Close();
}

int32_t CKelScript::RunFromScript() {
  RefuseWhileRunning();
  if (t_runDepth >= kMaxNestedRuns) core::RaiseError(kNestedTooDeepText);
  return Run();
}

int32_t CKelScript::Run() {
  com::ComPtr<ScriptSite> site = site_;
  if (!site) return 0;
  if (running_ || t_runDepth >= kMaxNestedRuns) {
    site->SetError(kHostErrorSource, running_ ? kRunningScriptText : kNestedTooDeepText, {}, 0);
    CopySiteError();
    return -1;
  }
  struct RunScope {
    CKelScript* script;
    explicit RunScope(CKelScript* s) : script(s) {
      script->running_ = true;
      ++t_runDepth;
    }
    ~RunScope() {
      script->running_ = false;
      --t_runDepth;
    }
  } scope(this);
  RegisterRunningSite(site.get());
  int32_t step;
  {
    SiteScope current(site.get());
    if (site->trace()) site->AddNamedItem(u"Trace", site->trace());
    step = site->Start();
  }
  int32_t end = site->End(0);
  UnregisterRunningSite(site.get());
  if (step != 0 || end != 0) {
    CopySiteError();
    return step != 0 ? step : end;
  }
  return 0;
}

void CKelScript::Close() { ResetScript(); }

com::ComPtr<com::IDispatch> CKelScript::GetLastError() {
  bool copied = false;
  if (error_.line == 0) {
    CopySiteError();
    copied = true;
  }
  CKelScriptError* object = CKelScriptError::FromRecord(error_);
  if (!object) core::RaiseOutOfMemory();
  if (copied) error_.Clear();
  return com::ComPtr<com::IDispatch>::Attach(static_cast<com::IDispatch*>(object));
}

void EndCurrentScript(int32_t exitCode) {
  if (ScriptSite* site = CurrentSite()) {
    com::ComPtr<ScriptSite> keep(site);
    site->End(exitCode);
  }
}

}  // namespace script
