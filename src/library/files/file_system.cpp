/*
 * Implements the script-facing file-system object. A member table ties each dispatch id to a
 * method. Each method turns its UTF-16 arguments into UTF-8 and maps them through paths_. Methods
 * that touch the disk then resolve the mapped path with FindExisting (an entry that must exist) or
 * PlaceForNew (a place for a new one) before calling the disk operations. The text members return
 * their result without any disk access. Results go back as VARIANTs through the Text, Boolean and
 * Object helpers. The object holds the application-folder mapping, the delayed-moves file and the
 * package dictionary; RegisterFileSystemObject builds it and registers it as a singleton.
 */
#include "library/files/file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/files/delayed_moves.h"
#include "library/files/file_info.h"
#include "library/files/file_operations.h"
#include "library/files/path_names.h"
#include "library/library_guids.h"
#include "library/simple_dictionary.h"
#include "library/singleton_class.h"

namespace library {
namespace {

using com::VT_BOOL;
using com::VT_BSTR;
using com::VT_DISPATCH;
using com::VT_EMPTY;
using com::VT_I2;

// Each entry gives the method, its script name, its dispatch id (1 to 21), its return type and its
// argument types. DefaultStr and DefaultBool supply the value an omitted trailing argument takes:
// CopyFile overwrites by default, while DeleteFile without force and MoveFile without delay are
// the defaults.
constexpr MemberDesc kFileSystemMembers[] = {
    Get<&FileSystem::Packages>(u"Packages", 1, VT_DISPATCH),
    Method<&FileSystem::LoadPackage>(u"LoadPackage", 2, VT_DISPATCH, Arg(VT_BSTR), Arg(VT_BSTR)),
    Method<&FileSystem::RemovePackage>(u"RemovePackage", 3, VT_EMPTY, Arg(VT_BSTR)),
    Method<&FileSystem::BuildPath>(u"BuildPath", 4, VT_BSTR, Arg(VT_BSTR), DefaultStr(u"")),
    Method<&FileSystem::CopyFile>(u"CopyFile", 5, VT_EMPTY, Arg(VT_BSTR), Arg(VT_BSTR), DefaultBool(true)),
    Method<&FileSystem::CreateFolder>(u"CreateFolder", 6, VT_EMPTY, Arg(VT_BSTR)),
    Method<&FileSystem::DeleteFile>(u"DeleteFile", 7, VT_EMPTY, Arg(VT_BSTR), DefaultBool(false)),
    Method<&FileSystem::DeleteFolder>(u"DeleteFolder", 8, VT_EMPTY, Arg(VT_BSTR)),
    Method<&FileSystem::FileExists>(u"FileExists", 9, VT_BOOL, Arg(VT_BSTR)),
    Method<&FileSystem::GetBaseName>(u"GetBaseName", 10, VT_BSTR, Arg(VT_BSTR)),
    Method<&FileSystem::GetExtensionName>(u"GetExtensionName", 11, VT_BSTR, Arg(VT_BSTR)),
    Method<&FileSystem::GetFile>(u"GetFile", 12, VT_DISPATCH, Arg(VT_BSTR)),
    Method<&FileSystem::GetFileName>(u"GetFileName", 13, VT_BSTR, Arg(VT_BSTR)),
    Method<&FileSystem::GetFolder>(u"GetFolder", 14, VT_DISPATCH, Arg(VT_BSTR)),
    Method<&FileSystem::GetFullPathName>(u"GetFullPathName", 15, VT_BSTR, Arg(VT_BSTR)),
    Method<&FileSystem::GetParentFolderName>(u"GetParentFolderName", 16, VT_BSTR, Arg(VT_BSTR)),
    Method<&FileSystem::GetTempName>(u"GetTempName", 17, VT_BSTR, DefaultStr(u"")),
    Method<&FileSystem::IsFolder>(u"IsFolder", 18, VT_BOOL, Arg(VT_BSTR)),
    Method<&FileSystem::MapPath>(u"MapPath", 19, VT_BSTR, Arg(VT_BSTR)),
    Method<&FileSystem::MoveFile>(u"MoveFile", 20, VT_EMPTY, Arg(VT_BSTR), Arg(VT_BSTR), DefaultBool(false)),
    Method<&FileSystem::SetFileAttributes>(u"SetFileAttributes", 21, VT_EMPTY, Arg(VT_BSTR), Arg(VT_I2)),
};
static_assert(ValidMemberTable(kFileSystemMembers));

std::string Utf8(std::u16string_view text) { return com::Utf16ToUtf8(text); }

com::HRESULT Text(std::string_view text, com::VARIANT* result) {
  *result = com::Variant::Utf8(text).Detach();
  // A null string counts as out of memory only when the text was non-empty, so an empty result is
  // never reported as a failure.
  return result->bstrVal || text.empty() ? com::S_OK : com::E_OUTOFMEMORY;
}

com::HRESULT Boolean(bool value, com::VARIANT* result) {
  *result = com::Variant::Bool(value).Detach();
  return com::S_OK;
}

com::HRESULT Object(LibraryObject* object, com::VARIANT* result) {
  *result = com::Variant::Dispatch(static_cast<com::IDispatch*>(object)).Detach();
  return com::S_OK;
}

bool IsFolderOnDisk(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The system's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::string TemporaryFolder() {
  // TMPDIR is used only when it is absolute and names an existing folder. Trailing slashes are
  // trimmed, so "/var/tmp//" gives "/var/tmp"; a plain "/" stays "/" because of the size check.
  const char* configured = std::getenv("TMPDIR");
  if (configured && *configured == '/' && IsFolderOnDisk(configured)) {
    std::string folder = configured;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return "/tmp";
}

// Gives the folder of a disk path: "/a/b" gives "/a", and "/x" gives "/" because the slash at
// index 0 is the root.
std::string FolderPart(const std::string& diskPath) {
  size_t slash = diskPath.find_last_of('/');
  return slash == 0 ? std::string("/") : diskPath.substr(0, slash);
}

}  // namespace

// The function-local static is built once, on the first call, and every later call shares it.
const InterfaceRegistration& FileSystem::Interface() {
  static const InterfaceRegistration registration(IID_IFileSystem, u"IFileSystem", kFileSystemMembers);
  return registration;
}

// The ScriptPaths member appends "/" to the application folder. The new dictionary is adopted with
// Attach rather than given a second reference.
FileSystem::FileSystem(std::string applicationFolder, std::string movesFile)
    : LibraryObject(Interface(), CLSID_FileSystem),
      paths_(std::move(applicationFolder)),
      movesFile_(std::move(movesFile)),
      packages_(com::ComPtr<SimpleDictionary>::Attach(new SimpleDictionary)) {}

FileSystem::~FileSystem() = default;

// Maps the script text, then resolves it with the stored letter case; *disk is written only on
// success.
com::HRESULT FileSystem::Existing(std::u16string_view path, std::string* disk) const {
  return FindExisting(paths_.Map(Utf8(path)), disk);
}

// ---- Packages ------------------------------------------------------------------

com::HRESULT FileSystem::Packages(const CallArgs&, com::VARIANT* result) { return Object(packages_.get(), result); }

com::HRESULT FileSystem::LoadPackage(const CallArgs&, com::VARIANT* result) {
  com::Variant name;
  // The loop ends when element 0 can no longer be copied. It also ends when a removal fails, which
  // would otherwise leave the same name at index 0 and loop forever.
  while (packages_->CopyEnumElement(0, name.out())) {
    if (!packages_->Remove(com::BstrView(name.bstrVal))) break;
  }
  result->vt = com::VT_DISPATCH;
  result->pdispVal = nullptr;
  return com::S_OK;
}

com::HRESULT FileSystem::RemovePackage(const CallArgs&, com::VARIANT*) { return com::E_NOTIMPL; }

// ---- Names -----------------------------------------------------------------------

com::HRESULT FileSystem::BuildPath(const CallArgs& args, com::VARIANT* result) {
  // An omitted second argument is "" (see the member table), so BuildPath with one argument only
  // normalises its path.
  return Text(BuildPathText(Utf8(args.Str(0)), Utf8(args.Str(1))), result);
}

com::HRESULT FileSystem::GetBaseName(const CallArgs& args, com::VARIANT* result) {
  return Text(BaseNameOf(Utf8(args.Str(0))), result);
}

com::HRESULT FileSystem::GetExtensionName(const CallArgs& args, com::VARIANT* result) {
  return Text(ExtensionOf(Utf8(args.Str(0))), result);
}

com::HRESULT FileSystem::GetFileName(const CallArgs& args, com::VARIANT* result) {
  return Text(LastPathComponent(Utf8(args.Str(0))), result);
}

com::HRESULT FileSystem::GetParentFolderName(const CallArgs& args, com::VARIANT* result) {
  return Text(ParentFolderOf(Utf8(args.Str(0))), result);
}

com::HRESULT FileSystem::MapPath(const CallArgs& args, com::VARIANT* result) {
  // Returns the mapped text even when it is not a disk path, such as a drive letter or a URL;
  // nothing is looked up.
  return Text(paths_.Map(Utf8(args.Str(0))), result);
}

// ---- Looking at the disk -----------------------------------------------------------

com::HRESULT FileSystem::FileExists(const CallArgs& args, com::VARIANT* result) {
  std::string disk;
  // Any failure to resolve the path counts as false, including failures other than "not found". A
  // folder counts as existing too, because Existing does not check the entry's type.
  return Boolean(com::SUCCEEDED(Existing(args.Str(0), &disk)), result);
}

com::HRESULT FileSystem::IsFolder(const CallArgs& args, com::VARIANT* result) {
  std::string disk;
  // stat follows symbolic links, while FindExisting used lstat, so a link to a folder counts as a
  // folder here.
  return Boolean(com::SUCCEEDED(Existing(args.Str(0), &disk)) && IsFolderOnDisk(disk), result);
}

com::HRESULT FileSystem::GetFullPathName(const CallArgs& args, com::VARIANT* result) {
  std::string disk;
  com::HRESULT hr = Existing(args.Str(0), &disk);
  // Unlike the text members, this fails for a missing entry. On success it returns the disk path
  // with the stored letter case.
  return com::FAILED(hr) ? hr : Text(disk, result);
}

com::HRESULT FileSystem::GetFile(const CallArgs& args, com::VARIANT* result) {
  // The UTF-8 script text is kept separately so that ScriptFormOf can derive the Path the file
  // object reports.
  std::string path = Utf8(args.Str(0)), disk;
  com::HRESULT hr = FindExisting(paths_.Map(path), &disk);
  FileFacts facts;
  if (com::SUCCEEDED(hr)) hr = ReadFileFacts(ScriptFormOf(path), disk, &facts);
  if (com::FAILED(hr)) return hr;
  auto file = com::ComPtr<FileInfo>::Attach(new FileInfo(std::move(facts)));
  return Object(file.get(), result);
}

com::HRESULT FileSystem::GetFolder(const CallArgs& args, com::VARIANT* result) {
  std::string path = Utf8(args.Str(0)), disk;
  com::HRESULT hr = FindExisting(paths_.Map(path), &disk);
  FileFacts facts;
  if (com::SUCCEEDED(hr)) hr = ReadFileFacts(ScriptFormOf(path), disk, &facts);
  if (com::FAILED(hr)) return hr;
  // The entry exists but is a file.
  if (!facts.isFolder) return com::HRESULT_FROM_WIN32(com::ERROR_DIRECTORY);
  auto folder = com::ComPtr<FolderInfo>::Attach(new FolderInfo(std::move(facts), true));
  return Object(folder.get(), result);
}

// ---- Changing the disk ---------------------------------------------------------------

com::HRESULT FileSystem::CopyFile(const CallArgs& args, com::VARIANT*) {
  std::string from, to;
  com::HRESULT hr = Existing(args.Str(0), &from);
  // The source must exist, and the destination's folder must exist. If an entry differing only in
  // letter case is already there, PlaceForNew returns that entry, so an overwrite replaces it
  // instead of creating a second name.
  if (com::SUCCEEDED(hr)) hr = PlaceForNew(paths_.Map(Utf8(args.Str(1))), &to);
  return com::FAILED(hr) ? hr : CopyFileOnDisk(from, to, args.Bool(2));
}

com::HRESULT FileSystem::CreateFolder(const CallArgs& args, com::VARIANT*) {
  std::string disk;
  com::HRESULT hr = PlaceForNew(paths_.Map(Utf8(args.Str(0))), &disk);
  if (com::FAILED(hr)) return hr;
  // The 0777 mode is reduced by the process umask. If PlaceForNew returned an existing entry,
  // mkdir fails with EEXIST, and that error is passed through the errno mapping.
  return ::mkdir(disk.c_str(), 0777) == 0 ? com::S_OK : com::HresultFromLastErrno();
}

com::HRESULT FileSystem::DeleteFile(const CallArgs& args, com::VARIANT*) {
  std::string disk;
  com::HRESULT hr = Existing(args.Str(0), &disk);
  return com::FAILED(hr) ? hr : DeleteFileOnDisk(disk, args.Bool(1));
}

com::HRESULT FileSystem::DeleteFolder(const CallArgs& args, com::VARIANT*) {
  std::string disk;
  com::HRESULT hr = Existing(args.Str(0), &disk);
  if (com::FAILED(hr)) return hr;
  // rmdir removes only empty folders.
  if (::rmdir(disk.c_str()) == 0) return com::S_OK;
  if (errno == ENOTDIR) return com::HRESULT_FROM_WIN32(com::ERROR_DIRECTORY);
  // POSIX lets rmdir report a non-empty folder as EEXIST as well as ENOTEMPTY. The EEXIST form is
  // mapped here; ENOTEMPTY goes through the general errno mapping.
  if (errno == EEXIST) return com::HRESULT_FROM_WIN32(com::ERROR_DIR_NOT_EMPTY);
  return com::HresultFromLastErrno();
}

com::HRESULT FileSystem::MoveFile(const CallArgs& args, com::VARIANT*) {
  const std::string mappedFrom = paths_.Map(Utf8(args.Str(0)));
  const std::string mappedTo = paths_.Map(Utf8(args.Str(1)));
  std::string from, to;
  com::HRESULT hr = FindExisting(mappedFrom, &from);
  if (com::SUCCEEDED(hr)) hr = PlaceForNew(mappedTo, &to);
  // PlaceForNew returned the source itself, so only the letter case changes. The destination is
  // rebuilt from the source's folder and the name as the script wrote it. For example,
  // "/app/Read.txt" moved to "read.TXT" becomes "/app/read.TXT".
  if (com::SUCCEEDED(hr) && to == from) {
    // A new letter case for the same entry: the name as given.
    to = FolderPart(from) + (FolderPart(from) == "/" ? "" : "/") + LastPathComponent(mappedTo);
  }
  if (com::SUCCEEDED(hr)) hr = MoveWithoutReplacing(from, to);
  // Stops here on success, or on failure when the delayed flag (argument 2, default false) is not
  // set.
  if (com::SUCCEEDED(hr) || !args.Bool(2)) return hr;
  // A failed lookup leaves the string empty, so the mapped text is recorded instead.
  if (from.empty()) from = mappedFrom;
  if (to.empty()) to = mappedTo;
  if (!IsDiskPath(from) || !IsDiskPath(to)) return hr;
  // Once the move is recorded for the next start, the call reports success; if recording fails,
  // the original move error is returned.
  return com::SUCCEEDED(RecordDelayedMove(movesFile_, from, to)) ? com::S_OK : hr;
}

com::HRESULT FileSystem::SetFileAttributes(const CallArgs& args, com::VARIANT*) {
  std::string disk;
  com::HRESULT hr = Existing(args.Str(0), &disk);
  // A negative script value keeps its bit pattern: -1 becomes 0xFFFF, which includes the read-only
  // bit.
  return com::FAILED(hr) ? hr : SetAttributesOnDisk(disk, static_cast<uint16_t>(args.I2(1)));
}

// Creates the file rather than only inventing a name, and returns its full disk path. An empty or
// omitted folder means the system temporary folder; a given folder must exist and be a folder.
com::HRESULT FileSystem::GetTempName(const CallArgs& args, com::VARIANT* result) {
  std::string folder;
  if (args.Str(0).empty()) {
    folder = TemporaryFolder();
  } else {
    com::HRESULT hr = Existing(args.Str(0), &folder);
    if (com::FAILED(hr)) return hr;
    if (!IsFolderOnDisk(folder)) return com::HRESULT_FROM_WIN32(com::ERROR_DIRECTORY);
  }
  std::string path;
  com::HRESULT hr = CreateTempFileIn(folder, &path);
  return com::FAILED(hr) ? hr : Text(path, result);
}

// ---- Registration ----------------------------------------------------------------------

void RegisterFileSystemObject(const std::string& applicationFolder, const std::string& applicationPath) {
  // The moves file is derived from the application path. The object is made here and handed to the
  // singleton registry through its identity.
  auto fileSystem = com::ComPtr<FileSystem>::Attach(
      new FileSystem(applicationFolder, DelayedMovesFileFor(applicationPath)));
  RegisterSingletonClass(u"Velmar.FileSystem", fileSystem->identity());
}

}  // namespace library
