// The TCP server's "TCPReader": one thread that waits, with epoll, for data
// on every idle connection of its server, so that an idle connection holds
// no worker.
//
// A plain connection's first bytes (up to one buffer) are received here
// into the socket's own buffer before the connection is handed on; a TLS
// connection is handed on as soon as its descriptor is readable (its bytes
// belong to the TLS session, which the worker reads).
//
// Rules:
//  1. While a connection is watched, the reader owns it (it holds the one
//     reference that passed it in); it closes connections that end while
//     waiting and releases them.
//  2. lock_ guards watched_; epoll calls need no lock.
//  3. Stop ends the thread and drops every connection still waiting.
//  4. A connection watched with an idle limit is closed when no data came
//     within it (checked about once a second), as a worker's read with the
//     same time-out would close it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "com/com_ptr.h"
#include "net/kel_socket.h"

namespace net {

class ConnectionReader {
 public:
  // ready: called on the reader thread with each connection that has data.
  using Ready = std::function<void(com::ComPtr<CKelSocket>)>;

  explicit ConnectionReader(Ready ready);
  ~ConnectionReader();
  ConnectionReader(const ConnectionReader&) = delete;
  ConnectionReader& operator=(const ConnectionReader&) = delete;

  // Starts the thread; false when it could not be made.
  bool Start();
  void Stop();
  // Waits for data on a connection; tls: hand it on when readable, unread.
  // idleMs > 0 closes it when nothing arrives within that time.
  void Watch(com::ComPtr<CKelSocket> connection, bool tls, int32_t idleMs = 0);
  size_t TEST_Watched();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    com::ComPtr<CKelSocket> connection;
    bool tls;
    int32_t idleMs;
    Clock::time_point deadline;  // meaningful when idleMs > 0
  };
  void Run();
  void Handle(CKelSocket* key);
  void CloseExpired();

  Ready ready_;
  int epoll_ = -1;
  int wake_ = -1;  // eventfd: Stop
  std::thread thread_;
  std::mutex lock_;
  std::unordered_map<CKelSocket*, Entry> watched_;  // guarded by lock_
  bool stopping_ = false;                            // guarded by lock_
};

}  // namespace net
