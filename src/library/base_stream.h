// The stream object ("Velmar.Stream", IBaseStream): a wrapper around one
// underlying IStream with a read-ahead buffer for the text members, a code
// page for text, and the byte, record and copy members. The file, serial
// port and pipe objects derive from it and only attach other underlying
// streams.
//
// The object is itself an IStream (the bytes read ahead come first) and an
// IPersistStreamInit/IPersistStream: a spill stream (type 3) saves as its
// size and position (8-byte doubles) and its content, so it persists inside
// lists and dictionaries; other types answer E_NOTIMPL.
//
// Rules that always hold:
//  1. The logical position is the underlying one minus the unread
//     read-ahead bytes. Writes, seeks and size changes first give those
//     bytes back (seek the underlying stream back) or, where the stream
//     cannot seek, leave them to be read first.
//  2. The buffered members (EOS, ReadLine, ReadRawLine, ReadText, Close)
//     record their thread; any member called from another thread while one
//     runs fails at once with ERROR_BUSY instead of waiting.
//  3. State is guarded by mutex_; no member holds it while it calls outside
//     the object (the other side of CopyTo/CopyFrom, a value's default
//     member, the records of ReadVariant/WriteVariant): those go through
//     this object's IStream, one locked call at a time.
//  4. Without an underlying stream the byte members and the IStream
//     methods fail with E_NOTIMPL.
#pragma once

#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "library/call_args.h"
#include "library/persistable_object.h"
#include "library/read_ahead_buffer.h"

namespace library {

// The Type of a stream object.
constexpr int16_t kStreamTypeFile = 1;
constexpr int16_t kStreamTypeClosed = 2;
constexpr int16_t kStreamTypeMemory = 3;

class BaseStream : public PersistableObject, public com::IStream {
 public:
  static const InterfaceRegistration& Interface();

  BaseStream();

  // IUnknown, shared by every interface of the object.
  com::HRESULT QueryInterface(const com::IID& riid, void** object) override {
    return LibraryObject::QueryInterface(riid, object);
  }
  com::ULONG AddRef() override { return LibraryObject::AddRef(); }
  com::ULONG Release() override { return LibraryObject::Release(); }

  // IBaseStream
  com::HRESULT GetCodePage(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutCodePage(const CallArgs& args, com::VARIANT* result);
  com::HRESULT Eos(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetHandle(const CallArgs& args, com::VARIANT* result);
  com::HRESULT LastModify(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetPosition(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutPosition(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetSize(const CallArgs& args, com::VARIANT* result);
  com::HRESULT PutSize(const CallArgs& args, com::VARIANT* result);
  com::HRESULT GetType(const CallArgs& args, com::VARIANT* result);
  com::HRESULT OpenMemory(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ReadBytes(const CallArgs& args, com::VARIANT* result);
  com::HRESULT WriteBytesMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ReadLine(const CallArgs& args, com::VARIANT* result);
  com::HRESULT WriteLine(const CallArgs& args, com::VARIANT* result);
  com::HRESULT WriteBlankLines(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ReadRawLine(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ReadText(const CallArgs& args, com::VARIANT* result);
  com::HRESULT WriteText(const CallArgs& args, com::VARIANT* result);
  com::HRESULT ReadVariant(const CallArgs& args, com::VARIANT* result);
  com::HRESULT WriteVariant(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CloseMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT AttachMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CopyToMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT CopyFromMember(const CallArgs& args, com::VARIANT* result);
  com::HRESULT SetEos(const CallArgs& args, com::VARIANT* result);

  // IStream
  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override;
  com::HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  com::HRESULT SetSize(uint64_t size) override;
  com::HRESULT CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) override;
  com::HRESULT Commit(uint32_t flags) override;
  com::HRESULT Revert() override { return com::S_OK; }
  com::HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT Stat(com::STATSTG* stat, uint32_t flags) override;
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

  // IPersistStreamInit
  com::HRESULT InitNew() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, int clearDirty) override;

  // For owners and tests.
  int16_t type() const;
  // Replaces the underlying stream (closing the old one first).
  void AttachStream(com::ComPtr<com::IStream> stream, int16_t type, int handle = 0);
  // Writes every byte, looping over streams that take part of a write.
  com::HRESULT WriteAll(const void* buffer, size_t size);

 protected:
  BaseStream(const InterfaceRegistration& registration, const com::CLSID& clsid);

  void* QueryMoreInterfaces(const com::IID& riid) override;

  // Called under mutex_ whenever the underlying stream is let go (Close,
  // and before a new one is attached), for subclasses' own state.
  virtual void OnClosedLocked() {}

  // Reads ahead for the text members. The default is the underlying Read;
  // a serial port answers with what has arrived.
  virtual com::HRESULT ReadAhead(com::IStream* stream, void* buffer, uint32_t size, uint32_t* read);

  // Marks the calling thread for the lifetime of a member (rule 2).
  class Entry {
   public:
    Entry(BaseStream& stream, bool buffered);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool busy() const { return busy_; }

   private:
    BaseStream& stream_;
    bool busy_ = false;
    bool recorded_ = false;
  };

  // Entry and the object's lock, for one member's run.
  class Scope {
   public:
    Scope(BaseStream& stream, bool buffered);
    bool busy() const { return entry_.busy(); }

   private:
    Entry entry_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

  // Under mutex_: the underlying stream, or null while closed.
  com::IStream* StreamLocked() const { return stream_.get(); }
  void CloseLocked();
  void AttachLocked(com::ComPtr<com::IStream> stream, int16_t type, int handle);

  // The code page text goes through: the stream's, else the thread's.
  uint32_t EffectiveCodePage() const;

 private:
  friend class Entry;

  ReadAheadBuffer::Source SourceLocked();
  // Rule 1: the underlying position made equal to the logical one, where
  // the stream can seek.
  void GiveBackReadAheadLocked();
  com::HRESULT LogicalPositionLocked(uint64_t* position);
  com::HRESULT ReadLocked(void* buffer, uint32_t size, uint32_t* read);
  // The bytes between the logical position and the end, when the stream
  // can report its size.
  com::HRESULT RemainingLocked(uint64_t* remaining);
  // Everything up to the end; DISP_E_OVERFLOW past 2^31 - 1 bytes.
  com::HRESULT ReadToEndLocked(std::string* bytes);
  com::HRESULT ReadLineBytes(std::string* line);
  com::HRESULT WriteConverted(std::u16string_view text);
  com::HRESULT DecodeText(std::string_view bytes, com::VARIANT* result);
  // Copies from source into target through their IStreams, at most limit
  // bytes (UINT64_MAX: to the end), one chunk at a time.
  static com::HRESULT CopyStreams(com::IStream* source, com::IStream* target, uint64_t limit);

  com::ComPtr<com::IStream> stream_;  // guarded by mutex_
  int16_t type_ = kStreamTypeClosed;   // guarded by mutex_
  bool seekable_ = false;              // guarded by mutex_
  int handle_ = 0;                     // guarded by mutex_
  uint32_t codePage_ = 0;              // guarded by mutex_
  ReadAheadBuffer readAhead_;          // guarded by mutex_

  // The thread running a buffered member and its nesting depth, in one
  // word so that entering takes one atomic step: the thread's token in the
  // high 32 bits, the depth in the low 32 bits; 0 when none runs.
  std::atomic<uint64_t> owner_{0};
};

}  // namespace library
