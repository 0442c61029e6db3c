#include "library/encoding/raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace library {
namespace {

// zlib counts in 32 bits; longer buffers are fed in pieces.
constexpr size_t kMaxPiece = size_t{1} << 30;

struct DeflateStream {
  z_stream z{};
  bool open = false;
  ~DeflateStream() {
    if (open) deflateEnd(&z);
  }
};

struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

com::HRESULT DeflateRaw(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  DeflateStream stream;
  if (deflateInit2(&stream.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return com::E_OUTOFMEMORY;
  stream.open = true;
  try {
    output->clear();
    output->resize(deflateBound(&stream.z, static_cast<uLong>(std::min(input.size(), kMaxPiece))) + 64);
    size_t produced = 0;
    size_t consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream.z.avail_in == 0 && consumed < input.size()) {
        size_t piece = std::min(input.size() - consumed, kMaxPiece);
        stream.z.next_in = const_cast<Bytef*>(input.data() + consumed);
        stream.z.avail_in = static_cast<uInt>(piece);
        consumed += piece;
      }
      if (produced == output->size()) output->resize(output->size() * 2);
      size_t room = std::min(output->size() - produced, kMaxPiece);
      stream.z.next_out = output->data() + produced;
      stream.z.avail_out = static_cast<uInt>(room);
      status = deflate(&stream.z, consumed == input.size() ? Z_FINISH : Z_NO_FLUSH);
      produced += room - stream.z.avail_out;
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return com::E_OUTOFMEMORY;
    }
    output->resize(produced);
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

com::HRESULT InflateRaw(std::span<const uint8_t> input, std::vector<uint8_t>* output, uint64_t maxOutput) {
  output->clear();
  if (input.empty()) return com::S_OK;
  InflateStream stream;
  if (inflateInit2(&stream.z, -15) != Z_OK) return com::E_OUTOFMEMORY;
  stream.open = true;
  try {
    // Text compresses to about a quarter; start there and double.
    uint64_t guess = std::min<uint64_t>(std::max<uint64_t>(uint64_t{4} * input.size(), 16384), maxOutput);
    output->resize(static_cast<size_t>(guess));
    size_t produced = 0;
    size_t consumed = 0;
    for (;;) {
      if (stream.z.avail_in == 0 && consumed < input.size()) {
        size_t piece = std::min(input.size() - consumed, kMaxPiece);
        stream.z.next_in = const_cast<Bytef*>(input.data() + consumed);
        stream.z.avail_in = static_cast<uInt>(piece);
        consumed += piece;
      }
      if (produced == output->size()) {
        if (output->size() >= maxOutput) return com::E_OUTOFMEMORY;
        output->resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{2} * output->size(), maxOutput)));
      }
      size_t room = std::min(output->size() - produced, kMaxPiece);
      stream.z.next_out = output->data() + produced;
      stream.z.avail_out = static_cast<uInt>(room);
      int status = inflate(&stream.z, Z_NO_FLUSH);
      produced += room - stream.z.avail_out;
      if (status == Z_STREAM_END) break;
      if (status == Z_MEM_ERROR) return com::E_OUTOFMEMORY;
      if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) return com::E_INVALIDARG;
      // No progress with all input used and room to write: the data ended early.
      if (status == Z_BUF_ERROR && stream.z.avail_in == 0 && consumed == input.size() && stream.z.avail_out > 0)
        return com::E_INVALIDARG;
    }
    output->resize(produced);
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

}  // namespace library
