#include "library/read_ahead_buffer.h"

#include <algorithm>
#include <cstring>

#include "library/library_error.h"

namespace library {

void ReadAheadBuffer::Clear() {
  position_ = fill_ = 0;
  pendingLineEnd_ = 0;
}

size_t ReadAheadBuffer::Take(void* out, size_t size) {
  size_t n = std::min(size, unread());
  if (n) std::memcpy(out, bytes_.data() + position_, n);
  position_ += n;
  if (n) pendingLineEnd_ = 0;
  return n;
}

void ReadAheadBuffer::TakeAll(std::string* out) {
  out->assign(bytes_.data() + position_, unread());
  position_ = fill_;
  if (!out->empty()) pendingLineEnd_ = 0;
}

bool ReadAheadBuffer::Refill(const Source& source, com::HRESULT* status) {
  *status = com::S_OK;
  // Keep what is unread at the front, then grow only when it fills the buffer.
  if (position_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + position_, fill_ - position_);
    fill_ -= position_;
    position_ = 0;
  }
  if (bytes_.size() - fill_ < kReadAhead / 2) bytes_.resize(std::max<size_t>(bytes_.size() * 2, fill_ + kReadAhead));
  for (;;) {
    uint32_t got = 0;
    *status = source(bytes_.data() + fill_, static_cast<uint32_t>(bytes_.size() - fill_), &got);
    if (com::FAILED(*status) || got == 0) return false;
    size_t start = fill_;
    fill_ += got;
    if (pendingLineEnd_) {
      char partner = pendingLineEnd_ == '\r' ? '\n' : '\r';
      pendingLineEnd_ = 0;
      if (bytes_[start] == partner) {
        std::memmove(bytes_.data() + start, bytes_.data() + start + 1, fill_ - start - 1);
        --fill_;
      }
    }
    if (fill_ > position_) return true;
  }
}

com::HRESULT ReadAheadBuffer::ReadLine(const Source& source, std::string* line) {
  std::string_view view;
  com::HRESULT hr = ReadLineView(source, &view);
  if (com::SUCCEEDED(hr)) line->assign(view);
  else line->clear();
  return hr;
}

com::HRESULT ReadAheadBuffer::ReadLineView(const Source& source, std::string_view* line) {
  *line = {};
  size_t scanned = 0;  // bytes after position_ known to hold no line end
  for (;;) {
    const char* begin = bytes_.data() + position_;
    size_t available = unread();
    // The LF search bounds the CR search, so each byte is looked at a
    // bounded number of times however the lines end.
    const char* lf = nullptr;
    const char* cr = nullptr;
    if (available > scanned) {
      lf = static_cast<const char*>(std::memchr(begin + scanned, '\n', available - scanned));
      size_t limit = lf ? static_cast<size_t>(lf - begin) : available;
      if (limit > scanned) cr = static_cast<const char*>(std::memchr(begin + scanned, '\r', limit - scanned));
    }
    const char* end = cr ? cr : lf;
    if (end) {
      size_t length = static_cast<size_t>(end - begin);
      *line = std::string_view(begin, length);
      char c = *end;
      position_ += length + 1;
      char partner = c == '\r' ? '\n' : '\r';
      if (position_ < fill_) {
        if (bytes_[position_] == partner) ++position_;
      } else {
        pendingLineEnd_ = c;
      }
      return com::S_OK;
    }
    scanned = available;
    com::HRESULT status;
    if (!Refill(source, &status)) {
      if (com::FAILED(status)) return status;
      if (unread() == 0) return STRSAFE_E_END_OF_FILE;
      *line = std::string_view(bytes_.data() + position_, unread());
      position_ = fill_;
      return com::S_OK;
    }
  }
}

com::HRESULT ReadAheadBuffer::ReadCharacters(const Source& source, int64_t count, CharacterRule rule,
                                             uint32_t codePage, std::string* out) {
  out->clear();
  com::HRESULT status = com::S_OK;
  auto next = [&](uint8_t* b) {
    if (!Ensure(source, &status)) return false;
    *b = static_cast<uint8_t>(bytes_[position_]);
    return true;
  };
  auto take = [&] {
    out->push_back(bytes_[position_++]);
    pendingLineEnd_ = 0;
  };
  int64_t characters = 0;
  uint8_t b = 0;
  while (characters < count && next(&b)) {
    size_t length = 1;
    switch (rule) {
      case CharacterRule::Utf8:
        // A continuation byte without its lead belongs to the character
        // before it.
        if (IsUtf8Continuation(b)) {
          take();
          continue;
        }
        length = Utf8SequenceLength(b);
        break;
      case CharacterRule::DoubleByte: length = IsLeadByte(codePage, b) ? 2 : 1; break;
      case CharacterRule::Utf16: length = 2; break;
      case CharacterRule::SingleByte: break;
    }
    take();
    ++characters;
    for (size_t i = 1; i < length && next(&b); ++i) {
      if (rule == CharacterRule::Utf8 && !IsUtf8Continuation(b)) break;
      take();
    }
  }
  return com::FAILED(status) ? status : com::S_OK;
}

}  // namespace library
