// The application file space of the process: the provider chain over the
// application package, the values start-up records about the application,
// and the libraries mounted into it.
//
// Lifecycle (start-up and shutdown code drive it):
//   FileSpace::Create          reads the package behind the executable and
//                              builds FileCache -> PackageProvider -> DiskProvider
//   SetProcessFileSpace(space) makes it the process's file space
//   MountLibrary               adds a library package's entries to the cache
//   SetProcessFileSpace(null)  at shutdown; the chain dies with the object
//
// A damaged application package fails Create with ERROR_INVALID_DATA; a
// file without the marker is not an error: every path then goes to disk.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/hresult.h"
#include "package/disk_provider.h"
#include "package/file_cache.h"
#include "package/package_file.h"
#include "package/package_provider.h"

namespace pkg {

struct FileSpaceOptions {
  // The file whose end carries the application package.
  std::string executablePath = "/proc/self/exe";
  // The folder application paths are taken from on disk (absolute).
  std::string applicationFolder;
  // The main script's application path when already chosen (a script named
  // on the command line); empty: the first entry of the package's index.
  std::string mainScriptName;
};

class FileSpace {
 public:
  static com::HRESULT Create(const FileSpaceOptions& options, std::unique_ptr<FileSpace>* out);
  FileSpace(const FileSpace&) = delete;
  FileSpace& operator=(const FileSpace&) = delete;

  // The outermost provider: what every component opens files through.
  FileProvider& chain() { return cache_; }
  FileCache& cache() { return cache_; }
  DiskProvider& disk() { return disk_; }
  const PackageProvider& packageProvider() const { return package_; }

  const std::string& executablePath() const { return executablePath_; }
  // Absolute, ending in '/'.
  const std::string& applicationFolder() const { return disk_.applicationFolder(); }
  // The main script's application path; empty when neither the options nor
  // the package named one.
  const std::string& mainScriptName() const { return mainScriptName_; }
  bool hasPackage() const { return package_.package() != nullptr; }
  // "APP_Info": MD5 of the image in front of the package (of the whole file
  // without one). "PROG_Info": MD5 of the package after the key material;
  // zero without a package. Both are computed on first use.
  Md5Digest appInfo() const;
  Md5Digest progInfo() const;

  // Mounts the library package in the file libraryFile (an application path
  // opened through the chain) under libraryPath ("" for the root). Every
  // entry is decoded before any is added, so a damaged library adds nothing.
  // REGDB_E_CLASSNOTREG when the file is missing, a folder or carries no
  // package; ERROR_INVALID_DATA when it is damaged. *hasMainScript tells
  // whether the library holds "\main.kel".
  com::HRESULT MountLibrary(std::string_view libraryFile, std::string_view libraryPath, bool* hasMainScript);

  // The fingerprints of mounted libraries in mount order: ("LIB_0", digest), ...
  std::vector<std::pair<std::string, Md5Digest>> LibraryFingerprints() const;

 private:
  FileSpace(std::string executablePath, std::string applicationFolder, std::unique_ptr<PackageFile> package);

  const std::string executablePath_;
  DiskProvider disk_;
  PackageProvider package_;
  FileCache cache_;
  std::string mainScriptName_;

  mutable std::mutex librariesLock_;
  std::vector<std::pair<std::string, Md5Digest>> libraries_;  // guarded by librariesLock_
};

// The process's file space (null before start-up and after shutdown).
// Setting a new one destroys the previous one; callers must not hold
// references into a space across shutdown.
void SetProcessFileSpace(std::unique_ptr<FileSpace> space);
FileSpace* ProcessFileSpace();

}  // namespace pkg
