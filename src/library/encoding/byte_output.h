// Where the encoders write bytes, and where they read them from, without
// copying large values more often than needed.
//
// ByteOutput is a growable buffer that a codec fills; ByteArrayOutput is one
// that becomes the script's byte array itself (grown and finally trimmed in
// place), so a result is never copied from a scratch buffer. A byte array
// holds at most kMaxByteArraySize bytes; asking for more is E_OUTOFMEMORY.
//
// ViewBytes reads a string's or a byte array's memory where it lies and
// falls back to BytesOf (which defines the meaning) for everything else.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "com/interfaces.h"

namespace library {

inline constexpr uint64_t kMaxByteArraySize = 0x7FFFFFFF;

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  virtual uint8_t* data() = 0;
  virtual uint64_t capacity() const = 0;
  // Grows to at least capacity bytes, keeping what was written.
  virtual com::HRESULT GrowTo(uint64_t capacity) = 0;
};

class VectorOutput final : public ByteOutput {
 public:
  explicit VectorOutput(std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  uint8_t* data() override { return bytes_->data(); }
  uint64_t capacity() const override { return bytes_->size(); }
  com::HRESULT GrowTo(uint64_t capacity) override;

 private:
  std::vector<uint8_t>* bytes_;
};

class ByteArrayOutput final : public ByteOutput {
 public:
  ByteArrayOutput() = default;
  ~ByteArrayOutput() override;
  ByteArrayOutput(const ByteArrayOutput&) = delete;
  ByteArrayOutput& operator=(const ByteArrayOutput&) = delete;

  uint8_t* data() override;
  uint64_t capacity() const override;
  com::HRESULT GrowTo(uint64_t capacity) override;
  // Trims the array to size bytes and hands it to *out.
  com::HRESULT Finish(uint64_t size, com::VARIANT* out);

 private:
  com::SAFEARRAY* array_ = nullptr;
};

// Asks the kernel for large pages behind a large buffer that is about to be
// written: a fresh 64 MB result otherwise costs one page fault per 4 KiB,
// which is most of the time these members take. Small buffers are left as
// they are; the advice is only a hint.
void AdviseLargeBuffer(void* data, uint64_t size);

// The bytes of value: in place for strings and byte arrays (valid while
// value lives), else BytesOf's copy kept in *storage.
com::HRESULT ViewBytes(const com::VARIANT& value, std::vector<uint8_t>* storage, std::span<const uint8_t>* view);

}  // namespace library
