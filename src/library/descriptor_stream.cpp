/*
 * Wraps a file descriptor that it owns in an IStream, mapping each call onto read, write, lseek,
 * ftruncate, fsync or fstat and turning errno into an HRESULT. Read and Write loop over partial
 * transfers and retry on EINTR. CopyTo is built on this stream's Read and the target's Write, and
 * Stat fills the type, size and times from fstat. Objects come from StreamOverDescriptor, and the
 * descriptor is closed when the object is destroyed.
 */
#include "library/descriptor_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "com/com_object.h"
#include "com/datetime.h"
#include "com/win32_error.h"

namespace library {

namespace {

// A read or write the open did not allow (EBADF on a valid descriptor) is
// "access denied", as the platform's file API reports it.
com::HRESULT AccessFailure() { return errno == EBADF ? com::E_ACCESSDENIED : com::HresultFromLastErrno(); }

class DescriptorStream final : public com::ComObject<DescriptorStream, com::IStream> {
 public:
  DescriptorStream(int fd, uint32_t storageType) : fd_(fd), storageType_(storageType) {}

  // Keeps reading until size bytes have arrived or end of file is reached, and reports a short
  // read as S_FALSE. An error after some bytes ends the loop but keeps those bytes. For example,
  // 10 bytes requested, 4 read and then an error gives *read = 4 and S_FALSE. An error on the
  // first attempt fails the call.
  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && size) return com::STG_E_INVALIDPOINTER;
    com::ULONG done = 0;
    while (done < size) {
      ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (done) break;
        return AccessFailure();
      }
      if (n == 0) break;
      done += static_cast<com::ULONG>(n);
    }
    if (read) *read = done;
    return done == size ? com::S_OK : com::S_FALSE;
  }
  // Loops until every byte is accepted. On an error, *written still holds the bytes already
  // written while the call fails, so the caller can tell how far it got.
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && size) return com::STG_E_INVALIDPOINTER;
    com::ULONG done = 0;
    while (done < size) {
      ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (written) *written = done;
        return AccessFailure();
      }
      done += static_cast<com::ULONG>(n);
    }
    if (written) *written = done;
    return com::S_OK;
  }
  com::HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    // Origins past STREAM_SEEK_END are rejected before mapping, and the other three map one to one
    // onto SEEK_SET, SEEK_CUR and SEEK_END.
    if (origin > com::STREAM_SEEK_END) return com::STG_E_INVALIDFUNCTION;
    int whence = origin == com::STREAM_SEEK_SET ? SEEK_SET : origin == com::STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd_, static_cast<off_t>(move), whence);
    // EINVAL from lseek covers a resulting negative position, which is reported as
    // STG_E_INVALIDFUNCTION.
    if (at < 0) return errno == EINVAL ? com::STG_E_INVALIDFUNCTION : com::HresultFromLastErrno();
    if (newPosition) *newPosition = static_cast<uint64_t>(at);
    return com::S_OK;
  }
  com::HRESULT SetSize(uint64_t size) override {
    // A size above INT64_MAX would turn negative as off_t, so it is refused before ftruncate.
    if (size > static_cast<uint64_t>(INT64_MAX)) return com::STG_E_INVALIDFUNCTION;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? com::S_OK : com::HresultFromLastErrno();
  }
  // Copies in 64 KiB chunks until size bytes are copied or this stream is exhausted. *read counts
  // every byte taken from this stream, including a chunk whose write then failed. *written adds
  // only what the target accepted, so on failure the two counts can differ.
  com::HRESULT CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) override {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!target) return com::STG_E_INVALIDPOINTER;
    std::vector<char> chunk(65536);
    uint64_t total = 0;
    while (total < size) {
      com::ULONG got = 0;
      com::HRESULT hr = Read(chunk.data(), static_cast<com::ULONG>(std::min<uint64_t>(chunk.size(), size - total)), &got);
      if (com::FAILED(hr)) return hr;
      if (got == 0) break;
      com::ULONG put = 0;
      hr = target->Write(chunk.data(), got, &put);
      total += got;
      if (read) *read = total;
      if (written) *written += put;
      if (com::FAILED(hr)) return hr;
    }
    return com::S_OK;
  }
  // Commit ignores its flags and flushes the file with fsync. Revert has nothing to undo because
  // each Write goes straight to the descriptor.
  com::HRESULT Commit(uint32_t) override { return ::fsync(fd_) == 0 ? com::S_OK : com::HresultFromLastErrno(); }
  com::HRESULT Revert() override { return com::S_OK; }
  com::HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT Stat(com::STATSTG* stat, uint32_t) override {
    if (!stat) return com::STG_E_INVALIDPOINTER;
    struct stat info;
    if (::fstat(fd_, &info) != 0) return com::HresultFromLastErrno();
    // Zeroing first leaves every field not set below, such as the name, at zero.
    std::memset(stat, 0, sizeof(*stat));
    stat->type = storageType_;
    stat->cbSize = static_cast<uint64_t>(info.st_size);
    stat->mtime = com::UnixTimeToFileTime(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
    stat->atime = com::UnixTimeToFileTime(info.st_atim.tv_sec, static_cast<uint32_t>(info.st_atim.tv_nsec));
    stat->ctime = com::UnixTimeToFileTime(info.st_ctim.tv_sec, static_cast<uint32_t>(info.st_ctim.tv_nsec));
    return com::S_OK;
  }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

 private:
  // The descriptor's lifetime is tied to the object's, and it is closed only here.
  ~DescriptorStream() override { ::close(fd_); }

  const int fd_;
  const uint32_t storageType_;
};

}  // namespace

com::ComPtr<com::IStream> StreamOverDescriptor(int fd, uint32_t storageType) {
  return com::ComPtr<com::IStream>::Attach(new DescriptorStream(fd, storageType));
}

}  // namespace library
