/*
 * The TCP job server. A listener thread accepts connections on the listening CKelSocket and hands
 * each to reader_. The reader's callback calls Queue, which puts the connection in the job queue
 * as a dispatch value. Workers run the script on it; a nonzero result sends it back to reader_ to
 * wait for more data. running_ and closing_ are guarded by lock_, and the eventfd wake_ breaks a
 * blocked poll. With SSL enabled, the handshake runs when a worker first takes the job.
 */
#include "net/kel_tcp_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/script_raise.h"
#include "os/runtime_thread.h"

namespace net {

namespace {

constexpr long kSessionTimeoutSeconds = 300;

// TLS 1.2 at least, SSL_OP_ALL workarounds, a server-side session cache. A null context makes
// EnableSSL return -1 and the session time-out read as 0.
SSL_CTX* MakeServerContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) return nullptr;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_ALL);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER);
  // OpenSSL 3's default is two hours; sessions here last five minutes.
  SSL_CTX_set_timeout(context, kSessionTimeoutSeconds);
  return context;
}

// Follows a by-reference variant to its target. Anything but a dispatch value, or a dispatch value
// that is not a CKelSocket, yields null.
com::ComPtr<CKelSocket> SocketOfJob(const com::VARIANT& job) {
  const com::VARIANT* value = com::FollowVariantRef(&job);
  if (value->vt != com::VT_DISPATCH) return nullptr;
  return CKelSocket::FromDispatch(value->pdispVal);
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

const core::RuntimeClass CKelTcpServer::kRuntimeClass{
    "CKelTcpServer", &CKelJobServer::kRuntimeClass,
    [] { return static_cast<core::CKelSafeObject*>(new CKelTcpServer); }};

using Rows = core::RowsOf<CKelTcpServer>;
constexpr core::DispatchRow CKelTcpServer::kRows[] = {
    Rows::ReadOnly<&CKelTcpServer::Running>("Running"),
    Rows::Method<&CKelTcpServer::Create>("Create"),
    Rows::Method<&CKelTcpServer::Close>("Close"),
    Rows::Method<&CKelTcpServer::Start>("Start"),
    Rows::Method<&CKelTcpServer::Stop>("Stop"),
    Rows::Property<&CKelTcpServer::GetConnectTimeout, &CKelTcpServer::PutConnectTimeout>("ConnectTimeout"),
    Rows::Method<&CKelTcpServer::EnableSSL>("EnableSSL"),
    Rows::Property<&CKelTcpServer::GetSSLSessionTimeout, &CKelTcpServer::PutSSLSessionTimeout>("SSLSessionTimeout"),
    Rows::Property<&CKelTcpServer::GetConnectLimit, &CKelTcpServer::PutConnectLimit>("ConnectLimit"),
    Rows::Method<&CKelTcpServer::Add>("Add"),
    Rows::ReadOnly<&CKelTcpServer::LocalPort>("LocalPort"),
};
constexpr core::DispatchTable CKelTcpServer::kDispatchTable = core::MakeTable(kRows, &CKelJobServer::kDispatchTable);

// wake_ is non-blocking, so draining it never stalls when nothing was written. If eventfd fails,
// wake_ is -1, Wake and the drains do nothing, and poll ignores the negative descriptor.
CKelTcpServer::CKelTcpServer()
    : listening_(com::ComPtr<CKelSocket>::Attach(new CKelSocket)),
      context_(MakeServerContext()),
      reader_([this](com::ComPtr<CKelSocket> connection) { Queue(std::move(connection)); }),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Close comes before SSL_CTX_free because workers ending in Close may still be using the context.
CKelTcpServer::~CKelTcpServer() {
  Close();
  if (context_) SSL_CTX_free(context_);
  if (wake_ >= 0) ::close(wake_);
}

// True only while the listener thread is alive and Start has been called since Create.
bool CKelTcpServer::Running() {
  std::lock_guard<std::mutex> guard(lock_);
  return listenerAlive_.load() && running_;
}

// Returns 0, or -1 when already listening, binding fails, the reader cannot start or the thread
// cannot be created. A listener that is still joinable is left as it is.
int32_t CKelTcpServer::Create(const std::string& address, int32_t port, const std::string& script) {
  // A second Create would re-bind under a listener that is using the socket.
  if (listening_->Handle() >= 0) return -1;
  CKelJobServer::Create(script, com::Variant::Missing());
  if (listening_->Listen(address, port) != 0) return -1;
  if (!reader_.Start()) return -1;
  if (!listener_.joinable()) {
    {
      // Clears the flags an earlier Close left behind, so the new thread waits for Start instead
      // of leaving at once.
      std::lock_guard<std::mutex> guard(lock_);
      running_ = false;
      closing_ = false;
    }
    listenerAlive_.store(true);
    try {
      listener_ = os::StartRuntimeThread("TCPListener", [this] { Listen(); });
    } catch (const std::system_error&) {
      listenerAlive_.store(false);
      listening_->Close();
      return -1;
    }
  }
  return 0;
}

// Adds 1 to the eventfd counter, which makes wake_ readable to the poll in Listen. A failed write
// is ignored.
void CKelTcpServer::Wake() {
  uint64_t one = 1;
  if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
}

void CKelTcpServer::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  // Notifying is enough here because a listener that is not running waits on runChanged_, not in
  // poll.
  if (!listenerAlive_.load() || running_) return;
  running_ = true;
  runChanged_.notify_all();
}

void CKelTcpServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A running listener may be blocked in poll, so Stop uses Wake rather than the condition
    // variable.
    if (!listenerAlive_.load() || !running_) return;
    running_ = false;
  }
  Wake();
}

void CKelTcpServer::Listen() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      runChanged_.wait(guard, [&] { return running_ || closing_; });
      if (closing_) break;
    }
    pollfd waits[2] = {{listening_->Handle(), POLLIN, 0}, {wake_, POLLIN, 0}};
    // The listening socket is closed, so nothing more can be accepted.
    if (waits[0].fd < 0) break;
    // EINTR retries the poll; any other poll error ends the listener, like a closed socket.
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before accepting, so after Stop or Close the state is re-read and no further
    // connection is taken.
    if (waits[1].revents & POLLIN) {
      uint64_t drained;
      (void)!read(wake_, &drained, sizeof drained);
      continue;  // Stop or Close: look at the state again
    }
    bool wouldBlock = false;
    com::ComPtr<CKelSocket> connection = listening_->AcceptOne(&wouldBlock);
    // A null result with wouldBlock set means no connection was pending after all. A null result
    // without it means accepting has ended.
    if (!connection) {
      if (wouldBlock) continue;
      break;
    }
    connection->owner = this;
    // Time-outs are set before the reader sees the connection, so its first wait is bounded too.
    if (int32_t timeout = connectTimeout_.load(); timeout != 0) connection->SetTimeouts(timeout);
    // TLS connections too wait here for their first bytes: a silent client
    // must not hold a worker through its handshake.
    reader_.Watch(std::move(connection), sslEnabled_.load(), connectTimeout_.load());
  }
  listenerAlive_.store(false);
}

void CKelTcpServer::Queue(com::ComPtr<CKelSocket> connection) {
  com::Variant job = com::Variant::Dispatch(connection->DispatchRef().get());
  // Drops the local reference, so the job variant is what holds the connection while it is queued.
  connection = nullptr;
  // Dropped (and so closed) when the server is no longer created.
  Put(job, JobQueue::kForever);
}

void CKelTcpServer::WaitForData(com::ComPtr<CKelSocket> connection) {
  if (connection->Handle() < 0) return;
  // Bytes already buffered or decrypted would not make the descriptor readable again, so such a
  // connection is queued at once instead of watched.
  if (!connection->BufferEmpty() || connection->TlsHasPending()) {
    com::Variant job = com::Variant::Dispatch(connection->DispatchRef().get());
    connection = nullptr;
    Put(job, JobQueue::kForever);
    return;
  }
  bool tls = sslEnabled_.load() || connection->HasTls();
  reader_.Watch(std::move(connection), tls, connectTimeout_.load());
}

bool CKelTcpServer::AcceptJob(const com::VARIANT& job) {
  com::ComPtr<CKelSocket> connection = SocketOfJob(job);
  if (!connection) return false;
  // HasTls skips the handshake on later jobs for the same connection. A false return rejects the
  // job.
  if (sslEnabled_.load() && !connection->HasTls()) {
    // Bounded by ConnectTimeout, or by the default when that is 0.
    if (!connection->HandshakeServer(context_, connectTimeout_.load())) return false;
  }
  return true;
}

void CKelTcpServer::FinishJob(const com::VARIANT& job, int32_t result) {
  // A result of 0 does not send the connection back to wait; any other result does.
  if (result == 0) return;
  com::ComPtr<CKelSocket> connection = SocketOfJob(job);
  if (connection) WaitForData(std::move(connection));
}

void CKelTcpServer::InterruptJob(const com::VARIANT& job) {
  // A job blocked on its connection returns once the connection is shut down.
  if (com::ComPtr<CKelSocket> connection = SocketOfJob(job)) connection->ShutdownHandle();
}

// Raises DISP_E_TYPEMISMATCH for a non-object, TYPE_E_TYPEMISMATCH for an object that is not a
// socket, and E_HANDLE when the listening socket is closed. After that, the socket is handled like
// an accepted connection.
void CKelTcpServer::Add(const com::VARIANT& socket) {
  const com::VARIANT* value = com::FollowVariantRef(&socket);
  if (value->vt != com::VT_DISPATCH) core::RaiseStatus(com::DISP_E_TYPEMISMATCH);
  com::ComPtr<CKelSocket> connection = CKelSocket::FromDispatch(value->pdispVal);
  if (!connection) core::RaiseStatus(com::TYPE_E_TYPEMISMATCH);
  if (!connection->AttachTo(*listening_)) core::RaiseStatus(com::E_HANDLE);
  connection->owner = this;
  if (int32_t timeout = connectTimeout_.load(); timeout != 0) connection->SetTimeouts(timeout);
  WaitForData(std::move(connection));
}

int32_t CKelTcpServer::EnableSSL(const std::string& keyFile, const std::string& certFile) {
  if (!context_) return -1;
  bool loaded = SSL_CTX_use_certificate_chain_file(context_, certFile.c_str()) == 1 &&
                SSL_CTX_use_PrivateKey_file(context_, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                SSL_CTX_check_private_key(context_) == 1;
  // Clears this thread's OpenSSL error queue on success and on failure alike. A failure leaves
  // sslEnabled_ as it was.
  ERR_clear_error();
  if (!loaded) return -1;
  sslEnabled_.store(true);
  return 0;
}

int32_t CKelTcpServer::GetSSLSessionTimeout() {
  return context_ ? static_cast<int32_t>(SSL_CTX_get_timeout(context_)) : 0;
}

void CKelTcpServer::PutSSLSessionTimeout(int32_t seconds) {
  // Passes the seconds to OpenSSL unchecked.
  if (context_) SSL_CTX_set_timeout(context_, seconds);
}

void CKelTcpServer::Close() {
  // 1-3: end the listener; shutdown wakes an accept in progress.
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing_ = true;
    runChanged_.notify_all();
  }
  Wake();
  listening_->ShutdownHandle();
  // Joined before the listening socket closes, so the listener never polls or accepts on a
  // descriptor that has been closed.
  if (listener_.joinable()) listener_.join();
  // Closing the listening socket shuts down every connection it accepted.
  listening_->Close();
  // 4: drain the queue and end the workers.
  CKelJobServer::Close();
  // 5: every connection object has let go of the listening socket.
  for (;;) {
    // Release returns the remaining count, so 1 means listening_ alone holds the socket. The check
    // repeats every millisecond until then.
    listening_->AddRef();
    if (listening_->Release() <= 1) break;
    Pause(1);
  }
  // 6: end the reader.
  reader_.Stop();
  uint64_t drained;
  // Empties the counter so a later Create does not start with a stale wake.
  if (wake_ >= 0) (void)!read(wake_, &drained, sizeof drained);
}

}  // namespace net
