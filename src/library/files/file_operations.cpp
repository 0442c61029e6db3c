/*
 * Disk primitives for the file-system objects, reporting errors as HRESULTs. They map a mode to
 * attribute bits and back. Copies go through a temporary file in the target's folder that is then
 * renamed into place. Moves never replace, falling back to copy and delete across file systems.
 * Deletes with force clear read-only first. Numbered temporary files are created under unused
 * names.
 */
#include "library/files/file_operations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "com/win32_error.h"

namespace library {
namespace {

// Setting read-only clears all three write bits; clearing it gives back the owner's bit only.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

com::HRESULT Win32(uint32_t error) { return com::HRESULT_FROM_WIN32(error); }

// Closes its descriptor on destruction, so every early return in CopyFileOnDisk closes both files.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Copies every byte; the kernel's copy first, plain reads and writes where
// it cannot (another file system kind, an old kernel).
bool CopyBytes(int from, int to) {
  for (;;) {
    // Null offsets make copy_file_range advance both file positions, so the read-and-write
    // fallback resumes where the kernel copy stopped. EXDEV, ENOSYS, EINVAL and EOPNOTSUPP fall
    // back; any other error fails the copy.
    ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Short writes are repeated until the whole chunk is written.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

// rename(2) that never replaces: the kernel's flag, or a hard link (which
// fails on an existing name) where the file system lacks the flag.
int RenameNoReplace(const std::string& from, const std::string& to, bool isFolder) {
  // EINVAL or ENOSYS mean the file system or kernel lacks RENAME_NOREPLACE; any other failure is
  // returned as it stands.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (isFolder) {
    // No atomic form for folders there: check, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from.c_str(), to.c_str());
  }
  // link fails with EEXIST when the destination exists; otherwise the source name is removed
  // afterwards.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  return ::unlink(from.c_str());
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

uint16_t AttributesOf(std::string_view name, const struct stat& status) {
  // Mode 0444 with name ".cfg" gives archive, read-only and hidden together.
  uint16_t attributes = S_ISDIR(status.st_mode) ? kAttributeDirectory : kAttributeArchive;
  if (!(status.st_mode & S_IWUSR)) attributes |= kAttributeReadOnly;
  if (!name.empty() && name.front() == '.') attributes |= kAttributeHidden;
  return attributes;
}

com::HRESULT SetAttributesOnDisk(const std::string& path, uint16_t attributes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return com::HresultFromLastErrno();
  mode_t mode = st.st_mode & 07777;
  // From 0444, clearing read-only gives 0644. chmod is skipped when the mode would not change.
  mode_t wanted = (attributes & kAttributeReadOnly) ? (mode & ~kWriteBits) : (mode | S_IWUSR);
  if (wanted != mode && ::chmod(path.c_str(), wanted) != 0) return com::HresultFromLastErrno();
  return com::S_OK;
}

com::HRESULT CopyFileOnDisk(const std::string& from, const std::string& to, bool overwrite) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return com::HresultFromLastErrno();
  struct stat st;
  if (::fstat(source.get(), &st) != 0) return com::HresultFromLastErrno();
  if (S_ISDIR(st.st_mode)) return Win32(com::ERROR_ACCESS_DENIED);

  struct stat existing;
  if (::stat(to.c_str(), &existing) == 0) {
    if (!overwrite) return Win32(com::ERROR_FILE_EXISTS);
    // Even with overwrite, an existing folder or a target without the owner's write bit is
    // refused.
    if (S_ISDIR(existing.st_mode) || !(existing.st_mode & S_IWUSR)) return Win32(com::ERROR_ACCESS_DENIED);
  }

  // The temporary file sits in the target's folder so the final rename stays on one file system.
  // mkostemp creates it with mode 0600; fchmod and futimens then give it the source's mode, access
  // time and modification time.
  std::string temporary = FolderOf(to) + "/.~velmar-copy-XXXXXX";
  Descriptor target(::mkostemp(temporary.data(), O_CLOEXEC));
  if (target.get() < 0) return com::HresultFromLastErrno();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  bool copied = CopyBytes(source.get(), target.get()) && ::fchmod(target.get(), st.st_mode & 07777) == 0 &&
                ::futimens(target.get(), times) == 0;
  // errno is saved right after the copy chain, before unlink could change it.
  int failure = errno;
  if (copied) {
    // With overwrite, rename replaces any target. Without it, a target that appeared since the
    // check gives EEXIST.
    int placed = overwrite ? ::rename(temporary.c_str(), to.c_str()) : RenameNoReplace(temporary, to, false);
    if (placed == 0) return com::S_OK;
    failure = errno;
  }
  ::unlink(temporary.c_str());
  if (failure == EEXIST) return Win32(com::ERROR_FILE_EXISTS);
  return com::HresultFromErrno(failure);
}

com::HRESULT MoveWithoutReplacing(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return com::HresultFromLastErrno();
  const bool isFolder = S_ISDIR(st.st_mode);
  if (RenameNoReplace(from, to, isFolder) == 0) return com::S_OK;
  const int failure = errno;
  // EEXIST becomes ERROR_ALREADY_EXISTS. Only regular files are copied across file systems;
  // folders and links fail with the mapped EXDEV.
  if (failure == EEXIST) return Win32(com::ERROR_ALREADY_EXISTS);
  if (failure != EXDEV || !S_ISREG(st.st_mode)) return com::HresultFromErrno(failure);

  com::HRESULT hr = CopyFileOnDisk(from, to, false);
  // The copy's ERROR_FILE_EXISTS is reported as the same ERROR_ALREADY_EXISTS the rename path
  // gives.
  if (hr == Win32(com::ERROR_FILE_EXISTS)) return Win32(com::ERROR_ALREADY_EXISTS);
  if (com::FAILED(hr)) return hr;
  if (::unlink(from.c_str()) != 0) {
    // Never leave the file in two places.
    hr = com::HresultFromLastErrno();
    ::unlink(to.c_str());
    return hr;
  }
  return com::S_OK;
}

com::HRESULT DeleteFileOnDisk(const std::string& path, bool force) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return com::HresultFromLastErrno();
  if (S_ISDIR(st.st_mode)) return Win32(com::ERROR_ACCESS_DENIED);
  // A symbolic link is never treated as read-only, since lstat gives the link's own mode.
  const bool readOnly = !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
  if (readOnly) {
    if (!force) return Win32(com::ERROR_ACCESS_DENIED);
    com::HRESULT hr = SetAttributesOnDisk(path, 0);
    if (com::FAILED(hr)) return hr;
  }
  if (::unlink(path.c_str()) == 0) return com::S_OK;
  com::HRESULT hr = com::HresultFromLastErrno();
  // With force, an access-denied unlink clears read-only once and retries. The result of
  // SetAttributesOnDisk is not checked; the second unlink decides the outcome.
  if (hr != Win32(com::ERROR_ACCESS_DENIED) || !force) return hr;
  SetAttributesOnDisk(path, 0);
  return ::unlink(path.c_str()) == 0 ? com::S_OK : com::HresultFromLastErrno();
}

com::HRESULT CreateTempFileIn(const std::string& folder, std::string* path) {
  uint16_t start = 0;
  // The start number is random, with the process id as fallback when getrandom fails. Candidates
  // are "~XXXX.tmp" with four upper-case hex digits.
  if (::getrandom(&start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) start = static_cast<uint16_t>(::getpid());
  const std::string prefix = folder == "/" ? std::string("/~") : folder + "/~";
  for (uint32_t i = 0; i < 0x10000; ++i) {
    // Wraps at 16 bits, so each of the 65536 names is tried once: start 0xFFFE tries FFFE, FFFF,
    // 0000, and so on.
    const unsigned number = (start + i) & 0xFFFF;
    char name[16];
    std::snprintf(name, sizeof name, "%04X.tmp", number);
    std::string candidate = prefix + name;
    // O_EXCL with O_NOFOLLOW claims only a name that does not exist, not even as a link. The file
    // is left empty and closed, and only its path is returned.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      *path = std::move(candidate);
      return com::S_OK;
    }
    // Any error other than an existing name stops the search at once.
    if (errno != EEXIST) return com::HresultFromLastErrno();
  }
  return Win32(com::ERROR_FILE_EXISTS);
}

}  // namespace library
