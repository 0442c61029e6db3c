/*
 * Builds the IFile and IFolder objects from one statx snapshot taken in ReadFileFacts. Every IFile
 * getter reads the fixed facts_ and turns them into a VARIANT. FolderInfo adds a directory listing
 * made lazily under mutex_ and shared by Files and SubFolders, and a TreeWatch for IsModified. The
 * folder interface registration chains the file one, so folders also answer the IFile members.
 */
#include "library/files/file_info.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/files/file_operations.h"
#include "library/library_guids.h"
#include "library/string_list.h"
#include "os/mime_types.h"

namespace library {
namespace {

// Dispatch ids 0 to 9 for files; the folder members use 16 to 18 so they cannot collide with the
// inherited ones.
constexpr MemberDesc kFileMembers[] = {
    Get<&FileInfo::Path>(u"Path", 0, com::VT_BSTR),
    Get<&FileInfo::AbsolutePath>(u"AbsolutePath", 1, com::VT_BSTR),
    Get<&FileInfo::Name>(u"Name", 2, com::VT_BSTR),
    Get<&FileInfo::Attributes>(u"Attributes", 3, com::VT_I2),
    Get<&FileInfo::DateCreated>(u"DateCreated", 4, com::VT_DATE),
    Get<&FileInfo::DateLastModified>(u"DateLastModified", 5, com::VT_DATE),
    Get<&FileInfo::DateLastAccessed>(u"DateLastAccessed", 6, com::VT_DATE),
    Get<&FileInfo::Size>(u"Size", 7, com::VT_R8),
    Get<&FileInfo::Type>(u"Type", 8, com::VT_BSTR),
    Get<&FileInfo::ContentType>(u"ContentType", 9, com::VT_BSTR),
};
static_assert(ValidMemberTable(kFileMembers));

constexpr MemberDesc kFolderMembers[] = {
    Get<&FolderInfo::Files>(u"Files", 16, com::VT_DISPATCH),
    Get<&FolderInfo::SubFolders>(u"SubFolders", 17, com::VT_DISPATCH),
    Get<&FolderInfo::IsModified>(u"IsModified", 18, com::VT_BOOL),
};
static_assert(ValidMemberTable(kFolderMembers));

com::DATE DateOf(const struct statx_timestamp& t) {
  return com::FileTimeToDate(com::UnixTimeToFileTime(t.tv_sec, t.tv_nsec));
}

// An empty text may give a null bstrVal, which still counts as success; only a null for non-empty
// text is out of memory.
com::HRESULT Text(std::string_view text, com::VARIANT* result) {
  *result = com::Variant::Utf8(text).Detach();
  return result->bstrVal || text.empty() ? com::S_OK : com::E_OUTOFMEMORY;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Orders by Path without regard to ASCII case; equal texts by their bytes,
// so that the order never depends on the directory.
bool PathLess(const com::ComPtr<FileInfo>& a, const com::ComPtr<FileInfo>& b) {
  // Case is folded for ASCII only. Texts equal under folding are ordered by their UTF-16 units, so
  // "A.txt" comes before "a.txt", and both before "b.txt".
  std::u16string x = com::Utf8ToUtf16(a->facts().path), y = com::Utf8ToUtf16(b->facts().path);
  int order = com::CompareIgnoreCaseAscii(x, y);
  return order != 0 ? order < 0 : x < y;
}

// Sorts the caller's vector in place. When an Append fails, *list is left untouched.
com::HRESULT FillList(std::vector<com::ComPtr<FileInfo>>& entries, com::ComPtr<StringList>* list) {
  std::sort(entries.begin(), entries.end(), PathLess);
  auto made = com::ComPtr<StringList>::Attach(new StringList);
  for (const com::ComPtr<FileInfo>& entry : entries) {
    com::HRESULT hr = made->Append(com::Variant::Dispatch(static_cast<com::IDispatch*>(entry.get())));
    if (com::FAILED(hr)) return hr;
  }
  *list = std::move(made);
  return com::S_OK;
}

}  // namespace

com::HRESULT ReadFileFacts(const std::string& path, const std::string& absolutePath, FileFacts* facts) {
  struct statx sx;
  // A symbolic link stands for what it leads to; a broken one for itself.
  if (::statx(AT_FDCWD, absolutePath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 &&
      ::statx(AT_FDCWD, absolutePath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return com::HresultFromLastErrno();
  facts->path = path;
  facts->absolutePath = absolutePath;
  size_t slash = absolutePath.find_last_of('/');
  // The name is taken after the last slash of the absolute path. For "/" that is empty, so the
  // name becomes "/".
  facts->name = slash == std::string::npos ? absolutePath : absolutePath.substr(slash + 1);
  if (facts->name.empty()) facts->name = absolutePath;  // the root
  // Only st_mode is copied over from statx, which is the one field AttributesOf reads.
  struct stat st {};
  st.st_mode = sx.stx_mode;
  facts->attributes = AttributesOf(facts->name, st);
  facts->isFolder = S_ISDIR(sx.stx_mode);
  facts->modified = DateOf(sx.stx_mtime);
  facts->accessed = DateOf(sx.stx_atime);
  // File systems without a birth time give the last change of the entry.
  facts->created = DateOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
  // Folders always report size 0, whatever the directory entry's own size is.
  facts->size = facts->isFolder ? 0 : sx.stx_size;
  return com::S_OK;
}

std::string TypeNameOf(const FileFacts& facts) {
  if (facts.isFolder) return "File Folder";
  size_t dot = facts.name.find_last_of('.');
  // No dot, or a trailing dot, gives "File". "notes.txt" gives "TXT File", and ".bashrc" gives
  // "BASHRC File", since a leading dot still starts an extension. Only ASCII a to z are
  // upper-cased.
  if (dot == std::string::npos || dot + 1 == facts.name.size()) return "File";
  std::string extension = facts.name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return extension + " File";
}

// ---- IFile ---------------------------------------------------------------------

const InterfaceRegistration& FileInfo::Interface() {
  static const InterfaceRegistration registration(IID_IFile, u"IFile", kFileMembers);
  return registration;
}

// File objects use the IFile registration and CLSID_FileInfo; FolderInfo reaches the protected
// constructor with its own.
FileInfo::FileInfo(FileFacts facts) : FileInfo(Interface(), CLSID_FileInfo, std::move(facts)) {}

FileInfo::FileInfo(const InterfaceRegistration& registration, const com::CLSID& clsid, FileFacts facts)
    : LibraryObject(registration, clsid), facts_(std::move(facts)) {}

com::HRESULT FileInfo::Path(const CallArgs&, com::VARIANT* result) { return Text(facts_.path, result); }
com::HRESULT FileInfo::AbsolutePath(const CallArgs&, com::VARIANT* result) { return Text(facts_.absolutePath, result); }
com::HRESULT FileInfo::Name(const CallArgs&, com::VARIANT* result) { return Text(facts_.name, result); }

// The attribute bits are narrowed to a signed 16-bit value for VT_I2.
com::HRESULT FileInfo::Attributes(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::I2(static_cast<int16_t>(facts_.attributes)).Detach();
  return com::S_OK;
}

com::HRESULT FileInfo::DateCreated(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::Date(facts_.created).Detach();
  return com::S_OK;
}

com::HRESULT FileInfo::DateLastModified(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::Date(facts_.modified).Detach();
  return com::S_OK;
}

com::HRESULT FileInfo::DateLastAccessed(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::Date(facts_.accessed).Detach();
  return com::S_OK;
}

// Reported as a double, which is exact up to 2^53 bytes.
com::HRESULT FileInfo::Size(const CallArgs&, com::VARIANT* result) {
  *result = com::Variant::R8(static_cast<double>(facts_.size)).Detach();
  return com::S_OK;
}

com::HRESULT FileInfo::Type(const CallArgs&, com::VARIANT* result) { return Text(TypeNameOf(facts_), result); }

com::HRESULT FileInfo::ContentType(const CallArgs&, com::VARIANT* result) {
  // A folder has an empty content type; a file's content type comes from its name alone.
  return Text(facts_.isFolder ? std::string() : os::ContentTypeOf(facts_.name), result);
}

// ---- IFolder -------------------------------------------------------------------

const InterfaceRegistration& FolderInfo::Interface() {
  static const InterfaceRegistration registration(IID_IFolder, u"IFolder", kFolderMembers, &FileInfo::Interface());
  return registration;
}

FolderInfo::FolderInfo(FileFacts facts, bool watchNow) : FileInfo(Interface(), CLSID_Folder, std::move(facts)) {
  // Without watchNow, IsModified creates the watch on its first call, so changes made before that
  // call are not seen.
  if (watchNow) watch_ = std::make_unique<os::TreeWatch>(facts_.absolutePath);
}

com::HRESULT FolderInfo::ListLocked() {
  // files_ is set only after a complete listing, so a failed listing is retried on the next call.
  if (files_) return com::S_OK;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(facts_.absolutePath.c_str()));
  if (!dir) return com::HresultFromLastErrno();
  std::string pathPrefix = facts_.path;
  // The script path gets the separator it already uses: "C:\data" becomes "C:\data\", "docs/x"
  // becomes "docs/x/", and "data" (or an empty path) takes "\".
  if (pathPrefix.empty() || (pathPrefix.back() != '\\' && pathPrefix.back() != '/')) {
    // The separator the path already uses; a path without one is a script
    // path, and those use "\".
    size_t last = pathPrefix.find_last_of("\\/");
    pathPrefix += last == std::string::npos ? '\\' : pathPrefix[last];
  }
  // Avoids "//" when listing the root.
  std::string absolutePrefix = facts_.absolutePath == "/" ? "/" : facts_.absolutePath + "/";

  std::vector<com::ComPtr<FileInfo>> files, folders;
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FileFacts child;
    // Entries whose facts cannot be read, for example ones removed after readdir returned them,
    // are dropped without an error.
    if (com::FAILED(ReadFileFacts(pathPrefix + std::string(name), absolutePrefix + std::string(name), &child))) continue;
    if (!child.isFolder) {
      files.push_back(com::ComPtr<FileInfo>::Attach(new FileInfo(std::move(child))));
    } else if (name.front() != '.') {
      // Listed folders start without a watch.
      folders.push_back(com::ComPtr<FileInfo>::Attach(new FolderInfo(std::move(child), false)));
    }
  }
  com::ComPtr<StringList> fileList, folderList;
  com::HRESULT hr = FillList(files, &fileList);
  // Both lists are built before either is stored, so files_ and subFolders_ are set together or
  // not at all.
  if (com::SUCCEEDED(hr)) hr = FillList(folders, &folderList);
  if (com::FAILED(hr)) return hr;
  files_ = std::move(fileList);
  subFolders_ = std::move(folderList);
  return com::S_OK;
}

com::HRESULT FolderInfo::Files(const CallArgs&, com::VARIANT* result) {
  // ListLocked expects mutex_ to be held by its caller.
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  com::HRESULT hr = ListLocked();
  if (com::FAILED(hr)) return hr;
  *result = com::Variant::Dispatch(static_cast<com::IDispatch*>(files_.get())).Detach();
  return com::S_OK;
}

com::HRESULT FolderInfo::SubFolders(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  com::HRESULT hr = ListLocked();
  if (com::FAILED(hr)) return hr;
  *result = com::Variant::Dispatch(static_cast<com::IDispatch*>(subFolders_.get())).Detach();
  return com::S_OK;
}

com::HRESULT FolderInfo::IsModified(const CallArgs&, com::VARIANT* result) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The first call creates the watch and asks it right away.
  if (!watch_) watch_ = std::make_unique<os::TreeWatch>(facts_.absolutePath);
  *result = com::Variant::Bool(watch_->Changed()).Detach();
  return com::S_OK;
}

}  // namespace library
