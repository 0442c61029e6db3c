// CKelSocket ("Velmar.Socket"): a blocking IPv4 TCP socket for scripts and
// for the servers built on it, with a 4096-byte read buffer, line reading
// with optional echo, binary reads and writes, and optional TLS.
//
// Rules:
//  1. A connection is used by one thread at a time: the script or worker
//     running its job, or the server's reader thread while it waits for data.
//     That thread alone reads, writes, handshakes and closes it.
//  2. Only the owner closes its descriptor, once, and only after it has left
//     its parent's connection list. Any other thread (a parent resetting, a
//     server stopping a job) may only shutdown() a descriptor, and does so
//     under the parent's lock while the connection is still listed, so the
//     number it shuts down can never be one the system has handed out again.
//  3. lock_ guards, on a listening socket, the connection list and the
//     per-address counts; on any socket, parent_, countedAddress_ and the
//     cookie. No path holds two sockets' locks at once: a connection leaving
//     its parent first takes its own fields under its own lock, lets go, and
//     then takes the parent's lock.
//  4. Every read from the peer is bounded: a line may hold at most
//     kMaxLineLength bytes, and binary reads grow only as bytes arrive.
//
// States: closed (handle -1) -> Connect -> connected | Listen -> listening |
// AcceptOne on a listening socket -> connected with a parent. Close, a
// failed send or receive, returns it to closed. TLS is an optional state of
// a connection: HandshakeServer/SSLConnect enter it, SSLClose or Close leave.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/com_ptr.h"
#include "com/guid.h"
#include "com/variant.h"
#include "core/kel_stream.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace net {

inline constexpr com::HRESULT TYPE_E_IOERROR = com::MakeHresult(0x80028CA2);
// Stream read or write on a closed socket.
inline constexpr com::HRESULT kStreamClosed = com::MakeHresult(0x80040101);

inline constexpr size_t kSocketBufferSize = 4096;
inline constexpr size_t kDirectChunk = 1024;
// One send call at most: a TLS record's worth, so large writes do not
// become a stream of small packets now that Nagle's delay is off.
inline constexpr size_t kSendChunk = 16 * 1024;
inline constexpr size_t kMaxLineLength = 64 * 1024;
// A TLS handshake waits at most this long when no time-out was set.
inline constexpr int32_t kDefaultHandshakeMs = 10'000;

// Answered by QueryInterface with the CKelSocket itself (one reference):
// how the servers recognise their own connections among script values.
inline constexpr com::IID IID_KelSocket{0x6b656c73, 0x6f63, 0x6b65, {0x74, 0x20, 0x6e, 0x65, 0x74, 0x00, 0x00, 0x01}};

class CKelTcpServer;

class CKelSocket : public core::CKelStream {
 public:
  CKelSocket();

  // The socket behind a script value, with a new reference; null when the
  // value is not one of ours.
  static com::ComPtr<CKelSocket> FromDispatch(com::IDispatch* object);

  // ---- script members ----
  void Close();
  int32_t Connect(const std::string& host, int32_t port);
  int32_t Listen(const std::string& address, int32_t port);
  com::ComPtr<com::IDispatch> Accept();
  com::ComPtr<com::IDispatch> SSLAccept();
  int32_t SSLConnect();
  void SSLClose();
  com::Variant BinaryRead(int32_t count);
  std::u16string ReadLine();
  std::u16string ReadPassword();
  void BinaryWrite(const com::VARIANT& data);
  void WriteText(const std::string& text);
  void WriteLine(const std::string& text);
  void WriteBlankLines(int32_t count);
  std::string Resolve(const std::string& host);
  com::Variant GetCookie();
  void PutCookie(const com::VARIANT& value);
  std::string LocalAddress();
  int32_t LocalPort();
  int32_t Handle() { return handle_.load(); }
  std::string RemoteAddress();
  int32_t RemotePort();
  int32_t DataAvailable() { return static_cast<int32_t>(filled_ - position_); }
  bool GetEcho() { return echo_; }
  void PutEcho(bool on) { echo_ = on; }
  bool Eof();
  void PutTimeout(int32_t milliseconds);

  // ---- IStream ----
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override;
  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
  com::HRESULT Write(const void* buffer, com::ULONG size, com::ULONG* written) override;

  // ---- for the servers ----
  // Accepts the next connection that the connection limit lets through;
  // null when accepting has ended (the socket was closed or shut down).
  // With wouldBlock, returns null (and sets it) instead of waiting when no
  // connection is pending.
  com::ComPtr<CKelSocket> AcceptOne(bool* wouldBlock = nullptr);
  // Server handshake with the given context, bounded by timeoutMs (the
  // socket's own time-out, when set, applies after it). A failure closes.
  bool HandshakeServer(SSL_CTX* context, int32_t timeoutMs);
  // Makes listening the parent of this connection (see Add of the TCP server);
  // false when listening is closed.
  bool AttachTo(CKelSocket& listening);
  // Send and receive time-outs in milliseconds, 0 = none.
  void SetTimeouts(int32_t milliseconds);
  // Shuts the descriptor down without closing it (rule 2): a blocked reader
  // or accept on another thread returns.
  void ShutdownHandle();
  // Reader thread: one receive without waiting into the empty buffer.
  enum class Fill { Data, NoData, Ended };
  Fill FillBufferNow();
  bool HasTls() const { return ssl_ != nullptr; }
  // TLS bytes already decrypted or received but not yet read.
  bool TlsHasPending() const;
  bool BufferEmpty() const { return position_ >= filled_ || handle_.load() < 0; }

  int32_t GetConnectLimit() { return connectLimit_.load(); }
  void PutConnectLimit(int32_t limit) { connectLimit_.store(limit); }
  // Live connections counted for an address (tests and the server).
  int32_t CountFor(uint32_t address);

  CKelTcpServer* owner = nullptr;  // set before the connection is queued

  static const core::RuntimeClass kRuntimeClass;
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;
  const core::RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

 protected:
  ~CKelSocket() override;

 private:
  // The one way a descriptor ends: shutdown, leave the parent, close.
  void CloseHandle(bool shutdownFirst);
  void Reset();
  void FreeTls();
  void Adopt(int handle, CKelSocket& parent, uint32_t countedAddress);
  void Unlink(CKelSocket* child, uint32_t countedAddress);
  int OpenStreamSocket();

  // Receive into memory; the count, or -1 after the socket was closed.
  int Receive(void* into, size_t size);
  bool SendAll(const void* data, size_t size);
  // Pending-terminator rule: a CR or LF that ended the last line when it was
  // the last buffered byte pairs with the next byte, whoever buffered it.
  void SkipPendingPair(bool echo);
  bool ReceiveBlock(bool echo);
  std::u16string ReadLineBounded(bool echo);
  int32_t Handshake(SSL_CTX* context, bool server, int32_t timeoutMs);

  std::atomic<int> handle_{-1};
  bool echo_ = false;
  uint8_t buffer_[kSocketBufferSize];
  size_t position_ = 0;
  size_t filled_ = 0;
  uint8_t pendingTerminator_ = 0;
  SSL* ssl_ = nullptr;
  int32_t timeoutMs_ = 0;
  std::string peerName_;  // what Connect was given; checked by SSLConnect

  std::mutex lock_;
  CKelSocket* prev_ = nullptr;                    // guarded by the parent's lock_
  CKelSocket* next_ = nullptr;                    // guarded by the parent's lock_
  com::ComPtr<CKelSocket> parent_;                // guarded by lock_
  uint32_t countedAddress_ = 0;                   // guarded by lock_
  CKelSocket* children_ = nullptr;                // guarded by lock_
  std::unordered_map<uint32_t, uint16_t> counts_;  // guarded by lock_
  com::Variant cookie_;                           // guarded by lock_
  std::atomic<int32_t> connectLimit_{0};
};

}  // namespace net
