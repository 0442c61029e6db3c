// Job handlers written in C++ for the job and TCP server tests, chosen by
// the worker path's name, and a blocking loopback client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/codepage.h"
#include "core/script_raise.h"
#include "net/job_handler.h"
#include "net/kel_socket.h"

namespace net_test {

// What the handlers saw, for the job server tests.
struct JobLog {
  std::mutex lock;
  std::vector<int32_t> values;  // guarded by lock
  std::atomic<int> interrupts{0};
  std::atomic<int> loads{0};
  std::atomic<bool> release{false};  // ends the "endless" jobs

  void Add(int32_t v) {
    std::lock_guard<std::mutex> guard(lock);
    values.push_back(v);
  }
  std::vector<int32_t> Values() {
    std::lock_guard<std::mutex> guard(lock);
    return values;
  }
};

inline JobLog& Log() {
  static JobLog* log = new JobLog;
  return *log;
}

// Records integer jobs; a job of -1 runs until interrupted or released.
class RecordingHandler : public net::JobHandler {
 public:
  int32_t Run(const com::VARIANT& job, com::IDispatch*) override {
    int32_t value = job.vt == com::VT_I4 ? job.lVal : -100;
    if (value == -1) {
      interrupted_ = false;
      while (!interrupted_.load() && !Log().release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Log().Add(value);
    return value;
  }
  void Interrupt() override {
    interrupted_ = true;
    ++Log().interrupts;
  }

 private:
  std::atomic<bool> interrupted_{false};
};

// Line service: "quit" ends the connection; any other line is answered
// "echo:<line>" and the connection kept.
class EchoHandler : public net::JobHandler {
 public:
  int32_t Run(const com::VARIANT& job, com::IDispatch*) override {
    com::ComPtr<net::CKelSocket> socket = net::CKelSocket::FromDispatch(job.pdispVal);
    if (!socket) return 0;
    std::u16string line;
    try {
      line = socket->ReadLine();
    } catch (const core::ScriptRaise&) {
      return 0;
    }
    std::string text = com::Utf16ToUtf8(line);
    if (text == "quit") return 0;
    socket->WriteText("echo:" + text + "\r\n");
    return 1;
  }
  void Interrupt() override {}
};

inline net::JobHandlerLoad LoadTestHandler(const std::string& path) {
  net::JobHandlerLoad load;
  ++Log().loads;
  if (path.find("missing") != std::string::npos) {
    load.status = 404;
  } else if (path.find("broken") != std::string::npos) {
    load.status = 1;
    load.errorFile = "\\broken.kel";
    load.errorLine = 3;
    load.errorDescription = "Syntax error";
  } else if (path.find("echo") != std::string::npos) {
    load.handler = std::make_unique<EchoHandler>();
  } else {
    load.handler = std::make_unique<RecordingHandler>();
  }
  return load;
}

// A blocking loopback client with a receive time-out.
class Client {
 public:
  explicit Client(int port, int timeoutMs = 5000) {
    handle_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() {
    if (handle_ >= 0) close(handle_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) { (void)!send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until a LF (included) or the end or the time-out.
  std::string Line() {
    std::string line;
    char c;
    while (recv(handle_, &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // True when the server ended the connection (within the time-out).
  bool Ended() {
    char c;
    return recv(handle_, &c, 1, 0) == 0;
  }
  // True when nothing arrives within ms.
  bool QuietFor(int ms) {
    pollfd p{handle_, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
  }
  void Close() {
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
  }

 private:
  int handle_ = -1;
  bool connected_ = false;
};

}  // namespace net_test
