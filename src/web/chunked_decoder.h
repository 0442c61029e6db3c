// The decoder of a chunked request body (Transfer-Encoding: chunked).
//
// Resumable: Decode takes whatever bytes have arrived, appends the data they
// carry and remembers where it stopped, so a body that comes one byte at a
// time decodes exactly as one that comes whole. Chunk extensions and
// trailer lines are read and dropped.
//
// Rules:
//  1. A chunk size is hexadecimal, at least one digit; the decoded total is
//     bounded by kMaxBodyLength (413 beyond it).
//  2. Line ends are CR LF or LF; anything else where a line end belongs is
//     a malformed body (400), as is an extension or trailer over its limit.
//
// States: size --line end--> data --CR LF--> size ... --size 0--> trailers
//   --empty line--> done; any --fault--> failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace web {

class ChunkedDecoder {
 public:
  enum class Result { kNeedMore, kDone, kFailed };

  // Decodes from in, appending data to *out; *consumed tells how many bytes
  // of in were used (on kDone the rest belongs to the next request).
  Result Decode(std::string_view in, size_t* consumed, std::string* out);
  void Reset() { *this = ChunkedDecoder(); }

  int64_t decodedLength() const { return decoded_; }
  // 400 for a malformed body, 413 for one over the limit.
  int32_t status() const { return status_; }

 private:
  enum class State { kSize, kExtension, kSizeLf, kData, kDataCr, kDataLf, kTrailerStart, kTrailer, kEndLf, kDone, kFailed };
  Result Fail(int32_t status);

  State state_ = State::kSize;
  bool sawDigit_ = false;
  int64_t size_ = 0;       // of the chunk being read
  int64_t remaining_ = 0;  // data bytes of the current chunk still to come
  int64_t decoded_ = 0;
  size_t lineBytes_ = 0;   // of the current extension, or of all trailers
  int32_t status_ = 0;
};

}  // namespace web
