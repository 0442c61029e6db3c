/*
 * Compresses and expands raw DEFLATE with zlib into a ByteOutput that grows as needed. Both
 * directions run the same loop. FeedInput hands zlib up to 2^30 bytes each time it has used its
 * last piece, and OfferRoom points zlib at the free part of the output, doubling it when full up
 * to a limit. The bytes zlib wrote in each call are added to produced. The stream structs end
 * zlib's state on every return once init has succeeded, and the vector overloads size the vector
 * to the result, or to zero on failure.
 */
#include "library/encoding/raw_deflate.h"

#include <zlib.h>

#include <algorithm>

namespace library {
namespace {

// zlib counts in 32 bits; longer buffers are fed in pieces.
constexpr uint64_t kMaxPiece = uint64_t{1} << 30;

// open is set only after init succeeds, so the destructor never ends a stream zlib did not set up.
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

// Gives zlib the next piece of input once it has used the last.
void FeedInput(z_stream& z, std::span<const uint8_t> input, uint64_t* consumed) {
  // Nothing is fed while zlib still holds unread input. consumed counts bytes handed to zlib, not
  // bytes zlib has read.
  if (z.avail_in != 0 || *consumed == input.size()) return;
  uint64_t piece = std::min<uint64_t>(input.size() - *consumed, kMaxPiece);
  z.next_in = const_cast<Bytef*>(input.data() + *consumed);
  z.avail_in = static_cast<uInt>(piece);
  *consumed += piece;
}

// Points zlib at the free part of output, growing it (doubling, at most to
// limit) when it is full.
com::HRESULT OfferRoom(z_stream& z, ByteOutput& output, uint64_t produced, uint64_t limit, uint64_t* room) {
  // A full 16384-byte output grows to 32768, and a first growth from zero goes to 16384. A full
  // output already at limit is E_OUTOFMEMORY.
  if (produced == output.capacity()) {
    if (output.capacity() >= limit) return com::E_OUTOFMEMORY;
    com::HRESULT hr = output.GrowTo(std::min<uint64_t>(std::max<uint64_t>(2 * output.capacity(), 16384), limit));
    if (com::FAILED(hr)) return hr;
  }
  *room = std::min<uint64_t>(output.capacity() - produced, kMaxPiece);
  z.next_out = output.data() + produced;
  z.avail_out = static_cast<uInt>(*room);
  return com::S_OK;
}

}  // namespace

com::HRESULT DeflateRaw(std::span<const uint8_t> input, ByteOutput& output, uint64_t* size) {
  DeflateStream stream;
  if (deflateInit2(&stream.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return com::E_OUTOFMEMORY;
  stream.open = true;
  // The bound covers only the first piece of at most 2^30 bytes; larger output grows through
  // OfferRoom.
  uint64_t bound = deflateBound(&stream.z, static_cast<uLong>(std::min<uint64_t>(input.size(), kMaxPiece)));
  com::HRESULT hr = output.GrowTo(std::min<uint64_t>(bound + 64, kMaxByteArraySize));
  if (com::FAILED(hr)) return hr;
  uint64_t produced = 0, consumed = 0;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    FeedInput(stream.z, input, &consumed);
    uint64_t room = 0;
    hr = OfferRoom(stream.z, output, produced, kMaxByteArraySize, &room);
    if (com::FAILED(hr)) return hr;
    // Z_FINISH is passed from the moment the last piece is handed over, repeatedly until
    // Z_STREAM_END. Empty input therefore finishes at once with the encoding of an empty stream.
    const bool last = consumed == input.size();
    status = deflate(&stream.z, last ? Z_FINISH : Z_NO_FLUSH);
    produced += room - stream.z.avail_out;
    // Z_BUF_ERROR only means no progress in this call, so the loop goes on and OfferRoom makes
    // room.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return com::E_OUTOFMEMORY;
  }
  *size = produced;
  return com::S_OK;
}

com::HRESULT InflateRaw(std::span<const uint8_t> input, ByteOutput& output, uint64_t* size, uint64_t maxOutput) {
  *size = 0;
  // Empty input succeeds with zero bytes instead of being treated as a truncated stream.
  if (input.empty()) return com::S_OK;
  InflateStream stream;
  if (inflateInit2(&stream.z, -15) != Z_OK) return com::E_OUTOFMEMORY;
  stream.open = true;
  // Text compresses to about a quarter: start there.
  com::HRESULT hr = output.GrowTo(std::min<uint64_t>(std::max<uint64_t>(4 * uint64_t{input.size()}, 16384), maxOutput));
  if (com::FAILED(hr)) return hr;
  uint64_t produced = 0, consumed = 0;
  for (;;) {
    FeedInput(stream.z, input, &consumed);
    uint64_t room = 0;
    hr = OfferRoom(stream.z, output, produced, maxOutput, &room);
    if (com::FAILED(hr)) return hr;
    int status = inflate(&stream.z, Z_NO_FLUSH);
    produced += room - stream.z.avail_out;
    // Leaving the loop at the stream's end leaves any later input unread.
    if (status == Z_STREAM_END) break;
    if (status == Z_MEM_ERROR) return com::E_OUTOFMEMORY;
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) return com::E_INVALIDARG;
    // No progress with all input used and room to write: the data ended early.
    if (status == Z_BUF_ERROR && stream.z.avail_in == 0 && consumed == input.size() && stream.z.avail_out > 0)
      return com::E_INVALIDARG;
  }
  *size = produced;
  return com::S_OK;
}

com::HRESULT DeflateRaw(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  output->clear();
  VectorOutput sink(output);
  uint64_t size = 0;
  com::HRESULT hr = DeflateRaw(input, sink, &size);
  output->resize(com::SUCCEEDED(hr) ? static_cast<size_t>(size) : 0);
  return hr;
}

com::HRESULT InflateRaw(std::span<const uint8_t> input, std::vector<uint8_t>* output, uint64_t maxOutput) {
  output->clear();
  VectorOutput sink(output);
  uint64_t size = 0;
  com::HRESULT hr = InflateRaw(input, sink, &size, maxOutput);
  output->resize(com::SUCCEEDED(hr) ? static_cast<size_t>(size) : 0);
  return hr;
}

}  // namespace library
