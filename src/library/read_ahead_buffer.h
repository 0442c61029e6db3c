// The read-ahead buffer of the stream objects: the text members (ReadLine,
// ReadRawLine, ReadText, EOS) read through it instead of asking the stream
// for every byte.
//
// The bytes in [position, fill) were read from the stream but not yet given
// out; the stream's own position is that far ahead. A line end that was the
// last buffered byte is remembered (pending), and its partner is dropped
// from the front of the next refill, so CR LF and LF CR end one line even
// when a refill falls between them.
//
// Not thread-safe: the stream object serialises its users.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/hresult.h"
#include "library/text_characters.h"

namespace library {

class ReadAheadBuffer {
 public:
  // Reads up to size bytes; *read 0 means the end. Fewer bytes than asked is
  // not the end. A plain function and its context: the text members make
  // one per call, so it must cost nothing to make.
  struct Source {
    void* context;
    com::HRESULT (*read)(void* context, void* buffer, uint32_t size, uint32_t* read);
    com::HRESULT operator()(void* buffer, uint32_t size, uint32_t* got) const { return read(context, buffer, size, got); }
  };

  // The read-ahead the buffer asks for: large enough that files are read in
  // few calls; sources that have less give what they have.
  static constexpr uint32_t kReadAhead = 65536;

  size_t unread() const { return fill_ - position_; }
  bool pendingLineEnd() const { return pendingLineEnd_ != 0; }
  // Forgets the buffered bytes and the pending line end.
  void Clear();
  // Gives out up to size buffered bytes; the count given.
  size_t Take(void* out, size_t size);

  // Gives out every buffered byte.
  void TakeAll(std::string* out);

  // Reads more from source behind what is buffered. False at the end or on
  // failure (*status says which).
  bool Refill(const Source& source, com::HRESULT* status);

  // The next line without its end; STRSAFE_E_END_OF_FILE when nothing is
  // left. CR, LF, CR LF and LF CR each end one line.
  com::HRESULT ReadLine(const Source& source, std::string* line);
  // The same, as a view into the buffer that stays valid until the next
  // call on this buffer.
  com::HRESULT ReadLineView(const Source& source, std::string_view* line);

  // count characters by rule (codePage for the double-byte lead bytes);
  // fewer at the end. The bytes go to *out.
  com::HRESULT ReadCharacters(const Source& source, int64_t count, CharacterRule rule, uint32_t codePage,
                              std::string* out);

 private:
  // Makes sure at least one unread byte is there; false at the end.
  bool Ensure(const Source& source, com::HRESULT* status) {
    return position_ < fill_ || Refill(source, status);
  }

  std::vector<char> bytes_;
  size_t position_ = 0;
  size_t fill_ = 0;
  char pendingLineEnd_ = 0;
};

}  // namespace library
