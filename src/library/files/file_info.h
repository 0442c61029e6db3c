// The file and folder information objects (IFile, IFolder) that the
// file-system object hands out: snapshots of one directory entry taken when
// they are made.
//
// Path is the path as the script gave it (an application path in its
// combined "\" form); AbsolutePath the disk path with the names as stored;
// Size the whole 64-bit size. A folder also lists its files and subfolders
// once, on first use (names with a leading "." are no subfolders), sorted by
// Path without regard to case, and tells whether anything below it changed
// since it was watched: GetFolder watches from the start, folders of a
// listing from their first IsModified.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "com/com_ptr.h"
#include "com/datetime.h"
#include "library/call_args.h"
#include "library/library_object.h"
#include "os/tree_watch.h"

namespace library {

class StringList;

struct FileFacts {
  std::string path;          // as the script names it
  std::string absolutePath;  // on disk, stored names
  std::string name;          // stored name
  uint16_t attributes = 0;
  com::DATE created = 0, modified = 0, accessed = 0;
  uint64_t size = 0;
  bool isFolder = false;
};

// Reads the entry at absolutePath (not following a final symbolic link
// unless it leads somewhere) into *facts; path is the script's form.
com::HRESULT ReadFileFacts(const std::string& path, const std::string& absolutePath, FileFacts* facts);

// The shell's type name for an entry: "File Folder", "TXT File", "File".
std::string TypeNameOf(const FileFacts& facts);

class FileInfo : public LibraryObject {
 public:
  static const InterfaceRegistration& Interface();

  explicit FileInfo(FileFacts facts);

  com::HRESULT Path(const CallArgs& args, com::VARIANT* result);
  com::HRESULT AbsolutePath(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Name(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Attributes(const CallArgs& args, com::VARIANT* result);
  com::HRESULT DateCreated(const CallArgs& args, com::VARIANT* result);
  com::HRESULT DateLastModified(const CallArgs& args, com::VARIANT* result);
  com::HRESULT DateLastAccessed(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Size(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Type(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ContentType(const CallArgs& args, com::VARIANT* result);

  const FileFacts& facts() const { return facts_; }

 protected:
  FileInfo(const InterfaceRegistration& registration, const com::CLSID& clsid, FileFacts facts);

  const FileFacts facts_;  // never changes after construction
};

class FolderInfo final : public FileInfo {
 public:
  static const InterfaceRegistration& Interface();

  // watchNow: start the change watch at once (GetFolder) or on first use.
  FolderInfo(FileFacts facts, bool watchNow);

  com::HRESULT Files(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SubFolders(const CallArgs& args, com::VARIANT* result);
  com::HRESULT IsModified(const CallArgs& args, com::VARIANT* result);

 private:
  // Lists the folder once; a failure leaves no lists.
  com::HRESULT ListLocked();

  com::ComPtr<StringList> files_;       // guarded by mutex_
  com::ComPtr<StringList> subFolders_;  // guarded by mutex_
  std::unique_ptr<os::TreeWatch> watch_;  // guarded by mutex_
};

}  // namespace library
