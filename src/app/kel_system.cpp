/*
 * Builds the script-visible system object and keeps the process's current one. Install creates it,
 * registers the library, net and runtime classes, and links the file space's folder translation to
 * its virtual folders. It then makes it current under g_currentLock; Uninstall undoes this.
 * Scripts reach the current object through CurrentSystemDispatch. Its methods cover the shared
 * value dictionary, virtual folders, named locks, lazily created shared objects, paths, the INI
 * configuration, and loading classes, components and libraries.
 */
#include "app/kel_system.h"

#include <atomic>
#include <cstdio>

#include "app/alert.h"
#include "app/shell.h"
#include "app/virtual_folders.h"
#include "com/class_registry.h"
#include "com/codepage.h"
#include "com/variant_convert.h"
#include "core/named_locks.h"
#include "core/script_raise.h"
#include "library/collection_values.h"
#include "library/encoding/encoding_object.h"
#include "library/files/file_system.h"
#include "library/library_classes.h"
#include "net/component_job_handler.h"
#include "net/net_classes.h"
#include "library/object_value.h"
#include "library/singleton_class.h"
#include "library/string_list.h"
#include "library/variant_dictionary.h"
#include "library/variant_struct.h"
#include "os/ini_file.h"
#include "package/file_space.h"
#include "package/md5_digest.h"
#include "package/path_rule.h"
#include "script/current_site.h"
#include "script/component_loader.h"
#include "script/kel_script.h"
#include "script/kel_script_object.h"
#include "script/script_context.h"
#include "script/script_site.h"

namespace core {

namespace {

// The build's own "Release DateTime".
constexpr char kReleaseDateTime[] = __DATE__ " " __TIME__;

// g_current holds its own reference, and g_systemClass is the id of its "velmar" singleton
// registration. That class is unregistered whenever g_current is replaced or cleared.
std::mutex g_currentLock;
CKelSystem* g_current = nullptr;        // one reference; guarded by g_currentLock
com::CLSID g_systemClass{};             // guarded by g_currentLock

// Installed as the system object source, so script::SystemObject gives a new reference to the
// current system. It gives null when none is installed.
com::ComPtr<com::IDispatch> CurrentSystemDispatch() {
  com::ComPtr<CKelSystem> system = CKelSystem::Current();
  return com::ComPtr<com::IDispatch>(system.get());
}

// Text of a name-like argument (rule 2); nullopt when missing.
std::optional<std::string> TextArgument(const com::VARIANT& argument) {
  // Only a missing argument gives nullopt. Arrays and bare IUnknown values raise a type mismatch,
  // and an object is replaced by its default value and checked again. Strings are returned as
  // UTF-8, and anything else is converted to a string, raising if that fails.
  const com::VARIANT* value = com::FollowVariantRef(&argument);
  if (com::IsMissing(*value)) return std::nullopt;
  if ((value->vt & com::VT_ARRAY) || value->vt == com::VT_UNKNOWN) RaiseStatus(com::TYPE_E_TYPEMISMATCH);
  com::Variant plain;
  if (value->vt == com::VT_DISPATCH) {
    RaiseIfFailed(library::DefaultValueOf(*value, plain.out()));
    value = &plain;
    if ((value->vt & com::VT_ARRAY) || value->vt == com::VT_UNKNOWN) RaiseStatus(com::TYPE_E_TYPEMISMATCH);
  }
  if (value->vt == com::VT_BSTR) return com::Utf16ToUtf8(com::BstrView(value->bstrVal));
  com::Variant text;
  RaiseIfFailed(com::VariantChangeType(&text, value, 0, com::VT_BSTR));
  return com::Utf16ToUtf8(com::BstrView(text.bstrVal));
}

// A missing name becomes the empty name, so every nameless Lock, Unlock and TryLock uses one
// shared lock.
std::string LockName(const com::VARIANT& name) { return TextArgument(name).value_or(std::string()); }

// A class-kind factory: a new object of a runtime class for every creation.
void RegisterRuntimeClass(std::u16string_view progId, CKelSafeObject* (*create)()) {
  // Each registration takes the next number from a counter starting at 0x100. The number is stored
  // big-endian in Data4[0..3] with the other Data4 bytes zero. The first call gets Data4 00 00 01
  // 00 00 00 00 00, the second 00 00 01 01 00 00 00 00.
  static std::atomic<uint32_t> nextId{0x100};
  com::CLSID clsid{0x65946594, 0x6594, 0x6594, {}};
  const uint32_t id = nextId++;
  for (int i = 0; i < 4; ++i) clsid.Data4[i] = static_cast<uint8_t>(id >> (8 * (3 - i)));
  com::RegisterClass(progId, clsid, [create](const com::IID& riid, void** out) -> com::HRESULT {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // The creation reference is dropped after QueryInterface. On failure the new object goes away;
    // on success the caller keeps the reference QueryInterface added.
    CKelSafeObject* object = create ? create() : nullptr;
    if (!object) return com::CO_E_CLASSSTRING;
    com::HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  });
}

CKelSafeObject* CreateScript() { return new script::CKelScript; }
CKelSafeObject* CreateScriptContext() { return new script::CKelScriptContext; }
CKelSafeObject* CreateScriptObject() { return new script::CKelScriptObject; }

// A flag argument read as an integer: Booleans and integers directly, a
// missing value as 0, anything else converted (0 when it cannot be).
int32_t IntegerArgument(const com::VARIANT& argument) {
  const com::VARIANT* value = com::FollowVariantRef(&argument);
  if (com::IsMissing(*value)) return 0;
  if (value->vt == com::VT_BOOL) return value->boolVal ? 1 : 0;
  com::Variant number;
  if (com::FAILED(com::VariantChangeType(&number, value, 0, com::VT_I4))) return 0;
  return number.lVal;
}

// The folder of an application path, up to and including its last backslash.
std::string FolderOfAppPath(const std::string& path) {
  // Example: "\\lib\\x.kel" gives "\\lib\\", and a path without a backslash gives the empty
  // folder.
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// LoadObject step 1: relative to the calling script's folder when one runs.
std::string ResolveScriptPath(const std::string& path) {
  std::optional<std::string> joined;
  script::ScriptSite* site = script::CurrentSite();
  // A relative path is joined to the folder of the calling script's main file. A path starting
  // with a backslash, or a call with no running script, is joined to the root instead.
  if (site && !(!path.empty() && path[0] == '\\'))
    joined = pkg::JoinPath(FolderOfAppPath(site->mainFile()), path);
  else
    joined = pkg::JoinPath("", path);
  if (!joined) RaiseStatus(com::E_INVALIDARG);
  return *joined;
}

// Sets the dictionary's ArrayMode property to false with a named property-put argument. It returns
// the failure when the dictionary has no such name; the constructor ignores the result.
com::HRESULT SetArrayModeOff(com::IDispatch& values) {
  com::LPCOLESTR name = u"ArrayMode";
  com::DISPID id;
  com::HRESULT hr = values.GetIDsOfNames(com::IID_NULL, &name, 1, 0, &id);
  if (com::FAILED(hr)) return hr;
  com::Variant off = com::Variant::Bool(false);
  com::DISPID putId = com::DISPID_PROPERTYPUT;
  com::DISPPARAMS params{off.ptr(), &putId, 1, 1};
  return values.Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

}  // namespace

// Uppercase hex with a dash after bytes 4, 6, 8 and 10. A 16-byte digest therefore gives groups of
// 10, 4, 4, 4 and 10 digits.
std::string FingerprintText(const pkg::Md5Digest& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < digest.size(); ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
  }
  return text;
}

// Each name is written as UTF-16 little-endian followed by two zero bytes, so "ab" contributes 61
// 00 62 00 00 00. Because the bytes are hashed in the order given, the same names in the same
// order always give the same id. Digest bytes 0 to 3 are not used.
com::CLSID StructureClassId(const std::vector<std::u16string>& sortedNames) {
  std::vector<uint8_t> bytes;
  for (const std::u16string& name : sortedNames) {
    for (char16_t c : name) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
  }
  pkg::Md5Digest digest = pkg::Md5OfBytes(bytes.data(), bytes.size());
  com::CLSID clsid;
  clsid.Data1 = 0x94659465;
  clsid.Data2 = static_cast<uint16_t>(digest[4] | (digest[5] << 8));
  clsid.Data3 = static_cast<uint16_t>(digest[6] | (digest[7] << 8));
  for (int i = 0; i < 8; ++i) clsid.Data4[i] = digest[8 + i];
  return clsid;
}

std::string ConfigFileFor(const std::string& applicationPath) {
  size_t slash = applicationPath.find_last_of('/');
  size_t dot = applicationPath.find_last_of('.');
  // Only a "." in the file name counts: /opt/v1.2/app gives /opt/v1.2/app.ini.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  // Examples: "/opt/app/run.kel" gives "/opt/app/run.ini", and "app" gives "app.ini".
  return (hasExtension ? applicationPath.substr(0, dot) : applicationPath) + ".ini";
}

const RuntimeClass CKelSystem::kRuntimeClass{"CKelSystem", &CKelSafeObject::kRuntimeClass, nullptr};

using Rows = RowsOf<CKelSystem>;
// Each row binds a script name to a getter, a setter or a method. Item is the default member
// (DISPID_VALUE), and _NewEnum supplies enumeration over the contents. Names not found here fall
// through to the base class table linked below.
constexpr DispatchRow CKelSystem::kRows[] = {
    Rows::Property<&CKelSystem::GetItem, &CKelSystem::PutItem>("Item", com::DISPID_VALUE),
    Rows::ReadOnly<&CKelSystem::Contents>("Contents"),
    Rows::ReadOnly<&CKelSystem::NewEnum>("_NewEnum", com::DISPID_NEWENUM),
    Rows::ReadOnly<&CKelSystem::Folders>("Folders"),
    Rows::Method<&CKelSystem::AddFolder>("AddFolder"),
    Rows::Method<&CKelSystem::RemoveFolder>("RemoveFolder"),
    Rows::Method<&CKelSystem::Lock>("Lock"),
    Rows::Method<&CKelSystem::Unlock>("Unlock"),
    Rows::Method<&CKelSystem::TryLock>("TryLock"),
    Rows::ReadOnly<&CKelSystem::Encoding>("Encoding"),
    Rows::ReadOnly<&CKelSystem::SysInfo>("SysInfo"),
    Rows::ReadOnly<&CKelSystem::FileSystem>("FileSystem"),
    Rows::ReadOnly<&CKelSystem::Scripts>("Scripts"),
    Rows::ReadOnly<&CKelSystem::Version>("Version"),
    Rows::ReadOnly<&CKelSystem::ApplicationName>("ApplicationName"),
    Rows::ReadOnly<&CKelSystem::ApplicationPath>("ApplicationPath"),
    Rows::ReadOnly<&CKelSystem::ScriptName>("ScriptName"),
    Rows::Method<&CKelSystem::MapPath>("MapPath"),
    Rows::Property<&CKelSystem::GetConfig, &CKelSystem::PutConfig>("Config"),
    Rows::Property<&CKelSystem::GetConfigFile, &CKelSystem::PutConfigFile>("ConfigFile"),
    Rows::Method<&CKelSystem::LoadObject>("LoadObject"),
    Rows::Method<&CKelSystem::CreateObject>("CreateObject"),
    Rows::Method<&CKelSystem::RegisterClass>("RegisterClass"),
    Rows::Method<&CKelSystem::LoadLibrary>("LoadLibrary"),
    Rows::Method<&CKelSystem::Sleep>("Sleep"),
};
constexpr DispatchTable CKelSystem::kDispatchTable = MakeTable(kRows, &CKelSafeObject::kDispatchTable);

// The virtual folders are held by shared_ptr so the file space's translator can keep them alive on
// its own. The config file starts as the application path with its extension replaced by ".ini".
CKelSystem::CKelSystem(SystemPaths paths)
    : paths_(std::move(paths)),
      contents_(com::ComPtr<library::VariantDictionary>::Attach(new library::VariantDictionary)),
      folders_(std::make_shared<VirtualFolders>(paths_.applicationFolder)),
      configFile_(ConfigFileFor(paths_.applicationPath)) {
  SetArrayModeOff(*contents_);
}

CKelSystem::~CKelSystem() = default;

// The returned pointer is the caller's reference, and g_current holds a second one. The previous
// system's class is unregistered inside the lock, but its reference is released outside it, so its
// destruction never runs while g_currentLock is held.
com::ComPtr<CKelSystem> CKelSystem::Install(SystemPaths paths, com::IDispatch* shell) {
  auto system = com::ComPtr<CKelSystem>::Attach(new CKelSystem(std::move(paths)));
  library::RegisterLibraryClasses();
  library::RegisterEncodingObject();
  library::RegisterFileSystemObject(system->paths_.applicationFolder, system->paths_.applicationPath);
  net::RegisterNetClasses();
  net::SetJobHandlerLoader(&net::LoadComponentJobHandler);
  net::RegisterServerClasses();
  RegisterRuntimeClass(u"Velmar.Script", &CreateScript);
  RegisterRuntimeClass(u"Velmar.ScriptContext", &CreateScriptContext);
  RegisterRuntimeClass(u"Velmar.ScriptObject", &CreateScriptObject);
  if (shell) library::RegisterSingletonClass(u"shell", shell);
  com::CLSID systemClass = library::RegisterSingletonClass(u"velmar", static_cast<com::IDispatch*>(system.get()));

  if (pkg::FileSpace* space = pkg::ProcessFileSpace()) {
    std::shared_ptr<VirtualFolders> folders = system->folders_;
    // The lambda captures the folders rather than the system, so translation keeps working for as
    // long as the file space holds the translator.
    space->disk().SetFolderTranslator([folders](const std::string& path) { return folders->Translate(path); });
  }
  CKelSystem* previous;
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    previous = g_current;
    if (previous) com::UnregisterClass(g_systemClass);
    system->AddRef();
    g_current = system.get();
    g_systemClass = systemClass;
  }
  if (previous) previous->Release();
  script::SetSystemObjectSource(&CurrentSystemDispatch);
  return system;
}

// The translator is cleared even when no system is current. The reference is released after the
// lock is dropped, as in Install.
void CKelSystem::Uninstall() {
  CKelSystem* current;
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    current = g_current;
    g_current = nullptr;
    if (current) com::UnregisterClass(g_systemClass);
  }
  if (pkg::FileSpace* space = pkg::ProcessFileSpace()) space->disk().SetFolderTranslator(nullptr);
  if (current) current->Release();
}

com::ComPtr<CKelSystem> CKelSystem::Current() {
  std::lock_guard<std::mutex> guard(g_currentLock);
  return com::ComPtr<CKelSystem>(g_current);
}

// Frees every named lock the calling thread still holds. The console shell calls this after each
// command, so a script that ended inside Lock does not keep other threads waiting.
void CKelSystem::ReleaseThreadState() { ProcessNamedLocks().ReleaseAllHeldByThisThread(); }

// Calls the dictionary's RemoveAll by name; if the name lookup fails the contents are left as they
// are and nothing is reported.
void CKelSystem::EmptyContents() {
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  com::LPCOLESTR name = u"RemoveAll";
  com::DISPID id;
  if (com::SUCCEEDED(contents_->GetIDsOfNames(com::IID_NULL, &name, 1, 0, &id)))
    contents_->Invoke(id, com::IID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

// APP_Version and APP_Created are always present. The other entries need a process file space, and
// PROG_Info also needs a package; library fingerprints follow in the order the file space lists
// them.
std::vector<std::pair<std::string, std::string>> CKelSystem::InfoEntries() const {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back("APP_Version", std::string(VersionCaption()));
  entries.emplace_back("APP_Created", kReleaseDateTime);
  if (pkg::FileSpace* space = pkg::ProcessFileSpace()) {
    entries.emplace_back("APP_Info", FingerprintText(space->appInfo()));
    if (space->hasPackage()) entries.emplace_back("PROG_Info", FingerprintText(space->progInfo()));
    for (const auto& [name, digest] : space->LibraryFingerprints()) entries.emplace_back(name, FingerprintText(digest));
  }
  return entries;
}

// ---- Values ------------------------------------------------------------------

com::Variant CKelSystem::GetItem(const com::VARIANT& key) {
  // A missing key raises DISP_E_PARAMNOTOPTIONAL and an array key raises E_INVALIDARG. A lookup
  // failure from the dictionary is raised as it is.
  const com::VARIANT* k = com::FollowVariantRef(&key);
  if (com::IsMissing(*k)) RaiseStatus(com::DISP_E_PARAMNOTOPTIONAL);
  if (k->vt & com::VT_ARRAY) RaiseStatus(com::E_INVALIDARG);
  com::Variant value;
  RaiseIfFailed(contents_->Lookup(*k, value.out()));
  return value;
}

void CKelSystem::PutItem(const com::VARIANT& key, const com::VARIANT& value) {
  const com::VARIANT* k = com::FollowVariantRef(&key);
  if (com::IsMissing(*k)) RaiseStatus(com::DISP_E_PARAMNOTOPTIONAL);
  RaiseIfFailed(contents_->Set(*k, *com::FollowVariantRef(&value)));
}

com::ComPtr<com::IDispatch> CKelSystem::Contents() {
  return com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(contents_.get()));
}

// Asks the dictionary for its enumerator through a DISPID_NEWENUM property get. Either an IUnknown
// or an IDispatch result is accepted, since both are read through the same union member.
com::ComPtr<com::IUnknown> CKelSystem::NewEnum() {
  com::Variant enumerator;
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  RaiseIfFailed(contents_->Invoke(com::DISPID_NEWENUM, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none,
                                  enumerator.out(), nullptr, nullptr));
  if (enumerator.vt != com::VT_UNKNOWN && enumerator.vt != com::VT_DISPATCH) RaiseStatus(com::DISP_E_TYPEMISMATCH);
  return com::ComPtr<com::IUnknown>(enumerator.punkVal);
}

// ---- Folders -----------------------------------------------------------------

com::ComPtr<com::IDispatch> CKelSystem::Folders() {
  return com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(folders_->dictionary()));
}

void CKelSystem::AddFolder(const std::string& name, const std::string& path) { RaiseIfFailed(folders_->Add(name, path)); }

void CKelSystem::RemoveFolder(const std::string& name) { RaiseIfFailed(folders_->Remove(name)); }

// ---- Named locks -------------------------------------------------------------

void CKelSystem::Lock(const com::VARIANT& name) { ProcessNamedLocks().Lock(LockName(name)); }

void CKelSystem::Unlock(const com::VARIANT& name) { ProcessNamedLocks().Unlock(LockName(name)); }

bool CKelSystem::TryLock(const com::VARIANT& name) { return ProcessNamedLocks().TryLock(LockName(name)); }

// ---- Shared objects ------------------------------------------------------------

com::ComPtr<com::IDispatch> CKelSystem::SharedObject(const char16_t* progId, com::ComPtr<com::IDispatch>* slot) {
  // The object is created on its first request and the same one is returned afterwards. If
  // creation fails the slot stays empty, so the next call tries again.
  std::lock_guard<std::mutex> guard(sharedObjectsLock_);
  if (!*slot) RaiseIfFailed(com::CreateObjectByName(progId, com::IID_IDispatch, slot->outVoid()));
  return *slot;
}

com::ComPtr<com::IDispatch> CKelSystem::Encoding() { return SharedObject(kEncodingProgId, &encoding_); }

com::ComPtr<com::IDispatch> CKelSystem::SysInfo() { return SharedObject(kSysInfoProgId, &sysInfo_); }

com::ComPtr<com::IDispatch> CKelSystem::FileSystem() { return SharedObject(kFileSystemProgId, &fileSystem_); }

com::ComPtr<com::IDispatch> CKelSystem::Scripts() {
  // A new list on every call, with a snapshot of the running scripts' trace objects; scripts
  // without a trace are left out.
  auto list = com::ComPtr<library::StringList>::Attach(new library::StringList);
  for (const com::ComPtr<script::ScriptSite>& site : script::RunningSites())
    if (com::IDispatch* trace = site->trace()) RaiseIfFailed(list->Append(com::Variant::Dispatch(trace)));
  return com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(list.get()));
}

// ---- Names and paths -------------------------------------------------------------

std::string CKelSystem::Version() { return std::string(VersionCaption()); }

// ApplicationName gives the application path, while ApplicationPath below gives its folder.
std::string CKelSystem::ApplicationName() { return paths_.applicationPath; }

std::string CKelSystem::ApplicationPath() { return paths_.applicationFolder; }

std::string CKelSystem::ScriptName() {
  script::ScriptSite* site = script::CurrentSite();
  // Inside a running script with a main file this is that file; otherwise it is the application
  // path.
  return site && !site->mainFile().empty() ? site->mainFile() : paths_.applicationPath;
}

std::string CKelSystem::MapPath(const std::string& path) {
  std::optional<std::string> joined = pkg::JoinPath("", path);
  // A path the join rule refuses names no file; never the folder itself.
  if (!joined) RaiseStatus(com::E_INVALIDARG);
  std::string disk = paths_.applicationFolder;
  // The first character of a non-empty joined path is dropped and each backslash becomes a slash.
  // With the folder "/opt/app/", the joined path "\\docs\\a.txt" gives "/opt/app/docs/a.txt".
  for (size_t i = joined->empty() ? 0 : 1; i < joined->size(); ++i) disk += (*joined)[i] == '\\' ? '/' : (*joined)[i];
  return disk;
}

// ---- Configuration ---------------------------------------------------------------

std::string CKelSystem::GetConfigFile() {
  std::lock_guard<std::mutex> guard(configFileLock_);
  return configFile_;
}

void CKelSystem::PutConfigFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(configFileLock_);
  configFile_ = path;
}

std::string CKelSystem::ConfigPath() {
  std::string file = GetConfigFile();
  // A file name starting with '/' is used as it is. Anything else is taken relative to the
  // application folder.
  if (!file.empty() && file[0] == '/') return file;
  return paths_.applicationFolder + file;
}

com::Variant CKelSystem::GetConfig(const com::VARIANT& section, const com::VARIANT& key) {
  std::optional<std::string> sectionName = TextArgument(section);
  // The key is read only when a section was given. Both given gives the value, or empty text when
  // it is absent. Section only gives an array of its key names, and no section gives an array of
  // all section names.
  std::optional<std::string> keyName = sectionName ? TextArgument(key) : std::nullopt;
  os::IniDocument document;
  os::ReadIniFile(ConfigPath(), &document);  // a missing file reads as empty
  if (!sectionName || !keyName) {
    std::vector<std::string> names = sectionName ? document.KeyNames(*sectionName) : document.SectionNames();
    std::vector<com::Variant> values;
    values.reserve(names.size());
    for (const std::string& name : names) values.push_back(com::Variant::Utf8(name));
    com::Variant array;
    RaiseIfFailed(library::MakeVariantArray(values, array.out()));
    return array;
  }
  return com::Variant::Utf8(document.Value(*sectionName, *keyName).value_or(std::string()));
}

void CKelSystem::PutConfig(const com::VARIANT& section, const com::VARIANT& key, const com::VARIANT& value) {
  // A missing section, key or value is written as empty text.
  std::string sectionName = TextArgument(section).value_or(std::string());
  std::string keyName = TextArgument(key).value_or(std::string());
  std::string text = TextArgument(value).value_or(std::string());
  RaiseIfFailed(os::WriteIniValue(ConfigPath(), sectionName, keyName, text));
}

// ---- Classes and objects -------------------------------------------------------------

com::ComPtr<com::IDispatch> CKelSystem::LoadObject(const std::string& path, const com::VARIANT& mainThread) {
  // The resolved path is lowercased before loading. A nonzero mainThread flag asks for the
  // component to run on the main thread.
  std::string file = pkg::LowerAscii(ResolveScriptPath(path));
  return script::LoadComponent(file, IntegerArgument(mainThread) != 0);
}

com::ComPtr<com::IDispatch> CKelSystem::CreateObject(const std::string& progId) {
  std::u16string name = com::Utf8ToUtf16(progId);
  com::CLSID clsid;
  RaiseIfFailed(com::CLSIDFromProgID(name.c_str(), &clsid));
  com::ComPtr<com::IDispatch> object;
  RaiseIfFailed(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL, com::IID_IDispatch, object.outVoid()));
  return object;
}

void CKelSystem::RegisterClass(const std::string& nameOrPath, const com::VARIANT& fields) {
  const com::VARIANT* list = com::FollowVariantRef(&fields);
  // Without a field list the name is a component script path, resolved like LoadObject. With one,
  // it registers a structure class whose id comes from its field names, so an equal field list
  // gives an equal id.
  if (com::IsMissing(*list)) return script::RegisterComponentClass(ResolveScriptPath(nameOrPath));
  com::Variant text;
  if (list->vt == com::VT_EMPTY || list->vt == com::VT_NULL) {
    text = com::Variant::Str(u"");
  } else {
    RaiseIfFailed(com::VariantChangeType(&text, list, 0, com::VT_BSTR));
  }
  std::u16string fieldText(com::BstrView(text.bstrVal));
  std::vector<std::u16string> names = library::StructureFieldNames(fieldText);
  // A field list that yields no names is refused with E_INVALIDARG.
  if (names.empty()) RaiseStatus(com::E_INVALIDARG);
  std::u16string name = com::Utf8ToUtf16(nameOrPath);
  RaiseIfFailed(library::RegisterStructureClass(name, StructureClassId(names), name, fieldText));
}

void CKelSystem::LoadLibrary(const std::string& path, const com::VARIANT& libraryPath) {
  pkg::FileSpace* space = pkg::ProcessFileSpace();
  if (!space) RaiseStatus(com::REGDB_E_CLASSNOTREG);
  const std::string file = ResolveScriptPath(path);
  std::string mountPoint;
  if (std::optional<std::string> given = TextArgument(libraryPath); given && !given->empty()) {
    std::optional<std::string> joined = pkg::JoinPath("", *given);
    if (!joined) RaiseStatus(com::E_INVALIDARG);
    // "\\" mounts at the root (the empty mount point), and a trailing backslash is dropped:
    // "\\libs\\" becomes "\\libs".
    mountPoint = *joined == "\\" ? std::string() : *joined;
    if (mountPoint.size() > 1 && mountPoint.back() == '\\') mountPoint.pop_back();
  }
  bool hasMainScript = false;
  RaiseIfFailed(space->MountLibrary(file, mountPoint, &hasMainScript));
  // A library without a main script is only mounted. One with a main script runs its main.kel
  // below the mount point before this returns.
  if (!hasMainScript) return;

  auto library = com::ComPtr<script::CKelScript>::Attach(new script::CKelScript);
  auto raise = [&library] {
    const script::ScriptErrorRecord& error = library->error();
    RaiseError(error.file + "[" + std::to_string(error.line) + "]: " + error.description);
  };
  if (library->Load(mountPoint + "\\main.kel") != script::kLoadOk) raise();
  if (script::ScriptSite* caller = script::CurrentSite()) {
    // The library script gets the same named items as the calling script. Without a caller it gets
    // Shell and this system object as Velmar.
    for (auto& [name, object] : caller->NamedItems()) library->AddNamedObject(name, object.get());
  } else {
    library->AddNamedObject(u"Shell", Shell::Instance().dispatch());
    library->AddNamedObject(u"Velmar", static_cast<com::IDispatch*>(this));
  }
  // As in the console shell, a nonzero result with no recorded error is not reported. Load and run
  // errors are raised as "file[line]: description".
  if (library->Run() != 0 && !library->error().empty()) raise();
}

// The sleep goes through the script layer's interruptible wait rather than blocking the thread
// outright.
void CKelSystem::Sleep(int32_t milliseconds) {
  const uint32_t span = static_cast<uint32_t>(milliseconds);
  script::SleepInterruptibly(span);
}

}  // namespace core
