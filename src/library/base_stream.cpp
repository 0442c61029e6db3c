/*
 * Wraps an attached IStream as a scriptable stream object whose dispatch members are listed in
 * kBaseStreamMembers and which is also reachable as IStream and IPersistStream. Reads pass through
 * readAhead_, which is filled from stream_, so the position the object reports is the underlying
 * position minus the unread bytes. Writes, resizes and truncation first seek the underlying stream
 * back over those unread bytes. Every member guards stream_ and readAhead_ with a Scope: a call
 * from another thread while a buffered read is in progress gets kBusy at once instead of waiting.
 * Persistence saves and loads memory streams only, as two little-endian doubles (size, position)
 * followed by the content.
 */
#include "library/base_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "com/codepage.h"
#include "com/datetime.h"
#include "com/safearray.h"
#include "com/win32_error.h"
#include "library/library_error.h"
#include "library/library_guids.h"
#include "library/object_record.h"
#include "library/record_io.h"
#include "library/spill_stream.h"
#include "library/text_decode.h"
#include "library/thread_state.h"
#include "library/value_bytes.h"
#include "library/variant_record.h"

namespace library {

namespace {

// Returned by every guarded member whose Scope reports busy: another thread holds the owner word.
constexpr com::HRESULT kBusy = com::HRESULT_FROM_WIN32(com::ERROR_BUSY);
// Upper bound for reads that go "to the end" (ReadToEndLocked and Read with a negative count);
// anything larger gives DISP_E_OVERFLOW.
constexpr uint64_t kMaxWholeRead = 0x7FFFFFFF;
// Chunk size for CopyStreams, CopyTo, Save and Load.
constexpr size_t kCopyChunk = 65536;
// First buffer size when the stream's remaining size is unknown; the buffer then doubles as data
// arrives.
constexpr uint32_t kReadPiece = 1u << 20;

// Each entry binds a script name and dispatch id to a method, with its return type and arguments;
// a getter and setter share one id. The -1 defaults mean "everything", the NaN defaults reach
// CountLimit as "to the end", and Open's default is the threshold passed to SpillStream::Create.
constexpr MemberDesc kBaseStreamMembers[] = {
    Get<&BaseStream::GetCodePage>(u"CodePage", 1, com::VT_I4),
    Put<&BaseStream::PutCodePage>(u"CodePage", 1, Arg(com::VT_I4)),
    Get<&BaseStream::Eos>(u"EOS", 2, com::VT_BOOL),
    Get<&BaseStream::GetHandle>(u"Handle", 3, com::VT_I4),
    Get<&BaseStream::LastModify>(u"lastModify", 4, com::VT_DATE),
    Get<&BaseStream::GetPosition>(u"Position", 5, com::VT_R8),
    Put<&BaseStream::PutPosition>(u"Position", 5, Arg(com::VT_R8)),
    Get<&BaseStream::GetSize>(u"Size", 6, com::VT_R8),
    Put<&BaseStream::PutSize>(u"Size", 6, Arg(com::VT_R8)),
    Get<&BaseStream::GetType>(u"Type", 7, com::VT_I2),
    Method<&BaseStream::OpenMemory>(u"Open", 8, com::VT_EMPTY, DefaultI4(1048576)),
    Method<&BaseStream::ReadBytes>(u"Read", 9, com::VT_VARIANT, DefaultI4(-1)),
    Method<&BaseStream::WriteBytesMember>(u"Write", 10, com::VT_EMPTY, Arg(com::VT_VARIANT)),
    Method<&BaseStream::ReadLine>(u"ReadLine", 11, com::VT_BSTR),
    Method<&BaseStream::WriteLine>(u"WriteLine", 12, com::VT_EMPTY, DefaultStr(u"")),
    Method<&BaseStream::WriteBlankLines>(u"WriteBlankLines", 13, com::VT_EMPTY, DefaultI2(1)),
    Method<&BaseStream::ReadRawLine>(u"ReadRawLine", 14, com::VT_VARIANT),
    Method<&BaseStream::ReadText>(u"ReadText", 15, com::VT_BSTR, DefaultI4(-1)),
    Method<&BaseStream::WriteText>(u"WriteText", 16, com::VT_EMPTY, Arg(com::VT_BSTR)),
    Method<&BaseStream::ReadVariant>(u"ReadVariant", 17, com::VT_VARIANT, DefaultI2(7)),
    Method<&BaseStream::WriteVariant>(u"WriteVariant", 18, com::VT_EMPTY, Arg(com::VT_VARIANT), DefaultI2(7)),
    Method<&BaseStream::CloseMember>(u"Close", 19, com::VT_EMPTY),
    Method<&BaseStream::AttachMember>(u"Attach", 20, com::VT_EMPTY, Arg(com::VT_UNKNOWN)),
    Method<&BaseStream::CopyToMember>(u"CopyTo", 21, com::VT_EMPTY, Arg(com::VT_VARIANT),
                                      DefaultR8(std::numeric_limits<double>::quiet_NaN())),
    Method<&BaseStream::CopyFromMember>(u"CopyFrom", 22, com::VT_EMPTY, Arg(com::VT_VARIANT),
                                        DefaultR8(std::numeric_limits<double>::quiet_NaN())),
    Method<&BaseStream::SetEos>(u"setEOS", 23, com::VT_EMPTY),
};
// The table is checked at compile time, so a bad entry fails the build.
static_assert(ValidMemberTable(kBaseStreamMembers));

// A byte count given as a double: NaN or negative means "to the end".
uint64_t CountLimit(double count) {
  // For example, -1 and NaN both give UINT64_MAX, and 10.7 truncates to 10 in the last line.
  if (std::isnan(count) || count < 0) return UINT64_MAX;
  // That literal rounds to 2^64 as a double, so any value cast past this line fits in uint64_t.
  if (count >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(count);
}

com::HRESULT WriteDouble(com::IStream* stream, double value) {
  uint64_t bits;
  // The IEEE bit pattern is stored unchanged, little-endian, so Load gets back the exact double.
  std::memcpy(&bits, &value, sizeof bits);
  return WriteLE<uint64_t>(stream, bits);
}

com::HRESULT ReadDouble(com::IStream* stream, double* value) {
  uint64_t bits = 0;
  com::HRESULT hr = ReadLE(stream, &bits);
  // value is overwritten whatever hr is; callers check hr before using it.
  std::memcpy(value, &bits, sizeof bits);
  return hr;
}

// A size or position of the persisted form: a whole number of 32 bits.
bool IsPersistedOffset(double value) {
  // For example, 10.0 passes; 10.5, -1, infinity and 4294967296.0 fail.
  return std::isfinite(value) && value >= 0 && value <= 4294967295.0 && std::floor(value) == value;
}

// Writes every byte to a stream that may take part of a write at a time.
com::HRESULT WriteEvery(com::IStream* stream, const uint8_t* data, size_t size) {
  while (size > 0) {
    com::ULONG put = 0;
    // Each piece is capped at 0x7FFFFFFF so it fits in a ULONG count.
    com::ULONG piece = static_cast<com::ULONG>(std::min<size_t>(size, 0x7FFFFFFF));
    com::HRESULT hr = stream->Write(data, piece, &put);
    if (com::FAILED(hr)) return hr;
    // A write that succeeds but takes nothing would repeat for ever; it is reported as a full
    // medium.
    if (put == 0) return com::STG_E_MEDIUMFULL;
    data += put;
    size -= put;
  }
  return com::S_OK;
}

}  // namespace

// ---- Registration and construction -----------------------------------------

const InterfaceRegistration& BaseStream::Interface() {
  // Built once, on the first call; later calls return the same registration.
  static const InterfaceRegistration registration(IID_IBaseStream, u"IBaseStream", kBaseStreamMembers);
  return registration;
}

// Derived stream types use the second constructor to supply their own registration and class id.
BaseStream::BaseStream() : BaseStream(Interface(), CLSID_Stream) {}

BaseStream::BaseStream(const InterfaceRegistration& registration, const com::CLSID& clsid)
    : PersistableObject(registration, clsid) {}

void* BaseStream::QueryMoreInterfaces(const com::IID& riid) {
  // ISequentialStream is the base of IStream, so one pointer answers both.
  if (riid == com::IID_IStream || riid == com::IID_ISequentialStream) return static_cast<com::IStream*>(this);
  // IPersistStream is IPersistStreamInit without InitNew at the end.
  if (riid == com::IID_IPersistStream) return static_cast<com::IPersistStreamInit*>(this);
  return PersistableObject::QueryMoreInterfaces(riid);
}

namespace {

// A token per thread for the owner word: never 0, unique while the process runs.
uint32_t ThreadToken() {
  // Counting starts at 1 because an owner word of 0 means "owned by no thread".
  static std::atomic<uint32_t> next{1};
  // Initialised on the first call in each thread and kept for that thread's life.
  thread_local uint32_t token = next.fetch_add(1, std::memory_order_relaxed);
  return token;
}

}  // namespace

BaseStream::Entry::Entry(BaseStream& stream, bool buffered) : stream_(stream) {
  // Owner word layout: the high 32 bits hold the owning thread's token, the low 32 bits the number
  // of buffered entries it has open.
  const uint64_t me = static_cast<uint64_t>(ThreadToken()) << 32;
  uint64_t state = stream.owner_.load(std::memory_order_acquire);
  for (;;) {
    bool ownedByMe = (state & ~0xFFFFFFFFull) == me;
    // Another thread's mark makes this entry busy at once; Scope then takes no lock, so the caller
    // never blocks on that thread.
    if (state != 0 && !ownedByMe) {
      busy_ = true;
      return;
    }
    // An unbuffered entry only checks ownership and records nothing, so its destructor has nothing
    // to undo.
    if (!buffered) return;
    // For example, state 0 becomes token|1, and token|2 becomes token|3 on a nested entry by the
    // same thread.
    uint64_t next = state ? state + 1 : me | 1;
    // On failure compare_exchange_weak reloads state, so the loop checks ownership again against
    // the new word.
    if (stream.owner_.compare_exchange_weak(state, next, std::memory_order_acq_rel)) break;
  }
  recorded_ = true;
}

BaseStream::Entry::~Entry() {
  if (!recorded_) return;
  uint64_t state = stream_.owner_.load(std::memory_order_acquire);
  for (;;) {
    // Leaving the last entry clears the whole word, token included; otherwise only the count
    // drops. For example, token|3 becomes token|2, and token|1 becomes 0.
    uint64_t next = (state & 0xFFFFFFFFull) == 1 ? 0 : state - 1;
    if (stream_.owner_.compare_exchange_weak(state, next, std::memory_order_acq_rel)) break;
  }
}

BaseStream::Scope::Scope(BaseStream& stream, bool buffered) : entry_(stream, buffered) {
  // A busy scope holds no lock, so each caller must test busy() before touching any member state.
  if (!entry_.busy()) lock_ = std::unique_lock<std::recursive_mutex>(stream.mutex_);
}

int16_t BaseStream::type() const {
  // type() takes the mutex without an Entry, so it waits for another thread instead of reporting
  // busy.
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return type_;
}

void BaseStream::CloseLocked() {
  // The hook runs while stream_ is still set, before any state is reset.
  OnClosedLocked();
  stream_.reset();
  handle_ = 0;
  readAhead_.Clear();
  type_ = kStreamTypeClosed;
  // A code page of 0 means "use the thread's page" (see EffectiveCodePage).
  codePage_ = 0;
  seekable_ = false;
}

void BaseStream::AttachLocked(com::ComPtr<com::IStream> stream, int16_t type, int handle) {
  // Closing first drops any old stream and clears the read-ahead left from it.
  CloseLocked();
  stream_ = std::move(stream);
  type_ = type;
  handle_ = handle;
  uint64_t position = 0;
  // A stream counts as seekable if it can report its current position. That decides whether
  // read-ahead can be handed back and whether ReadLocked tops up from the stream.
  seekable_ = stream_ && com::SUCCEEDED(stream_->Seek(0, com::STREAM_SEEK_CUR, &position));
}

void BaseStream::AttachStream(com::ComPtr<com::IStream> stream, int16_t type, int handle) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  AttachLocked(std::move(stream), type, handle);
}

// For example, with codePage_ 0 the thread state's page is used; with 1252 set, 1252 is used.
uint32_t BaseStream::EffectiveCodePage() const { return codePage_ ? codePage_ : ThreadState().codePage; }

// ---- Positions and the read-ahead ---------------------------------------------

com::HRESULT BaseStream::ReadAhead(com::IStream* stream, void* buffer, uint32_t size, uint32_t* read) {
  com::ULONG got = 0;
  com::HRESULT hr = stream->Read(buffer, size, &got);
  *read = got;
  // Success codes such as S_FALSE fold into S_OK; the byte count alone tells how much arrived.
  return com::FAILED(hr) ? hr : com::S_OK;
}

ReadAheadBuffer::Source BaseStream::SourceLocked() {
  // The callback reads stream_ at the moment it is called, so a Source may only be used under the
  // lock while a stream is attached.
  return {this, [](void* context, void* buffer, uint32_t size, uint32_t* read) {
            auto* self = static_cast<BaseStream*>(context);
            return self->ReadAhead(self->stream_.get(), buffer, size, read);
          }};
}

void BaseStream::GiveBackReadAheadLocked() {
  size_t unread = readAhead_.unread();
  // With nothing unread, the buffer is cleared and no seek is needed.
  if (unread == 0) {
    readAhead_.Clear();
    return;
  }
  // Seeking back over the unread bytes brings the underlying position to the logical one. If the
  // stream cannot seek, or the seek fails, the buffer is left as it is.
  if (seekable_ && com::SUCCEEDED(stream_->Seek(-static_cast<int64_t>(unread), com::STREAM_SEEK_CUR, nullptr)))
    readAhead_.Clear();
}

com::HRESULT BaseStream::LogicalPositionLocked(uint64_t* position) {
  uint64_t underlying = 0;
  com::HRESULT hr = stream_->Seek(0, com::STREAM_SEEK_CUR, &underlying);
  if (com::FAILED(hr)) return hr;
  *position = underlying - std::min<uint64_t>(underlying, readAhead_.unread());
  return com::S_OK;
}

com::HRESULT BaseStream::RemainingLocked(uint64_t* remaining) {
  uint64_t position = 0;
  com::HRESULT hr = LogicalPositionLocked(&position);
  if (com::FAILED(hr)) return hr;
  com::STATSTG stat{};
  hr = stream_->Stat(&stat, com::STATFLAG_NONAME);
  if (com::FAILED(hr)) return hr;
  delete[] stat.pwcsName;
  *remaining = stat.cbSize > position ? stat.cbSize - position : 0;
  return com::S_OK;
}

com::HRESULT BaseStream::ReadLocked(void* buffer, uint32_t size, uint32_t* read) {
  *read = 0;
  // With no stream attached, reads fail the same way as the other members.
  if (!stream_) return com::E_NOTIMPL;
  com::HRESULT status = com::S_OK;
  // The partner of a line end that closed the buffer still belongs to it.
  if (readAhead_.unread() == 0 && readAhead_.pendingLineEnd()) readAhead_.Refill(SourceLocked(), &status);
  // status changes only when Refill runs; a failed refill is reported before any bytes are taken.
  if (com::FAILED(status)) return status;
  size_t taken = readAhead_.Take(buffer, size);
  *read = static_cast<uint32_t>(taken);
  // A stream that delivers what it has (a pipe, a port) gives the buffered
  // bytes alone rather than wait for more behind them.
  if (taken == size || (taken > 0 && !seekable_)) return com::S_OK;
  // A seekable stream tops up the rest directly from the underlying stream, bypassing the buffer.
  com::ULONG got = 0;
  com::HRESULT hr = stream_->Read(static_cast<uint8_t*>(buffer) + taken, size - static_cast<uint32_t>(taken), &got);
  // If some buffered bytes were already delivered, they are returned as a success and the error is
  // dropped.
  if (com::FAILED(hr)) return taken ? com::S_OK : hr;
  *read += got;
  return com::S_OK;
}

com::HRESULT BaseStream::ReadToEndLocked(std::string* bytes) {
  uint64_t remaining = 0;
  // Checked up front when the size is known; when RemainingLocked fails, the per-refill check in
  // the loop sets the limit instead.
  if (com::SUCCEEDED(RemainingLocked(&remaining)) && remaining > kMaxWholeRead) return com::DISP_E_OVERFLOW;
  ReadAheadBuffer::Source source = SourceLocked();
  for (;;) {
    com::HRESULT status;
    // The loop refills until Refill reports no more data. A failure is returned; a plain end stops
    // the loop.
    if (!readAhead_.Refill(source, &status)) {
      if (com::FAILED(status)) return status;
      break;
    }
    // The unread count is checked after each refill, so a stream of unknown size is stopped soon
    // after it passes the limit.
    if (readAhead_.unread() > kMaxWholeRead) return com::DISP_E_OVERFLOW;
  }
  readAhead_.TakeAll(bytes);
  return com::S_OK;
}

com::HRESULT BaseStream::WriteAll(const void* buffer, size_t size) {
  // Writes use an unbuffered scope: they wait for other writers but do not mark the stream as
  // owned.
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  // Handing back the read-ahead first makes the write land at the logical position rather than
  // past the buffered bytes.
  GiveBackReadAheadLocked();
  return WriteEvery(stream_.get(), static_cast<const uint8_t*>(buffer), size);
}

// ---- Properties ---------------------------------------------------------------

com::HRESULT BaseStream::GetCodePage(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  *result = com::Variant::I4(static_cast<int32_t>(codePage_)).Detach();
  return com::S_OK;
}

com::HRESULT BaseStream::PutCodePage(const CallArgs& args, com::VARIANT*) {
  auto page = static_cast<uint32_t>(args.I4(0));
  // Checked before locking; 0 is allowed and means "follow the thread's page".
  if (page != 0 && !com::IsValidCodePage(page)) return com::E_INVALIDARG;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  codePage_ = page;
  return com::S_OK;
}

com::HRESULT BaseStream::Eos(const CallArgs&, com::VARIANT* result) {
  // Buffered because the test may refill the read-ahead.
  Scope scope(*this, true);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  bool end = false;
  // While buffered bytes remain, the stream is not at its end and the underlying stream is not
  // touched.
  if (readAhead_.unread() == 0) {
    com::HRESULT status;
    if (!readAhead_.Refill(SourceLocked(), &status)) {
      end = true;
      // A stream that cannot be read (a file opened for writing) is at its
      // end when its position is.
      if (com::FAILED(status)) {
        uint64_t remaining = 0;
        if (com::FAILED(RemainingLocked(&remaining))) return status;
        end = remaining == 0;
      }
    }
  }
  *result = com::Variant::Bool(end).Detach();
  return com::S_OK;
}

com::HRESULT BaseStream::GetHandle(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  *result = com::Variant::I4(handle_).Detach();
  return com::S_OK;
}

com::HRESULT BaseStream::LastModify(const CallArgs&, com::VARIANT* result) {
  com::STATSTG stat{};
  // The IStream Stat takes its own scope, so this member takes none.
  com::HRESULT hr = Stat(&stat, com::STATFLAG_NONAME);
  if (com::FAILED(hr)) return hr;
  delete[] stat.pwcsName;
  *result = com::Variant::Date(com::FileTimeToDate(stat.mtime)).Detach();
  return com::S_OK;
}

com::HRESULT BaseStream::GetPosition(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  uint64_t position = 0;
  com::HRESULT hr = LogicalPositionLocked(&position);
  if (com::FAILED(hr)) return hr;
  *result = com::Variant::R8(static_cast<double>(position)).Detach();
  return com::S_OK;
}

com::HRESULT BaseStream::PutPosition(const CallArgs& args, com::VARIANT*) {
  double value = args.R8(0);
  if (std::isnan(value)) return com::E_INVALIDARG;
  if (std::fabs(value) >= 9223372036854775808.0) return com::DISP_E_OVERFLOW;
  // The fraction is truncated toward zero. For example, 10.9 seeks to 10 from the start, and -5
  // seeks to 5 before the end.
  auto move = static_cast<int64_t>(value);
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  // "-0" and negative values count from the end.
  uint32_t origin = value < 0 || std::signbit(value) ? com::STREAM_SEEK_END : com::STREAM_SEEK_SET;
  com::HRESULT hr = stream_->Seek(move, origin, nullptr);
  // Buffered bytes belonged to the old position, so they are dropped only once the move succeeds.
  if (com::SUCCEEDED(hr)) readAhead_.Clear();
  return hr;
}

com::HRESULT BaseStream::GetSize(const CallArgs&, com::VARIANT* result) {
  com::STATSTG stat{};
  com::HRESULT hr = Stat(&stat, com::STATFLAG_NONAME);
  if (com::FAILED(hr)) return hr;
  delete[] stat.pwcsName;
  *result = com::Variant::R8(static_cast<double>(stat.cbSize)).Detach();
  return com::S_OK;
}

com::HRESULT BaseStream::PutSize(const CallArgs& args, com::VARIANT*) {
  double value = args.R8(0);
  if (std::isnan(value) || value < 0) return com::E_INVALIDARG;
  // Values at or above 2^64 cannot be cast; fractions truncate.
  if (value >= 18446744073709551615.0) return com::DISP_E_OVERFLOW;
  // SetSize takes the scope itself and hands back the read-ahead first.
  return SetSize(static_cast<uint64_t>(value));
}

com::HRESULT BaseStream::GetType(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  *result = com::Variant::I2(type_).Detach();
  return com::S_OK;
}

// ---- Opening, closing, attaching ----------------------------------------------

com::HRESULT BaseStream::OpenMemory(const CallArgs& args, com::VARIANT*) {
  int32_t threshold = args.I4(0);
  // A negative threshold is rejected before it is cast to unsigned.
  if (threshold < 0) return com::E_INVALIDARG;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  // Replaces any attached stream with a new SpillStream created with the given threshold.
  AttachLocked(SpillStream::Create(static_cast<uint32_t>(threshold)), kStreamTypeMemory, 0);
  return com::S_OK;
}

com::HRESULT BaseStream::CloseMember(const CallArgs&, com::VARIANT*) {
  com::ComPtr<com::IStream> old;
  {
    Scope scope(*this, true);
    if (scope.busy()) return kBusy;
    // This copy keeps the stream alive past CloseLocked's reset, so its final release happens
    // after the lock is dropped.
    old = stream_;
    CloseLocked();
  }
  return com::S_OK;  // old goes here, outside the lock
}

com::HRESULT BaseStream::AttachMember(const CallArgs& args, com::VARIANT*) {
  com::IUnknown* object = args[0].punkVal;
  com::ComPtr<com::IStream> stream;
  // A null object, one without IStream, or a null result all give a type mismatch.
  if (!object || com::FAILED(object->QueryInterface(com::IID_IStream, stream.outVoid())) || !stream)
    return com::DISP_E_TYPEMISMATCH;
  // A stream attached to itself, directly or through other stream objects,
  // would read and write through itself for ever.
  com::ComPtr<com::IStream> link = stream;
  // The walk follows at most 64 links. Each link's mutex is held only while its stream_ is read,
  // and the walk stops at the first stream that is not a BaseStream.
  for (int depth = 0; link && depth < 64; ++depth) {
    auto* other = LibraryObject::ImplementationOf<BaseStream>(link.get());
    if (!other) break;
    if (other == this) return com::E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(other->mutex_);
    link = other->stream_;
  }
  com::STATSTG stat{};
  int16_t type = kStreamTypeClosed;
  // If Stat fails, the attached stream keeps the closed type value.
  if (com::SUCCEEDED(stream->Stat(&stat, com::STATFLAG_NONAME))) type = static_cast<int16_t>(stat.type);
  delete[] stat.pwcsName;
  // Our own lock is taken only after the walk, so it is never held together with another stream's
  // lock.
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  AttachLocked(std::move(stream), type, 0);
  return com::S_OK;
}

// ---- Bytes ------------------------------------------------------------------------

com::HRESULT BaseStream::ReadBytes(const CallArgs& args, com::VARIANT* result) {
  int32_t count = args.I4(0);
  // A count of 0 returns success and leaves result untouched.
  if (count == 0) return com::S_OK;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  uint64_t remaining = 0;
  // "sized" means both the logical position and the total size could be learned.
  bool sized = com::SUCCEEDED(RemainingLocked(&remaining));
  uint64_t want;
  if (count < 0) {
    if (!sized) {
      std::string all;
      com::HRESULT hr = ReadToEndLocked(&all);
      if (com::FAILED(hr)) return hr;
      // An empty read gives an end-of-file error rather than an empty array.
      if (all.empty()) return STRSAFE_E_END_OF_FILE;
      return ByteArray(all.data(), all.size(), result);
    }
    if (remaining > kMaxWholeRead) return com::DISP_E_OVERFLOW;
    want = remaining;
  } else {
    // For example, a count of 100 with 30 bytes remaining reads 30.
    want = sized ? std::min<uint64_t>(static_cast<uint64_t>(count), remaining) : static_cast<uint64_t>(count);
  }
  // Sizes are known for files and memory: what is there is read straight
  // into the array the script receives.
  if (sized) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<uint32_t>(want));
    if (!array) return com::E_OUTOFMEMORY;
    uint32_t got = 0;
    com::HRESULT hr = want ? ReadLocked(array->pvData, static_cast<uint32_t>(want), &got) : com::S_OK;
    // The array is handed over only when it was filled completely and is not empty.
    if (com::SUCCEEDED(hr) && got == want && got > 0) {
      result->vt = com::VT_ARRAY | com::VT_UI1;
      result->parray = array;
      return com::S_OK;
    }
    if (com::SUCCEEDED(hr) && got > 0) hr = ByteArray(array->pvData, got, result);  // shrunk meanwhile
    else if (com::SUCCEEDED(hr)) hr = STRSAFE_E_END_OF_FILE;
    com::SafeArrayDestroy(array);
    return hr;
  }
  // Elsewhere the buffer grows with what arrives, and one short read ends it.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(want, kReadPiece)));
  size_t got = 0;
  while (got < want) {
    // The buffer grows only once it is full, never beyond want.
    if (bytes.size() == got) bytes.resize(static_cast<size_t>(std::min<uint64_t>(want, bytes.size() * 2)));
    uint32_t asked = static_cast<uint32_t>(bytes.size() - got), read = 0;
    com::HRESULT hr = ReadLocked(bytes.data() + got, asked, &read);
    if (com::FAILED(hr)) {
      if (got == 0) return hr;
      break;
    }
    got += read;
    // ReadLocked on a non-seekable stream returns just the buffered bytes, so a short read means
    // nothing more is ready now.
    if (read < asked) break;
  }
  // Nothing read gives end of file; a later failure after some bytes keeps what was read.
  if (got == 0) return STRSAFE_E_END_OF_FILE;
  return ByteArray(bytes.data(), got, result);
}

com::HRESULT BaseStream::WriteBytesMember(const CallArgs& args, com::VARIANT*) {
  // A byte array is written from its own memory, locked against a resize
  // meanwhile; BytesOf, which copies, defines the meaning for everything.
  const com::VARIANT* value = com::FollowVariantRef(&args[0]);
  // VT_BYREF is masked off, so a byte array passed by reference takes the same path.
  if ((value->vt & ~com::VT_BYREF) == (com::VT_ARRAY | com::VT_UI1)) {
    com::SAFEARRAY* array = (value->vt & com::VT_BYREF) ? *value->pparray : value->parray;
    // Only one-dimensional arrays whose lock succeeds take this path; the rest fall through to
    // BytesOf.
    if (array && array->cDims == 1 && com::SUCCEEDED(com::SafeArrayLock(array))) {
      com::HRESULT hr = WriteAll(array->pvData, static_cast<size_t>(com::SafeArrayElementCount(array)));
      com::SafeArrayUnlock(array);
      return hr;
    }
  }
  std::vector<uint8_t> bytes;
  com::HRESULT hr = BytesOf(args[0], &bytes);  // may call the value's default member: no lock yet
  if (com::FAILED(hr)) return hr;
  return WriteAll(bytes.data(), bytes.size());
}

// ---- Text -----------------------------------------------------------------------

com::HRESULT BaseStream::ReadLineBytes(std::string* line) {
  // Buffered, because reading a line may refill the read-ahead.
  Scope scope(*this, true);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  return readAhead_.ReadLine(SourceLocked(), line);
}

com::HRESULT BaseStream::DecodeText(std::string_view bytes, com::VARIANT* result) {
  // With no page of its own, the thread's page is used and no ScopedCodePage is set up.
  if (codePage_ == 0) return library::DecodeText(ThreadState().codePage, bytes, result);
  ScopedCodePage scoped(codePage_);
  return library::DecodeText(codePage_, bytes, result);
}

com::HRESULT BaseStream::WriteConverted(std::u16string_view text) {
  std::optional<std::string> bytes;
  {
    Scope scope(*this, false);
    if (scope.busy()) return kBusy;
    uint32_t page = EffectiveCodePage();
    ScopedCodePage scoped(page);
    // Encoding runs under the lock because it reads codePage_; the write happens after the lock is
    // released, and WriteAll takes its own.
    bytes = com::EncodeCodePage(page, text);
  }
  // A text that cannot be encoded in the page gives E_INVALIDARG and writes nothing.
  if (!bytes) return com::E_INVALIDARG;
  return WriteAll(bytes->data(), bytes->size());
}

com::HRESULT BaseStream::ReadLine(const CallArgs&, com::VARIANT* result) {
  Scope scope(*this, true);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  // The line is decoded straight from the read-ahead buffer, under the lock
  // that keeps the buffer as it is.
  std::string_view line;
  // The view points into readAhead_, so it must be decoded before the scope ends and before
  // anything refills the buffer.
  com::HRESULT hr = readAhead_.ReadLineView(SourceLocked(), &line);
  if (com::FAILED(hr)) return hr;
  return DecodeText(line, result);
}

com::HRESULT BaseStream::ReadRawLine(const CallArgs&, com::VARIANT* result) {
  std::string line;
  com::HRESULT hr = ReadLineBytes(&line);
  if (com::FAILED(hr)) return hr;
  // The raw line is returned as bytes, with no decoding.
  return ByteArray(line.data(), line.size(), result);
}

com::HRESULT BaseStream::WriteLine(const CallArgs& args, com::VARIANT*) {
  std::u16string text(args.Str(0));
  // The line end is added before encoding, so it is encoded in the stream's page like the text.
  text += u"\r\n";
  return WriteConverted(text);
}

com::HRESULT BaseStream::WriteBlankLines(const CallArgs& args, com::VARIANT*) {
  int16_t count = args.I2(0);
  if (count < 0) return com::E_INVALIDARG;
  std::string lines;
  lines.reserve(static_cast<size_t>(count) * 2);
  // These bytes bypass the code page: for example, 3 blank lines write the 6 bytes CR LF CR LF CR
  // LF.
  for (int16_t i = 0; i < count; ++i) lines += "\r\n";
  return WriteAll(lines.data(), lines.size());
}

com::HRESULT BaseStream::ReadText(const CallArgs& args, com::VARIANT* result) {
  int32_t count = args.I4(0);
  Scope scope(*this, true);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  // A count of 0 gives an empty string, but only when a stream is attached.
  if (count == 0) {
    *result = com::Variant::Str(u"").Detach();
    return com::S_OK;
  }
  uint32_t page = EffectiveCodePage();
  std::string bytes;
  com::HRESULT hr = count < 0 ? ReadToEndLocked(&bytes)
                              : readAhead_.ReadCharacters(SourceLocked(), count, CharacterRuleOf(page), page, &bytes);
  if (com::FAILED(hr)) return hr;
  // No bytes give end of file rather than an empty string.
  if (bytes.empty()) return STRSAFE_E_END_OF_FILE;
  return DecodeText(bytes, result);
}

com::HRESULT BaseStream::WriteText(const CallArgs& args, com::VARIANT*) { return WriteConverted(args.Str(0)); }

// ---- Records and copies ---------------------------------------------------------

com::HRESULT BaseStream::ReadVariant(const CallArgs& args, com::VARIANT* result) {
  // The flags come from the second script argument (default 7). The record is read through this
  // object's own IStream, so the read-ahead applies.
  SetPersistFlags(static_cast<uint16_t>(args.I2(0)));
  com::HRESULT hr = ReadVariantRecord(static_cast<com::IStream*>(this), result);
  // Reaching the end of the list counts as success; result is left as ReadVariantRecord set it.
  return hr == kEndOfList ? com::S_OK : hr;
}

com::HRESULT BaseStream::WriteVariant(const CallArgs& args, com::VARIANT*) {
  // Here the flags are the second argument, after the value to write.
  SetPersistFlags(static_cast<uint16_t>(args.I2(1)));
  return WriteVariantRecord(args[0], static_cast<com::IStream*>(this));
}

com::HRESULT BaseStream::CopyStreams(com::IStream* source, com::IStream* target, uint64_t limit) {
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t total = 0;
  // The copy stops at limit, when the source returns nothing, or at the first error. Bytes already
  // written stay written when an error is returned.
  while (total < limit) {
    com::ULONG got = 0;
    auto asked = static_cast<com::ULONG>(std::min<uint64_t>(chunk.size(), limit - total));
    com::HRESULT hr = source->Read(chunk.data(), asked, &got);
    if (com::FAILED(hr)) return hr;
    if (got == 0) break;
    hr = WriteEvery(target, chunk.data(), got);
    if (com::FAILED(hr)) return hr;
    total += got;
  }
  return com::S_OK;
}

com::HRESULT BaseStream::CopyToMember(const CallArgs& args, com::VARIANT*) {
  com::ComPtr<com::IStream> target;
  com::HRESULT hr = StreamFromValue(args[0], false, &target);
  if (com::FAILED(hr)) return hr;
  // Copying reads through this object's IStream, so it starts at the logical position; the NaN
  // default copies everything.
  return CopyStreams(static_cast<com::IStream*>(this), target.get(), CountLimit(args.R8(1)));
}

com::HRESULT BaseStream::CopyFromMember(const CallArgs& args, com::VARIANT*) {
  com::ComPtr<com::IStream> source;
  com::HRESULT hr = StreamFromValue(args[0], true, &source);
  if (com::FAILED(hr)) return hr;
  return CopyStreams(source.get(), static_cast<com::IStream*>(this), CountLimit(args.R8(1)));
}

com::HRESULT BaseStream::SetEos(const CallArgs&, com::VARIANT*) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  // After the hand-back the underlying position usually equals the logical one; if the hand-back
  // failed, LogicalPositionLocked still subtracts the unread bytes.
  GiveBackReadAheadLocked();
  uint64_t position = 0;
  com::HRESULT hr = LogicalPositionLocked(&position);
  if (com::FAILED(hr)) return hr;
  readAhead_.Clear();
  // The stream is cut at the logical position, discarding everything after it.
  return stream_->SetSize(position);
}

// ---- IStream ----------------------------------------------------------------------

com::HRESULT BaseStream::Read(void* buffer, com::ULONG size, com::ULONG* read) {
  if (read) *read = 0;
  // A null buffer is allowed only for a zero-byte read.
  if (!buffer && size) return com::STG_E_INVALIDPOINTER;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  uint32_t got = 0;
  com::HRESULT hr = ReadLocked(buffer, size, &got);
  if (read) *read = got;
  if (com::FAILED(hr)) return hr;
  // A short read gives S_FALSE; a stream that is not attached gives ReadLocked's E_NOTIMPL.
  return got == size ? com::S_OK : com::S_FALSE;
}

com::HRESULT BaseStream::Write(const void* buffer, com::ULONG size, com::ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size) return com::STG_E_INVALIDPOINTER;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  GiveBackReadAheadLocked();
  // A single underlying Write may take only part of the buffer; written reports how much.
  return stream_->Write(buffer, size, written);
}

com::HRESULT BaseStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  // The underlying stream sits ahead of the logical position by the unread bytes, so a relative
  // move is turned into an absolute one from the logical position.
  if (origin == com::STREAM_SEEK_CUR) {
    uint64_t position = 0;
    com::HRESULT hr = LogicalPositionLocked(&position);
    if (com::FAILED(hr)) return hr;
    // Asking where we are changes nothing, not even the read-ahead.
    if (move == 0) {
      if (newPosition) *newPosition = position;
      return com::S_OK;
    }
    // Writing -(move+1)+1 avoids negating INT64_MIN. For example, at position 70 a move of -80
    // gives 80 > 70 and is rejected.
    if (move < 0 && static_cast<uint64_t>(-(move + 1)) + 1 > position) return com::STG_E_INVALIDFUNCTION;
    if (move > 0 && static_cast<uint64_t>(move) > static_cast<uint64_t>(INT64_MAX) - position)
      return com::STG_E_INVALIDFUNCTION;
    // For example, position 70 with a move of +5 seeks to 75 from the start.
    move = static_cast<int64_t>(position) + move;
    origin = com::STREAM_SEEK_SET;
  }
  com::HRESULT hr = stream_->Seek(move, origin, newPosition);
  // A seek from the start or end goes straight to the underlying stream; the buffered bytes are
  // dropped once it succeeds.
  if (com::SUCCEEDED(hr)) readAhead_.Clear();
  return hr;
}

com::HRESULT BaseStream::SetSize(uint64_t size) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  GiveBackReadAheadLocked();
  return stream_->SetSize(size);
}

com::HRESULT BaseStream::CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  if (!target) return com::STG_E_INVALIDPOINTER;
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t total = 0;
  com::HRESULT hr = com::S_OK;
  while (total < size) {
    com::ULONG got = 0;
    // Each chunk goes through this object's Read, so each one takes its own scope and uses the
    // read-ahead.
    hr = Read(chunk.data(), static_cast<com::ULONG>(std::min<uint64_t>(chunk.size(), size - total)), &got);
    // A short read gives S_FALSE and the loop continues; the next read returns 0 and ends it, and
    // S_FALSE is then reported as S_OK.
    if (com::FAILED(hr) || got == 0) break;
    hr = WriteEvery(target, chunk.data(), got);
    if (com::FAILED(hr)) break;
    total += got;
  }
  if (read) *read = total;
  // read and written are always equal; after a failed write the total leaves out the failed chunk.
  if (written) *written = total;
  return com::FAILED(hr) ? hr : com::S_OK;
}

com::HRESULT BaseStream::Commit(uint32_t flags) {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  return stream_->Commit(flags);
}

com::HRESULT BaseStream::Stat(com::STATSTG* stat, uint32_t flags) {
  if (!stat) return com::STG_E_INVALIDPOINTER;
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  return stream_->Stat(stat, flags);
}

// ---- Persistence ----------------------------------------------------------------

com::HRESULT BaseStream::InitNew() {
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  // Starts from a fresh, empty memory stream with the default threshold, replacing any stream
  // attached before.
  AttachLocked(SpillStream::Create(SpillStream::kDefaultThreshold), kStreamTypeMemory, 0);
  return com::S_OK;
}

com::HRESULT BaseStream::Save(com::IStream* target, int) {
  if (!target) return com::E_POINTER;
  uint64_t size = 0, position = 0;
  {
    Scope scope(*this, false);
    if (scope.busy()) return kBusy;
    // Only memory streams persist. The form is size and logical position as doubles, then exactly
    // size bytes.
    if (type_ != kStreamTypeMemory || !stream_) return com::E_NOTIMPL;
    com::STATSTG stat{};
    com::HRESULT hr = stream_->Stat(&stat, com::STATFLAG_NONAME);
    if (com::FAILED(hr)) return hr;
    size = stat.cbSize;
    hr = LogicalPositionLocked(&position);
    if (com::FAILED(hr)) return hr;
  }
  com::HRESULT hr = WriteDouble(target, static_cast<double>(size));
  if (com::SUCCEEDED(hr)) hr = WriteDouble(target, static_cast<double>(position));
  // The content in chunks, each read under the lock and written without it.
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t offset = 0; com::SUCCEEDED(hr) && offset < size;) {
    com::ULONG got = 0;
    {
      // The lock is not held across chunks, so each chunk seeks back to its own offset in case
      // another call moved the position in between.
      Scope scope(*this, false);
      if (scope.busy()) return kBusy;
      if (!stream_) return com::E_NOTIMPL;
      readAhead_.Clear();
      hr = stream_->Seek(static_cast<int64_t>(offset), com::STREAM_SEEK_SET, nullptr);
      if (com::SUCCEEDED(hr))
        hr = stream_->Read(chunk.data(), static_cast<com::ULONG>(std::min<uint64_t>(chunk.size(), size - offset)), &got);
    }
    if (com::SUCCEEDED(hr) && got == 0) hr = com::STG_E_READFAULT;  // shrunk while saving
    if (com::SUCCEEDED(hr)) hr = WriteEvery(target, chunk.data(), got);
    // A failed step leaves got at 0, so offset stays the same and the loop ends through hr.
    offset += got;
  }
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (stream_) {
    readAhead_.Clear();
    // The logical position from before the save is restored; an error from this seek is not
    // reported.
    stream_->Seek(static_cast<int64_t>(position), com::STREAM_SEEK_SET, nullptr);
  }
  return hr;
}

com::HRESULT BaseStream::Load(com::IStream* source) {
  if (!source) return com::E_POINTER;
  double size = 0, position = 0;
  com::HRESULT hr = ReadDouble(source, &size);
  if (com::SUCCEEDED(hr)) hr = ReadDouble(source, &position);
  if (com::FAILED(hr)) return hr;
  // Both values must be whole numbers that fit in 32 bits, as Save writes them.
  if (!IsPersistedOffset(size) || !IsPersistedOffset(position)) return kDamagedRecord;
  auto bytes = static_cast<uint64_t>(size);
  // Checked before the stream is emptied, so a record too short to hold the content leaves the
  // current content in place.
  if (!InputCanHold(source, bytes)) return kDamagedRecord;
  {
    Scope scope(*this, false);
    if (scope.busy()) return kBusy;
    if (type_ != kStreamTypeMemory || !stream_) return com::E_NOTIMPL;
    readAhead_.Clear();
    // The stream is emptied and rewound; the chunks below then go through WriteAll, each under its
    // own scope.
    hr = stream_->SetSize(0);
    if (com::SUCCEEDED(hr)) hr = stream_->Seek(0, com::STREAM_SEEK_SET, nullptr);
    if (com::FAILED(hr)) return hr;
  }
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t done = 0; done < bytes;) {
    auto piece = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), bytes - done));
    // ReadExact must deliver the whole piece; any shortfall or error stops the load with the
    // content written so far.
    hr = ReadExact(source, chunk.data(), piece);
    if (com::SUCCEEDED(hr)) hr = WriteAll(chunk.data(), piece);
    if (com::FAILED(hr)) return hr;
    done += piece;
  }
  Scope scope(*this, false);
  if (scope.busy()) return kBusy;
  if (!stream_) return com::E_NOTIMPL;
  readAhead_.Clear();
  // Finally the saved position is restored, with the read-ahead cleared first.
  return stream_->Seek(static_cast<int64_t>(position), com::STREAM_SEEK_SET, nullptr);
}

}  // namespace library
