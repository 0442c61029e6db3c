#include "script/kel_script_object.h"

#include <algorithm>
#include <cstdlib>

#include "com/bstr.h"
#include "com/codepage.h"
#include "com/com_object.h"
#include "os/interface_table.h"
#include "os/main_thread.h"
#include "os/thread_context.h"
#include "script/current_site.h"
#include "script/xml_reader.h"

namespace script {

namespace {

constexpr com::LCID kUserDefaultLocale = 0x400;

bool IsOnOrTrue(std::string_view value) {
  return com::EqualsIgnoreCaseAscii(value, "on") || com::EqualsIgnoreCaseAscii(value, "true");
}

com::DISPID ResolveName(com::IDispatch& script, const std::u16string& name) {
  if (name.empty()) return com::DISPID_UNKNOWN;
  com::LPCOLESTR names[] = {name.c_str()};
  com::DISPID id = com::DISPID_UNKNOWN;
  if (com::FAILED(script.GetIDsOfNames(com::IID_NULL, names, 1, kUserDefaultLocale, &id))) return com::DISPID_UNKNOWN;
  return id;
}

com::HRESULT FillError(com::EXCEPINFO* info, com::HRESULT number, std::string_view source,
                       std::string_view description) {
  if (info) {
    com::ClearExcepInfo(info);
    info->scode = number;
    info->bstrSource = com::SysAllocString(std::u16string_view(com::Utf8ToUtf16(source)));
    info->bstrDescription = com::SysAllocString(std::u16string_view(com::Utf8ToUtf16(description)));
  }
  return com::DISP_E_EXCEPTION;
}

}  // namespace

// The component face: the public members of the file as an IDispatch.
class CKelScriptObject::Face final : public com::IDispatch, public com::IObjectSafety {
 public:
  explicit Face(CKelScriptObject* outer) : outer_(outer) {}

  com::HRESULT QueryInterface(com::REFIID riid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
      *object = static_cast<com::IDispatch*>(this);
    } else if (riid == com::IID_IObjectSafety) {
      *object = static_cast<com::IObjectSafety*>(this);
    } else {
      return com::E_NOTIMPL;
    }
    AddRef();
    return com::S_OK;
  }
  com::ULONG AddRef() override { return outer_->AddRef(); }
  com::ULONG Release() override { return outer_->Release(); }

  com::HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, com::LPCOLESTR* names, uint32_t count, com::LCID,
                             com::DISPID* ids) override {
    if (!outer_->entry_ && outer_->ownedByThisThread()) return com::E_NOTIMPL;
    if (!names || !ids) return com::E_POINTER;
    com::HRESULT hr = com::S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      ids[i] = com::DISPID_UNKNOWN;
      // Named arguments are not offered: only the member's own name resolves.
      if (i > 0 || com::FAILED(outer_->FindMember(names[i], &ids[i]))) hr = com::DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override {
    return outer_->InvokeMember(id, lcid, flags, params, result, excepInfo, argErr);
  }

  com::HRESULT GetInterfaceSafetyOptions(com::REFIID riid, uint32_t* supported, uint32_t* enabled) override {
    return outer_->GetInterfaceSafetyOptions(riid, supported, enabled);
  }
  com::HRESULT SetInterfaceSafetyOptions(com::REFIID riid, uint32_t mask, uint32_t enabled) override {
    return outer_->SetInterfaceSafetyOptions(riid, mask, enabled);
  }

 private:
  CKelScriptObject* const outer_;
};

// The script dispatch as the face calls it: on the owner thread, with the
// member call's own error turned into the caller's exception. This is what
// the interface table holds for a main-thread component, so the error is
// read on the thread that recorded it, inside the call.
class CKelScriptObject::MemberEntry final : public com::ComObject<MemberEntry, com::IDispatch> {
 public:
  MemberEntry(com::ComPtr<com::IDispatch> script, com::ComPtr<ScriptSite> site)
      : script_(std::move(script)), site_(std::move(site)) {}

  com::HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return com::E_POINTER;
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID riid, com::LPCOLESTR* names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override {
    return script_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) override {
    com::HRESULT hr;
    {
      // The component's script runs now: relative paths, Shell.Quit and
      // traces concern it, not the caller.
      SiteScope current(site_.get());
      site_->BeginMemberCall();
      hr = script_->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
      site_->EndMemberCall();
    }
    if (com::FAILED(hr)) {
      const ScriptErrorRecord& error = site_->memberError();
      if (error.number != 0) hr = FillError(excepInfo, error.number, error.source, error.description);
    }
    // Components whose last reference went on another thread die here, now
    // that this thread's call is over.
    if (os::ThreadContext* context = os::CurrentThreadContext()) context->RunInbox();
    return hr;
  }

 private:
  const com::ComPtr<com::IDispatch> script_;
  const com::ComPtr<ScriptSite> site_;
};

const core::RuntimeClass CKelScriptObject::kRuntimeClass{"CKelScriptObject", &CKelScript::kRuntimeClass, nullptr};

using Rows = core::RowsOf<CKelScriptObject>;
constexpr core::DispatchRow CKelScriptObject::kRows[] = {
    Rows::ReadOnly<&CKelScriptObject::ProgID>("ProgID"),
    Rows::ReadOnly<&CKelScriptObject::ClassID>("ClassID"),
    Rows::ReadOnly<&CKelScriptObject::Object>("Object"),
    Rows::Method<&CKelScriptObject::Init>("Init"),
    Rows::Method<&CKelScriptObject::RunFromScript>("Run"),
    Rows::Method<&CKelScriptObject::LoadObject>("LoadObject"),
};
constexpr core::DispatchTable CKelScriptObject::kDispatchTable = core::MakeTable(kRows, &CKelScript::kDispatchTable);

CKelScriptObject::CKelScriptObject()
    : face_(std::make_unique<Face>(this)),
      owner_(std::this_thread::get_id()),
      ownerIsMain_(os::IsMainThread()) {
  if (os::ThreadContext* context = os::CurrentThreadContext()) ownerInbox_ = context->inbox();
}

CKelScriptObject::~CKelScriptObject() { ReleaseComponent(); }

void CKelScriptObject::FinalRelease() {
  if (ownedByThisThread() || (!ownerIsMain_ && !ownerInbox_)) {
    delete this;
    return;
  }
  // The engine must die on its own thread. When that thread no longer takes
  // work the object is kept: at the end of the process that is the lesser harm.
  if (ownerIsMain_) {
    os::CallOnMainThread([this] { delete this; });
    return;
  }
  ownerInbox_->Post([this] { delete this; });
}

com::ComPtr<com::IDispatch> CKelScriptObject::Object() { return com::ComPtr<com::IDispatch>(face_.get()); }

void CKelScriptObject::ReleaseComponent() {
  uint32_t cookie;
  {
    std::lock_guard<std::mutex> guard(tableLock_);
    cookie = std::exchange(tableCookie_, 0);
  }
  if (cookie) os::RevokeInterface(cookie);
  if (activeCalls_ > 0 && entry_) retiredEntries_.push_back(std::move(entry_));
  entry_ = nullptr;
  identifiers_.clear();
}

void CKelScriptObject::Prepare() {
  ReleaseComponent();
  document_ = nullptr;
  component_ = nullptr;
  progId_.clear();
  classId_ = com::GUID_NULL;
  members_.clear();
  defaultMember_ = 0;
  pooled_ = false;
  scriptLine_ = 0;
}

void CKelScriptObject::ResetScript() {
  ReleaseComponent();
  progId_.clear();
  classId_ = com::GUID_NULL;
  CKelScript::ResetScript();
}

int32_t CKelScriptObject::Translate(std::string_view bytes, std::string*, uint32_t fileNumber) {
  com::ComPtr<XmlNode> root = XmlNode::CreateRoot();
  document_ = root;
  if (ParseXml(*root, bytes.data(), bytes.size(), true) != 0) {
    SetLoaderError(root->errorText, static_cast<int32_t>(root->line));
    return kLoadFailed;
  }
  XmlNode* component = root->FindElement("component");
  if (!component) return kLoadFailed;
  component_ = component;

  std::string value;
  if (XmlNode* settings = component->FindInstruction("component")) {
    if (settings->GetAttribute("debug", &value)) {
      bool step = com::EqualsIgnoreCaseAscii(value, "step");
      SetEnableDebug(IsOnOrTrue(value));
      SetStepDebug(step);
    }
    if (settings->GetAttribute("pool", &value)) pooled_ = IsOnOrTrue(value);
  }
  if (XmlNode* registration = component->FindElement("registration")) {
    registration->GetAttribute("progid", &progId_);
    if (registration->GetAttribute("classid", &value)) classId_ = com::ParseGuid(value).value_or(com::GUID_NULL);
  }

  XmlNode* script = component->FindElement("script");
  if (!script || !script->GetAttribute("language", &value)) return kLoadFailed;
  SetLanguage(value);
  scriptLine_ = script->cdataLine;
  AppendChunk(script->cdata, fileNumber, script->cdataLine);
  return kLoadOk;
}

int32_t CKelScriptObject::AfterParse() {
  XmlNode* publicList = component_ ? component_->FindElement("public") : nullptr;
  if (!publicList) return kLoadFailed;
  for (const com::ComPtr<XmlNode>& node : publicList->elements) {
    bool isProperty = node->name == "property";
    if (!isProperty && node->name != "method") continue;
    ComponentMember member;
    if (!node->GetAttribute("name", &member.name)) continue;
    std::u16string internalName;
    bool hasInternalName = node->GetAttribute("internalName", &internalName);
    int32_t parameters = 0;
    for (const com::ComPtr<XmlNode>& part : node->elements) {
      if (part->name == "parameter") {
        ++parameters;
      } else if (isProperty && part->name == "get") {
        if (!part->GetAttribute("internalName", &member.getter)) member.getter = u"get_" + member.name;
      } else if (isProperty && part->name == "put") {
        if (!part->GetAttribute("internalName", &member.setter)) member.setter = u"put_" + member.name;
      }
    }
    if (isProperty) {
      // The attributes come first; a child element of the same kind overrides.
      std::u16string attribute;
      if (member.getter.empty() && node->GetAttribute("get", &attribute)) member.getter = attribute;
      if (member.setter.empty() && node->GetAttribute("put", &attribute)) member.setter = attribute;
    }
    if (member.getter.empty() && member.setter.empty() && hasInternalName) member.internalName = internalName;
    member.parameterCount = parameters ? parameters : -1;
    std::string dispid;
    if (node->GetAttribute("dispid", &dispid) && std::strtol(dispid.c_str(), nullptr, 10) == 0)
      defaultMember_ = static_cast<uint32_t>(members_.size() + 1);
    members_.push_back(std::move(member));
  }
  return kLoadOk;
}

int32_t CKelScriptObject::Init() {
  ScriptSite* own = site();
  if (!own || !own->hasEngine()) return kLoadFailed;
  ReleaseComponent();
  // A pooled component outlives the script that loaded it, so it takes only
  // the System object; any other gets its caller's objects.
  if (pooled_) {
    if (com::ComPtr<com::IDispatch> system = SystemObject()) AddNamedObject(u"Velmar", system.get());
  } else if (ScriptSite* caller = CurrentSite(); caller && caller != own) {
    for (auto& [name, object] : caller->NamedItems()) AddNamedObject(name, object.get());
  }
  if (Run() != 0) return kLoadFailed;

  com::ComPtr<com::IDispatch> script = own->EngineDispatch();
  if (!script || members_.empty()) return kLoadFailed;
  identifiers_.reserve(members_.size());
  for (const ComponentMember& member : members_) {
    std::array<com::DISPID, 3> ids{ResolveName(*script, member.internalName), ResolveName(*script, member.getter),
                                   ResolveName(*script, member.setter)};
    if (member.internalName.empty() && member.getter.empty() && member.setter.empty())
      ids[0] = ResolveName(*script, member.name);
    identifiers_.push_back(ids);
  }
  entry_ = com::MakeObject<MemberEntry>(std::move(script), com::ComPtr<ScriptSite>(own));
  if (ownerIsMain_ && os::IsMainThread()) {
    std::lock_guard<std::mutex> guard(tableLock_);
    tableCookie_ = os::RegisterInterface(entry_.get());
  }
  return kLoadOk;
}

com::ComPtr<com::IDispatch> CKelScriptObject::LoadObject(const std::string& path) {
  if (LoadFromScript(path) != kLoadOk || Init() != kLoadOk) return nullptr;
  return Object();
}

com::HRESULT CKelScriptObject::FindMember(com::LPCOLESTR name, com::DISPID* id) const {
  if (!name) return com::DISP_E_UNKNOWNNAME;
  std::u16string_view wanted(name);
  for (size_t i = 0; i < members_.size(); ++i) {
    if (com::EqualsIgnoreCaseAscii(members_[i].name, wanted)) {
      *id = static_cast<com::DISPID>(i + 1);
      return com::S_OK;
    }
  }
  return com::DISP_E_UNKNOWNNAME;
}

com::ComPtr<com::IDispatch> CKelScriptObject::MarshalledEntry() {
  if (!ownerIsMain_) return nullptr;
  std::lock_guard<std::mutex> guard(tableLock_);
  return tableCookie_ ? os::GetInterface(tableCookie_) : nullptr;
}

com::HRESULT CKelScriptObject::InvokeMember(com::DISPID id, com::LCID lcid, uint16_t flags, com::DISPPARAMS* params,
                                            com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t* argErr) {
  if (!ownedByThisThread()) {
    com::ComPtr<com::IDispatch> marshalled = MarshalledEntry();
    if (!marshalled) {
      if (!excepInfo) return com::DISP_E_BADCALLEE;
      return FillError(excepInfo, kCrossThreadStatus, kComponentErrorSource, kCrossThreadText);
    }
    return CallMember(*marshalled, id, lcid, flags, params, result, excepInfo, argErr);
  }
  if (!entry_) return com::E_NOTIMPL;
  // The owner's own calls go straight to the entry; a member that reloads
  // this component retires the entry instead of freeing it under the call.
  ++activeCalls_;
  com::HRESULT hr = CallMember(*entry_, id, lcid, flags, params, result, excepInfo, argErr);
  if (--activeCalls_ == 0 && !retiredEntries_.empty()) retiredEntries_.clear();
  return hr;
}

com::HRESULT CKelScriptObject::CallMember(com::IDispatch& entry, com::DISPID id, com::LCID lcid, uint16_t flags,
                                          com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excepInfo,
                                          uint32_t* argErr) {
  if (id == com::DISPID_VALUE) id = static_cast<com::DISPID>(defaultMember_);
  if (id <= 0 || static_cast<size_t>(id) > identifiers_.size()) return com::E_NOTIMPL;

  const std::array<com::DISPID, 3>& ids = identifiers_[id - 1];
  const ComponentMember& member = members_[id - 1];
  const bool put = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
  const uint32_t count = params ? params->cArgs : 0;

  com::DISPID target = ids[0];
  uint16_t callFlags = flags;
  int32_t expected = member.parameterCount;
  bool accessor = target == com::DISPID_UNKNOWN;
  if (accessor) {
    // Accessors are functions: the new value of a write becomes their last argument.
    target = put ? ids[2] : ids[1];
    callFlags = com::DISPATCH_METHOD;
    if (put) expected = std::max(expected, 0) + 1;
  }
  uint32_t missing = 0;
  if ((callFlags & com::DISPATCH_METHOD) && expected > 0 && count < static_cast<uint32_t>(expected))
    missing = static_cast<uint32_t>(expected) - count;
  if (!accessor && missing == 0) return entry.Invoke(target, com::IID_NULL, lcid, callFlags, params, result, excepInfo, argErr);

  // The arguments lie last first: a write's value at 0, then the missing
  // ones (which come after every argument given), then the caller's.
  std::vector<com::VARIANT> args;
  args.reserve(count + missing);
  uint32_t first = 0;
  if (put && count > 0) {
    args.push_back(params->rgvarg[0]);
    first = 1;
  }
  com::VARIANT absent;
  com::VariantInit(&absent);
  absent.vt = com::VT_ERROR;
  absent.scode = com::DISP_E_PARAMNOTFOUND;
  args.insert(args.end(), missing, absent);
  for (uint32_t i = first; i < count; ++i) args.push_back(params->rgvarg[i]);
  com::DISPPARAMS shaped{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
  return entry.Invoke(target, com::IID_NULL, lcid, callFlags, &shaped, result, excepInfo, argErr);
}

}  // namespace script
