// CKelSystem: the System object, the named item "Velmar" of every script and
// the object the ProgID "velmar" gives any engine.
//
// It holds the application's shared values (Contents), hands out the named
// locks of the process, the virtual folders and the configuration file, and
// creates and registers classes. Exactly one is current at a time: the main
// script thread makes it before the main script loads (Install) and start-up
// drops it at shutdown (Uninstall).
//
// Rules:
//  1. Disk paths it gives out or takes use "/": ApplicationPath and Folders
//     values end in "/", MapPath and ConfigFile are absolute; relative paths
//     are taken from the application folder.
//  2. Lock, configuration and class-name arguments are text: a missing value
//     is missing (lock names: the empty name), arrays and IUnknown values are
//     TYPE_E_TYPEMISMATCH, objects give their default value.
//  3. Config writes change one line of the file or fail with the system's
//     status (os/ini_file.h); reads of a missing file give empty results.
//  4. Encoding, SysInfo and FileSystem come from the class registry once and
//     are then shared; until their classes are registered the registry's
//     error is raised, never Nothing.
//  5. A script's named locks are released when it ends (ReleaseThreadState).
//
// Threads: every member may be called from any script thread. The values
// and folders dictionaries guard themselves; configFileLock_ guards the
// configuration path; sharedObjectsLock_ guards the three shared objects.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "core/safe_object.h"
#include "package/package_format.h"

namespace library {
class VariantDictionary;
}

namespace core {

class VirtualFolders;

// ProgIDs under which the shared objects' issues register their classes.
inline constexpr char16_t kEncodingProgId[] = u"Velmar.Encoding";
inline constexpr char16_t kSysInfoProgId[] = u"Velmar.SysInfo";
inline constexpr char16_t kFileSystemProgId[] = u"Velmar.FileSystem";

struct SystemPaths {
  std::string applicationPath;    // the main script given, else the executable
  std::string applicationFolder;  // absolute, ending in "/"
};

class CKelSystem final : public CKelSafeObject {
 public:
  explicit CKelSystem(SystemPaths paths);

  static const RuntimeClass kRuntimeClass;
  static const DispatchRow kRows[];
  static const DispatchTable kDispatchTable;
  const RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

  // ---- For start-up ---------------------------------------------------------
  // Makes a new System object current: the process's registrations
  // ("velmar", "shell", the runtime and library classes), the folder
  // translator of the file space and the source of script::SystemObject.
  static com::ComPtr<CKelSystem> Install(SystemPaths paths, com::IDispatch* shell);
  // Undoes Install for the current object.
  static void Uninstall();
  static com::ComPtr<CKelSystem> Current();

  // End of a script on this thread: its named locks are released.
  static void ReleaseThreadState();
  // End of the main script: the shared values are emptied.
  void EmptyContents();

  // The system information entries: APP_Version, APP_Created, APP_Info,
  // PROG_Info (packaged programs only) and LIB_n, in that order. The
  // fingerprints are computed here, on first use.
  std::vector<std::pair<std::string, std::string>> InfoEntries() const;

  // ---- Members --------------------------------------------------------------
  com::Variant GetItem(const com::VARIANT& key);
  void PutItem(const com::VARIANT& key, const com::VARIANT& value);
  com::ComPtr<com::IDispatch> Contents();
  com::ComPtr<com::IUnknown> NewEnum();
  com::ComPtr<com::IDispatch> Folders();
  void AddFolder(const std::string& name, const std::string& path);
  void RemoveFolder(const std::string& name);
  void Lock(const com::VARIANT& name);
  void Unlock(const com::VARIANT& name);
  bool TryLock(const com::VARIANT& name);
  com::ComPtr<com::IDispatch> Encoding();
  com::ComPtr<com::IDispatch> SysInfo();
  com::ComPtr<com::IDispatch> FileSystem();
  com::ComPtr<com::IDispatch> Scripts();
  std::string Version();
  std::string ApplicationName();
  std::string ApplicationPath();
  std::string ScriptName();
  std::string MapPath(const std::string& path);
  com::Variant GetConfig(const com::VARIANT& section, const com::VARIANT& key);
  void PutConfig(const com::VARIANT& section, const com::VARIANT& key, const com::VARIANT& value);
  std::string GetConfigFile();
  void PutConfigFile(const std::string& path);
  com::ComPtr<com::IDispatch> LoadObject(const std::string& path, const com::VARIANT& mainThread);
  com::ComPtr<com::IDispatch> CreateObject(const std::string& progId);
  void RegisterClass(const std::string& nameOrPath, const com::VARIANT& fields);
  void LoadLibrary(const std::string& path, const com::VARIANT& libraryPath);
  void Sleep(int32_t milliseconds);

  // The disk path of the configuration file (a relative ConfigFile taken
  // from the application folder).
  std::string ConfigPath();
  VirtualFolders& folders() { return *folders_; }

 protected:
  ~CKelSystem() override;

 private:
  com::ComPtr<com::IDispatch> SharedObject(const char16_t* progId, com::ComPtr<com::IDispatch>* slot);

  const SystemPaths paths_;
  com::ComPtr<library::VariantDictionary> contents_;
  std::shared_ptr<VirtualFolders> folders_;

  std::mutex configFileLock_;
  std::string configFile_;  // guarded by configFileLock_

  std::mutex sharedObjectsLock_;
  com::ComPtr<com::IDispatch> encoding_;    // guarded by sharedObjectsLock_
  com::ComPtr<com::IDispatch> sysInfo_;     // guarded by sharedObjectsLock_
  com::ComPtr<com::IDispatch> fileSystem_;  // guarded by sharedObjectsLock_
};

// The fingerprint text of a digest: 32 upper-case hex digits in byte order,
// "-" after the 5th, 7th, 9th and 11th byte.
std::string FingerprintText(const pkg::Md5Digest& digest);

// The class identifier of a structure class with these (prepared) field
// names: the MD5 of each name as UTF-16LE with its terminating zero, in
// order, with the first group set to 94659465.
com::CLSID StructureClassId(const std::vector<std::u16string>& sortedNames);

// The configuration file beside an application path: the file name's last
// "." and what follows are replaced by ".ini" (appended when it has none).
std::string ConfigFileFor(const std::string& applicationPath);

}  // namespace core
