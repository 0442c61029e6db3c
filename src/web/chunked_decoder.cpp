/*
 * Runs the chunked-body state machine byte by byte, except in data, where it copies as much of the
 * current chunk as has arrived in one append. All progress lives in the members: state, digit
 * seen, chunk size, bytes still due, total decoded and line length. Decode can therefore stop at
 * any byte and resume on the next call. Faults go through Fail, which latches kFailed and the
 * status, so later calls return kFailed without reading.
 */
#include "web/chunked_decoder.h"

#include <algorithm>

#include "web/http_request.h"

namespace web {

namespace {

// kMaxExtension bounds one size line's extension. kMaxTrailers bounds all trailer bytes together,
// because lineBytes_ is reset only when the last chunk's size line ends.
constexpr size_t kMaxExtension = 4096;
constexpr size_t kMaxTrailers = 8192;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedDecoder::Result ChunkedDecoder::Fail(int32_t status) {
  state_ = State::kFailed;
  status_ = status;
  return Result::kFailed;
}

ChunkedDecoder::Result ChunkedDecoder::Decode(std::string_view in, size_t* consumed, std::string* out) {
  size_t i = 0;
  // Every return goes through finish so *consumed names the bytes used; on a fault i still points
  // at the offending byte.
  auto finish = [&](Result result) {
    *consumed = i;
    return result;
  };
  // The end of a size line: a chunk of data follows, or the trailers.
  auto sizeLineDone = [&] {
    if (!sawDigit_) return false;
    // Size 0 is the last chunk and leads to the trailers; otherwise, e.g. "1A" sets 26 bytes of
    // data to come.
    if (size_ == 0) {
      state_ = State::kTrailerStart;
      lineBytes_ = 0;
    } else {
      remaining_ = size_;
      state_ = State::kData;
    }
    return true;
  };
  while (i < in.size()) {
    const char c = in[i];
    switch (state_) {
      case State::kSize: {
        int digit = HexValue(c);
        if (digit >= 0) {
          size_ = size_ * 16 + digit;
          sawDigit_ = true;
          // Checked after every digit against what the body may still hold, so an oversized chunk
          // size is refused as soon as it passes that bound.
          if (size_ > kMaxBodyLength - decoded_) return finish(Fail(413));
        } else if (c == ';' || c == ' ' || c == '\t') {
          if (!sawDigit_) return finish(Fail(400));
          state_ = State::kExtension;
          lineBytes_ = 0;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (c == '\n') {
          if (!sizeLineDone()) return finish(Fail(400));
        } else {
          return finish(Fail(400));
        }
        ++i;
        break;
      }
      case State::kExtension:
        if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (c == '\n') {
          if (!sizeLineDone()) return finish(Fail(400));
        } else if (++lineBytes_ > kMaxExtension) {
          return finish(Fail(400));
        }
        ++i;
        break;
      case State::kSizeLf:
        if (c != '\n' || !sizeLineDone()) return finish(Fail(400));
        ++i;
        break;
      case State::kData: {
        // Data ignores c: it takes the lesser of the chunk's remaining bytes and those left in in,
        // so a chunk split across calls is copied piece by piece.
        size_t take = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(in.size() - i)));
        out->append(in.data() + i, take);
        i += take;
        remaining_ -= static_cast<int64_t>(take);
        decoded_ += static_cast<int64_t>(take);
        if (remaining_ == 0) state_ = State::kDataCr;
        break;
      }
      case State::kDataCr:
        if (c == '\r') {
          state_ = State::kDataLf;
        } else if (c == '\n') {
          state_ = State::kSize;
          size_ = 0;
          sawDigit_ = false;
        } else {
          return finish(Fail(400));
        }
        ++i;
        break;
      case State::kDataLf:
        if (c != '\n') return finish(Fail(400));
        state_ = State::kSize;
        size_ = 0;
        sawDigit_ = false;
        ++i;
        break;
      case State::kTrailerStart:
        if (c == '\r') {
          state_ = State::kEndLf;
        } else if (c == '\n') {
          state_ = State::kDone;
          ++i;
          return finish(Result::kDone);
        } else {
          state_ = State::kTrailer;
          if (++lineBytes_ > kMaxTrailers) return finish(Fail(400));
        }
        ++i;
        break;
      case State::kTrailer:
        if (c == '\n') state_ = State::kTrailerStart;
        if (++lineBytes_ > kMaxTrailers) return finish(Fail(400));
        ++i;
        break;
      case State::kEndLf:
        if (c != '\n') return finish(Fail(400));
        state_ = State::kDone;
        ++i;
        return finish(Result::kDone);
      case State::kDone:
        return finish(Result::kDone);
      case State::kFailed:
        return finish(Result::kFailed);
    }
  }
  // Reached when in runs out, an empty in included; a body not yet past its final empty line asks
  // for more.
  if (state_ == State::kDone) return finish(Result::kDone);
  if (state_ == State::kFailed) return finish(Result::kFailed);
  return finish(Result::kNeedMore);
}

}  // namespace web
