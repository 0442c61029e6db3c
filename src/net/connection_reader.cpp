#include "net/connection_reader.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/runtime_thread.h"

namespace net {

ConnectionReader::ConnectionReader(Ready ready) : ready_(std::move(ready)) {}

ConnectionReader::~ConnectionReader() {
  Stop();
  if (epoll_ >= 0) ::close(epoll_);
  if (wake_ >= 0) ::close(wake_);
}

bool ConnectionReader::Start() {
  if (thread_.joinable()) return true;
  if (epoll_ < 0) epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wake_ < 0) return false;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = false;
  }
  try {
    thread_ = os::StartRuntimeThread("TCPReader", [this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ConnectionReader::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  thread_.join();
  epoll_ctl(epoll_, EPOLL_CTL_DEL, wake_, nullptr);
  uint64_t drained;
  (void)!read(wake_, &drained, sizeof drained);
}

void ConnectionReader::Watch(com::ComPtr<CKelSocket> connection, bool tls, int32_t idleMs) {
  CKelSocket* key = connection.get();
  int handle = key ? key->Handle() : -1;
  if (handle < 0) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ || !thread_.joinable()) return;  // the connection is released, which closes it
    Clock::time_point deadline = idleMs > 0 ? Clock::now() + std::chrono::milliseconds(idleMs) : Clock::time_point();
    watched_[key] = Entry{std::move(connection), tls, idleMs, deadline};
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.ptr = key;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, handle, &event) < 0) {
    com::ComPtr<CKelSocket> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    auto found = watched_.find(key);
    if (found != watched_.end()) {
      dropped = std::move(found->second.connection);
      watched_.erase(found);
    }
  }
}

size_t ConnectionReader::TEST_Watched() {
  std::lock_guard<std::mutex> guard(lock_);
  return watched_.size();
}

void ConnectionReader::Handle(CKelSocket* key) {
  Entry entry;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = watched_.find(key);
    if (found == watched_.end()) return;
    entry = std::move(found->second);
    watched_.erase(found);
  }
  CKelSocket& connection = *entry.connection;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.Handle(), nullptr);
  if (entry.tls || connection.HasTls()) {
    ready_(std::move(entry.connection));
    return;
  }
  switch (connection.FillBufferNow()) {
    case CKelSocket::Fill::Data:
      ready_(std::move(entry.connection));
      return;
    case CKelSocket::Fill::NoData:
      Watch(std::move(entry.connection), false, entry.idleMs);
      return;
    case CKelSocket::Fill::Ended:
      connection.Close();
      return;
  }
}

void ConnectionReader::CloseExpired() {
  std::vector<com::ComPtr<CKelSocket>> expired;
  Clock::time_point now = Clock::now();
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto at = watched_.begin(); at != watched_.end();) {
      if (at->second.idleMs > 0 && at->second.deadline <= now) {
        expired.push_back(std::move(at->second.connection));
        at = watched_.erase(at);
      } else {
        ++at;
      }
    }
  }
  for (auto& connection : expired) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->Handle(), nullptr);
    connection->Close();
  }
}

void ConnectionReader::Run() {
  std::vector<epoll_event> events(256);
  Clock::time_point nextSweep = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 1000);
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.ptr) Handle(static_cast<CKelSocket*>(events[i].data.ptr));
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) break;
    }
    if (Clock::now() >= nextSweep) {
      CloseExpired();
      nextSweep = Clock::now() + std::chrono::seconds(1);
    }
  }
  std::unordered_map<CKelSocket*, Entry> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    left.swap(watched_);
  }
  for (auto& [key, entry] : left) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, key->Handle(), nullptr);
    entry.connection->Close();
  }
}

}  // namespace net
