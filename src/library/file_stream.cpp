/*
 * Opens the file stream object onto a target. Create and Open each first close whatever stream is
 * attached, or return ERROR_BUSY when the object's Scope reports it busy. They then classify the
 * path. Disk paths are resolved with a letter-case fallback, opened as a descriptor, wrapped by
 * StreamOverDescriptor and attached. Application-space and URL paths get an IStream from the
 * package or the download and are attached with the type their Stat reports.
 * OpenFileStreamForValue drives the same two calls through a new object.
 */
#include "library/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "com/win32_error.h"
#include "library/descriptor_stream.h"
#include "library/library_guids.h"
#include "library/stream_path.h"
#include "library/url_download.h"
#include "package/case_insensitive_path.h"
#include "package/package_stream.h"

namespace library {

namespace {

// Mode bits 1 and 2 masked together give the access: 1 read, 2 write, 3 both. For example, mode 19
// (16 | 3) opens with O_RDWR | O_CREAT.
constexpr int kModeAccess = 3;
constexpr int kModeAppend = 8;
constexpr int kModeCreate = 16;

// Create's overwrite defaults to true; Open's mode defaults to 1 (read) and its share to 3.
constexpr MemberDesc kFileStreamMembers[] = {
    Method<&FileStream::CreateMember>(u"Create", 101, com::VT_EMPTY, Arg(com::VT_BSTR), DefaultBool(true)),
    Method<&FileStream::OpenMember>(u"Open", 102, com::VT_EMPTY, Arg(com::VT_BSTR), DefaultI2(1), DefaultI2(3)),
};
static_assert(ValidMemberTable(kFileStreamMembers));

// A path whose only slash is the first one, or that has no slash, gives "/"; "/x/y" gives "/x".
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The disk path to use: the exact one when it exists, else one that differs
// in letter case only; for a new file, its folder found the same way.
std::string ResolveDiskPath(const std::string& path) {
  struct stat info;
  // lstat, so an existing symbolic link is used as named even when it leads nowhere.
  if (::lstat(path.c_str(), &info) == 0) return path;
  if (std::optional<std::string> found = pkg::FindPathIgnoringCase(path)) return *found;
  std::string parent = ParentOf(path);
  // Only the folder is matched ignoring case, and the file name keeps the script's case:
  // "/Data/new.txt" with "/data" on disk gives "/data/new.txt". The ends_with test avoids "//"
  // when the folder found is "/".
  if (std::optional<std::string> folder = pkg::FindPathIgnoringCase(parent))
    return (folder->ends_with('/') ? *folder : *folder + "/") + path.substr(path.find_last_of('/') + 1);
  // With nothing found, the exact path goes on, so the open reports its own error.
  return path;
}

// A failed open as the Win32 error the platform's file API gives.
com::HRESULT OpenFailure(int error, const std::string& path) {
  // ENOENT is path-not-found only when the parent folder is missing; a missing file in an existing
  // folder goes through the general errno mapping.
  if (error == ENOENT && !IsFolder(ParentOf(path))) return com::HRESULT_FROM_WIN32(com::ERROR_PATH_NOT_FOUND);
  if (error == EEXIST) return com::HRESULT_FROM_WIN32(com::ERROR_FILE_EXISTS);
  if (error == EISDIR) return com::E_ACCESSDENIED;
  return com::HresultFromErrno(error);
}

// Mode 0666 applies only when O_CREAT makes the file. A folder can be opened read-only, so the
// fstat check rejects it afterwards. On that path the descriptor is closed and *fd is reset to -1.
com::HRESULT OpenDescriptor(const std::string& path, int flags, int* fd) {
  *fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (*fd < 0) return OpenFailure(errno, path);
  struct stat info;
  if (::fstat(*fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(*fd);
    *fd = -1;
    return com::E_ACCESSDENIED;
  }
  return com::S_OK;
}

}  // namespace

const InterfaceRegistration& FileStream::Interface() {
  static const InterfaceRegistration registration(IID_IFileStream, u"IFileStream", kFileStreamMembers,
                                                  &BaseStream::Interface());
  return registration;
}

FileStream::FileStream() : BaseStream(Interface(), CLSID_File) {}

com::HRESULT FileStream::CreateMember(const CallArgs& args, com::VARIANT*) {
  return CreatePath(args.Str(0), args.Bool(1));
}

com::HRESULT FileStream::OpenMember(const CallArgs& args, com::VARIANT*) {
  return OpenPath(args.Str(0), args.I2(1), args.I2(2));
}

com::HRESULT FileStream::CreatePath(std::u16string_view path, bool overwrite) {
  {
    // The previous stream is closed before the path is even classified, so a failing Create leaves
    // the object with nothing attached.
    Scope scope(*this, false);
    if (scope.busy()) return com::HRESULT_FROM_WIN32(com::ERROR_BUSY);
    CloseLocked();
  }
  StreamPath target;
  com::HRESULT hr = ClassifyStreamPath(path, CurrentApplicationFolder(), &target);
  if (com::FAILED(hr)) return hr;
  // The application file space and URLs are read-only.
  if (target.kind != StreamPathKind::Disk) return com::E_INVALIDARG;
  std::string disk = ResolveDiskPath(target.text);
  int fd = -1;
  // With overwrite, O_TRUNC empties an existing file. Without it, O_EXCL makes an existing file
  // EEXIST, which OpenFailure turns into ERROR_FILE_EXISTS.
  hr = OpenDescriptor(disk, O_RDWR | O_CREAT | (overwrite ? O_TRUNC : O_EXCL), &fd);
  if (com::FAILED(hr)) return hr;
  AttachStream(StreamOverDescriptor(fd, kStreamTypeFile), kStreamTypeFile, fd);
  return com::S_OK;
}

com::HRESULT FileStream::OpenPath(std::u16string_view path, int mode, int) {
  {
    Scope scope(*this, false);
    if (scope.busy()) return com::HRESULT_FROM_WIN32(com::ERROR_BUSY);
    CloseLocked();
  }
  StreamPath target;
  com::HRESULT hr = ClassifyStreamPath(path, CurrentApplicationFolder(), &target);
  if (com::FAILED(hr)) return hr;
  if (target.kind != StreamPathKind::Disk) {
    // Only read access (mode exactly 1) is accepted here; any other bits, such as 3 or 16, give
    // E_INVALIDARG.
    if (mode != 1) return com::E_INVALIDARG;
    com::ComPtr<com::IStream> stream;
    if (target.kind == StreamPathKind::Application) {
      hr = pkg::PackageStream(target.text, stream.out());
    } else {
      hr = DownloadUrl(target.text, &stream);
    }
    if (com::FAILED(hr)) return hr;
    com::STATSTG stat{};
    // A Stat failure falls back to STGTY_STREAM.
    auto type = static_cast<int16_t>(com::SUCCEEDED(stream->Stat(&stat, com::STATFLAG_NONAME)) ? stat.type
                                                                                                : com::STGTY_STREAM);
    delete[] stat.pwcsName;
    AttachStream(std::move(stream), type);
    return com::S_OK;
  }
  std::string disk = ResolveDiskPath(target.text);
  int access = mode & kModeAccess;
  // Access 1 gives O_RDONLY, 2 O_WRONLY and 3 O_RDWR; access 0 also opens read-only first.
  int flags = access == 3 ? O_RDWR : access == 2 ? O_WRONLY : O_RDONLY;
  if (mode & kModeCreate) flags |= O_CREAT;
  int fd = -1;
  hr = OpenDescriptor(disk, flags, &fd);
  if (com::FAILED(hr)) return hr;
  // For access 0, the read-only open above still applies OpenDescriptor's checks (the file exists
  // or is created, and is no folder). Only then is that descriptor swapped for an O_PATH one.
  if (access == 0) {
    // Neither read nor write: the file can be described (Size, lastModify)
    // and nothing else.
    int described = ::open(disk.c_str(), O_PATH | O_CLOEXEC);
    ::close(fd);
    if (described < 0) return OpenFailure(errno, disk);
    fd = described;
  }
  // Append positions the descriptor at the end once, at open time. A failed seek closes the
  // descriptor before returning.
  if ((mode & kModeAppend) && ::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    return com::HresultFromLastErrno();
  }
  AttachStream(StreamOverDescriptor(fd, kStreamTypeFile), kStreamTypeFile, fd);
  return com::S_OK;
}

com::HRESULT OpenFileStreamForValue(std::u16string_view path, bool forReading, com::ComPtr<com::IStream>* out) {
  // A failed allocation is E_OUTOFMEMORY rather than an exception.
  auto file = com::ComPtr<FileStream>::Attach(new (std::nothrow) FileStream);
  if (!file) return com::E_OUTOFMEMORY;
  // Reading opens with mode 1 and share 3; writing creates with overwrite, emptying any existing
  // file.
  com::HRESULT hr = forReading ? file->OpenPath(path, 1, 3) : file->CreatePath(path, true);
  if (com::FAILED(hr)) return hr;
  *out = com::ComPtr<com::IStream>(static_cast<com::IStream*>(file.get()));
  return com::S_OK;
}

}  // namespace library
