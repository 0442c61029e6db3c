#include "library/spill_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "com/win32_error.h"
#include "os/anonymous_temp_file.h"

namespace library {

namespace {

constexpr uint64_t kLimit = 0xFFFFFFFFull;  // the last offset a 32-bit position reaches
constexpr size_t kCopyChunk = 65536;

com::HRESULT PreadAll(int fd, uint8_t* buffer, size_t size, uint64_t offset, size_t* done) {
  *done = 0;
  while (*done < size) {
    ssize_t n = ::pread(fd, buffer + *done, size - *done, static_cast<off_t>(offset + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return com::HresultFromLastErrno();
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return com::S_OK;
}

com::HRESULT PwriteAll(int fd, const uint8_t* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return com::HresultFromLastErrno();
    done += static_cast<size_t>(n);
  }
  return com::S_OK;
}

}  // namespace

com::ComPtr<SpillStream> SpillStream::Create(uint32_t threshold) {
  return com::ComPtr<SpillStream>::Attach(new SpillStream(threshold));
}

SpillStream::SpillStream(uint32_t threshold) : threshold_(threshold) { TouchLocked(); }

SpillStream::~SpillStream() { DropFileLocked(); }

void SpillStream::TouchLocked() { com::GetSystemTimeAsFileTime(&modified_); }

com::HRESULT SpillStream::EnsureFileLocked() {
  if (fd_ >= 0) return com::S_OK;
  int fd = os::OpenAnonymousTempFile();
  if (fd < 0) return com::HresultFromLastErrno();
  fd_ = fd;
  fileSize_ = 0;
  return com::S_OK;
}

void SpillStream::DropFileLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileSize_ = 0;
}

com::HRESULT SpillStream::Read(void* buffer, com::ULONG size, com::ULONG* read) {
  if (read) *read = 0;
  if (!buffer && size) return com::STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> guard(mutex_);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  if (position_ < memory_.size()) {
    done = static_cast<size_t>(std::min<uint64_t>(size, memory_.size() - position_));
    std::memcpy(out, memory_.data() + position_, done);
  }
  uint64_t at = position_ + done;
  if (done < size && fd_ >= 0 && at >= threshold_ && at - threshold_ < fileSize_) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, fileSize_ - (at - threshold_)));
    size_t got = 0;
    com::HRESULT hr = PreadAll(fd_, out + done, want, at - threshold_, &got);
    if (com::FAILED(hr)) return hr;
    done += got;
  }
  position_ += done;
  if (read) *read = static_cast<com::ULONG>(done);
  return done == size ? com::S_OK : com::S_FALSE;
}

com::HRESULT SpillStream::Write(const void* buffer, com::ULONG size, com::ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size) return com::STG_E_INVALIDPOINTER;
  if (size == 0) return com::S_OK;
  std::lock_guard<std::mutex> guard(mutex_);
  if (position_ + size - 1 > kLimit) return com::DISP_E_OVERFLOW;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const uint64_t end = position_ + size;
  const uint64_t memoryEnd = threshold_ ? std::min(end, threshold_) : end;
  // The file part first: it is the one that can fail, and a failed write
  // must leave the memory part as it was.
  if (end > memoryEnd) {
    com::HRESULT hr = EnsureFileLocked();
    if (com::FAILED(hr)) return hr;
    uint64_t from = std::max(position_, threshold_);
    hr = PwriteAll(fd_, in + (from - position_), static_cast<size_t>(end - from), from - threshold_);
    if (com::FAILED(hr)) return hr;
    fileSize_ = std::max(fileSize_, end - threshold_);
  }
  try {
    // Rule 1: once the file holds bytes, memory holds all T of them.
    uint64_t memoryNeeded = end > memoryEnd ? threshold_ : memoryEnd;
    if (memory_.size() < memoryNeeded) memory_.resize(static_cast<size_t>(memoryNeeded));
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  if (position_ < memoryEnd) std::memcpy(memory_.data() + position_, in, static_cast<size_t>(memoryEnd - position_));
  position_ = end;
  TouchLocked();
  if (written) *written = size;
  return com::S_OK;
}

com::HRESULT SpillStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t base;
  switch (origin) {
    case com::STREAM_SEEK_SET: base = 0; break;
    case com::STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
    case com::STREAM_SEEK_END: base = static_cast<int64_t>(SizeLocked()); break;
    default: return com::STG_E_INVALIDFUNCTION;
  }
  // base is below 2^33, so only a huge move can overflow the sum.
  if (move > static_cast<int64_t>(kLimit) * 2 || move < -static_cast<int64_t>(kLimit) * 2) return com::DISP_E_OVERFLOW;
  int64_t target = base + move;
  if (target < 0) return com::STG_E_INVALIDFUNCTION;
  if (static_cast<uint64_t>(target) > kLimit) return com::DISP_E_OVERFLOW;
  position_ = static_cast<uint64_t>(target);
  if (newPosition) *newPosition = position_;
  return com::S_OK;
}

com::HRESULT SpillStream::SetSize(uint64_t size) {
  if (size > kLimit) return com::DISP_E_OVERFLOW;
  std::lock_guard<std::mutex> guard(mutex_);
  try {
    if (threshold_ && size > threshold_) {
      com::HRESULT hr = EnsureFileLocked();
      if (com::FAILED(hr)) return hr;
      if (::ftruncate(fd_, static_cast<off_t>(size - threshold_)) != 0) return com::HresultFromLastErrno();
      fileSize_ = size - threshold_;
      memory_.resize(static_cast<size_t>(threshold_));
    } else {
      memory_.resize(static_cast<size_t>(size));
      DropFileLocked();
    }
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  TouchLocked();
  return com::S_OK;
}

com::HRESULT SpillStream::CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  if (!target) return com::STG_E_INVALIDPOINTER;
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t totalRead = 0, totalWritten = 0;
  com::HRESULT hr = com::S_OK;
  while (totalRead < size) {
    com::ULONG got = 0;
    // Each chunk is read under our lock and written without it: the target
    // may be any stream, also one that copies into us.
    hr = Read(chunk.data(), static_cast<com::ULONG>(std::min<uint64_t>(chunk.size(), size - totalRead)), &got);
    if (com::FAILED(hr) || got == 0) break;
    totalRead += got;
    com::ULONG put = 0;
    hr = target->Write(chunk.data(), got, &put);
    totalWritten += put;
    if (com::FAILED(hr)) break;
  }
  if (read) *read = totalRead;
  if (written) *written = totalWritten;
  return com::FAILED(hr) ? hr : com::S_OK;
}

com::HRESULT SpillStream::Stat(com::STATSTG* stat, uint32_t) {
  if (!stat) return com::STG_E_INVALIDPOINTER;
  std::memset(stat, 0, sizeof(*stat));
  std::lock_guard<std::mutex> guard(mutex_);
  stat->type = kSpillStorageType;
  stat->cbSize = SizeLocked();
  stat->mtime = modified_;
  stat->ctime = modified_;
  stat->atime = modified_;
  return com::S_OK;
}

size_t SpillStream::memoryBytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return memory_.size();
}

int SpillStream::fileDescriptor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fd_;
}

}  // namespace library
