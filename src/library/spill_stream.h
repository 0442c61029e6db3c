// The spill stream: the store of "Velmar.Stream". Its first `threshold`
// bytes live in memory, the rest in an unnamed temporary file, so small
// streams never touch the disk and large ones do not fill the memory.
//
// Layout: offsets below the threshold T are memory_[offset]; offsets from T
// up are the temporary file at offset - T. T = 0 keeps everything in memory.
//
// Rules that always hold (under mutex_):
//  1. The file holds bytes only when memory_ holds exactly T bytes, so the
//     size is always memory_.size() + fileSize_.
//  2. Positions and sizes stay below 2^32: a seek, size or write that would
//     go beyond is DISP_E_OVERFLOW and changes nothing.
//  3. Bytes between the old end and a new one (SetSize, a write past the
//     end) read as zeros, also after shrinking first.
//  4. The file is made on the first byte beyond T and closed (so gone) when
//     the size drops to T or less, and when the stream dies.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/datetime.h"
#include "com/interfaces.h"

namespace library {

// The storage type the spill stream reports in Stat (the stream objects'
// Type 3).
constexpr uint32_t kSpillStorageType = 3;

class SpillStream final : public com::ComObject<SpillStream, com::IStream> {
 public:
  static constexpr uint32_t kDefaultThreshold = 1048576;

  // A new, empty stream (one reference for the caller).
  static com::ComPtr<SpillStream> Create(uint32_t threshold);

  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override;
  com::HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  com::HRESULT SetSize(uint64_t size) override;
  com::HRESULT CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) override;
  com::HRESULT Commit(uint32_t) override { return com::S_OK; }
  com::HRESULT Revert() override { return com::S_OK; }
  com::HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT Stat(com::STATSTG* stat, uint32_t flags) override;
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

  // For tests: bytes held in memory, and the temporary file's descriptor (-1
  // while there is none).
  size_t memoryBytes() const;
  int fileDescriptor() const;

 private:
  explicit SpillStream(uint32_t threshold);
  ~SpillStream() override;

  uint64_t SizeLocked() const { return memory_.size() + fileSize_; }
  com::HRESULT EnsureFileLocked();
  void DropFileLocked();
  void TouchLocked();

  const uint64_t threshold_;       // 0: no limit
  mutable std::mutex mutex_;
  std::vector<uint8_t> memory_;    // guarded by mutex_
  int fd_ = -1;                    // guarded by mutex_
  uint64_t fileSize_ = 0;          // guarded by mutex_
  uint64_t position_ = 0;          // guarded by mutex_
  com::FILETIME modified_{};       // guarded by mutex_
};

}  // namespace library
