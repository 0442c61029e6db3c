// CKelTcpServer ("Velmar.TcpServer"): a job server whose jobs are accepted
// TCP connections (CKelSocket objects), optionally over TLS. The HTTP
// server derives from it.
//
// Threads: "TCPListener" accepts while the server runs (Start/Stop switch
// it without closing the listening socket, so clients wait in the backlog);
// "TCPReader" (ConnectionReader) waits for data on every idle connection;
// workers run the jobs.
//
// Connection life: accepted (listener) -> waiting for data (reader) ->
// queued -> AcceptJob (TLS handshake, bounded) -> run -> FinishJob: result
// 0 lets it go (closed when the last reference goes); non-zero keeps it:
// queued again at once when bytes are already buffered (or held by the TLS
// session), else back to the reader.
//
// Rules:
//  1. lock_ guards running_, closing_ and the listener's wake-ups; the
//     listener waits on runChanged_ while stopped.
//  2. Only the listener accepts; Close wakes it by shutting the listening
//     socket down (close() does not wake accept on Linux) and joins it
//     before the socket is closed.
//  3. TLS is 1.2 or later; the session time-out starts at 300 seconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/connection_reader.h"
#include "net/job_server.h"
#include "net/kel_socket.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace net {

class CKelTcpServer : public CKelJobServer {
 public:
  CKelTcpServer();

  // ---- script members ----
  bool Running();
  int32_t Create(const std::string& address, int32_t port, const std::string& script);
  void Close();
  void Start();
  void Stop();
  int32_t GetConnectTimeout() { return connectTimeout_.load(); }
  void PutConnectTimeout(int32_t milliseconds) { connectTimeout_.store(milliseconds); }
  int32_t EnableSSL(const std::string& keyFile, const std::string& certFile);
  int32_t GetSSLSessionTimeout();
  void PutSSLSessionTimeout(int32_t seconds);
  int32_t GetConnectLimit() { return listening_->GetConnectLimit(); }
  void PutConnectLimit(int32_t limit) { listening_->PutConnectLimit(limit); }
  void Add(const com::VARIANT& socket);
  int32_t LocalPort() { return listening_->LocalPort(); }

  // ---- job server operations ----
  bool AcceptJob(const com::VARIANT& job) override;
  void FinishJob(const com::VARIANT& job, int32_t result) override;
  void InterruptJob(const com::VARIANT& job) override;

  CKelSocket& listeningSocket() { return *listening_; }
  bool sslEnabled() const { return sslEnabled_.load(); }

  static const core::RuntimeClass kRuntimeClass;
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;
  const core::RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

 protected:
  ~CKelTcpServer() override;

 private:
  void Listen();
  // A connection with data (or a readable TLS connection) becomes a job.
  void Queue(com::ComPtr<CKelSocket> connection);
  // Back to the reader, or queued at once when bytes are already there.
  void WaitForData(com::ComPtr<CKelSocket> connection);
  void Wake();

  const com::ComPtr<CKelSocket> listening_;
  SSL_CTX* context_;
  std::atomic<bool> sslEnabled_{false};
  std::atomic<int32_t> connectTimeout_{0};
  ConnectionReader reader_;

  std::mutex lock_;
  std::condition_variable runChanged_;
  bool running_ = false;  // guarded by lock_
  bool closing_ = false;  // guarded by lock_
  int wake_ = -1;         // eventfd that interrupts the listener's wait
  std::thread listener_;
  std::atomic<bool> listenerAlive_{false};
};

}  // namespace net
