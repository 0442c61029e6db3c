// The file-system object (IFileSystem): the process's one instance, which
// scripts reach as Velmar.FileSystem and by the ProgID "Velmar.FileSystem".
//
// Every path goes through ScriptPaths (script_path.h): the string members
// only take text apart, the others look the path up on disk. Failures are
// the Win32 statuses of the disk operations (file_operations.h).
//
// A MoveFile that fails with delayed set is recorded in the application's
// move file and done at its next start (delayed_moves.h).
//
// Threads: the paths never change after construction; the package
// dictionary guards itself. Members run on any thread at once.
#pragma once

#include <string>

#include "com/com_ptr.h"
#include "library/call_args.h"
#include "library/files/script_path.h"
#include "library/library_object.h"

namespace library {

class SimpleDictionary;

class FileSystem final : public LibraryObject {
 public:
  static const InterfaceRegistration& Interface();

  // applicationFolder: absolute; movesFile: where delayed moves are kept.
  FileSystem(std::string applicationFolder, std::string movesFile);

  com::HRESULT Packages(const CallArgs& args, com::VARIANT* result);
  com::HRESULT LoadPackage(const CallArgs& args, com::VARIANT* result);
  com::HRESULT RemovePackage(const CallArgs& args, com::VARIANT* result);
  com::HRESULT BuildPath(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CopyFile(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CreateFolder(const CallArgs& args, com::VARIANT* result);
  com::HRESULT DeleteFile(const CallArgs& args, com::VARIANT* result);
  com::HRESULT DeleteFolder(const CallArgs& args, com::VARIANT* result);
  com::HRESULT FileExists(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetBaseName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetExtensionName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetFile(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetFileName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetFolder(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetFullPathName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetParentFolderName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetTempName(const CallArgs& args, com::VARIANT* result);
  com::HRESULT IsFolder(const CallArgs& args, com::VARIANT* result);
  com::HRESULT MapPath(const CallArgs& args, com::VARIANT* result);
  com::HRESULT MoveFile(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SetFileAttributes(const CallArgs& args, com::VARIANT* result);

  // The dictionary other parts of the runtime fill with loaded packages.
  SimpleDictionary& packages() { return *packages_; }

 protected:
  ~FileSystem() override;

 private:
  // The existing disk entry for a script path.
  com::HRESULT Existing(std::u16string_view path, std::string* disk) const;

  const ScriptPaths paths_;
  const std::string movesFile_;
  com::ComPtr<SimpleDictionary> packages_;
};

// Makes the process's file-system object and registers it under
// "Velmar.FileSystem".
void RegisterFileSystemObject(const std::string& applicationFolder, const std::string& applicationPath);

}  // namespace library
