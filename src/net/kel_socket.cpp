/*
 * Implements a script socket over POSIX TCP descriptors, with optional OpenSSL, that serves as
 * both client and listener. A listening socket keeps an intrusive list of the connections it
 * accepted and, when a connect limit is set, a count per peer address. Each accepted socket holds
 * a reference to its parent and unlinks itself in Reset. Reads go through one buffer tracked by
 * position_ and filled_. A line terminator that ends the buffer is held in pendingTerminator_
 * until the next read shows whether it forms a CR LF or LF CR pair. Any failed receive or send
 * closes the descriptor.
 */
#include "net/kel_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "com/codepage.h"
#include "core/script_raise.h"
#include "library/thread_state.h"
#include "library/value_bytes.h"
#include "net/client_tls.h"
#include "os/server_tls.h"

namespace net {

namespace {

using core::RaiseStatus;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool ParseDotted(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

// A dotted address as is, else the first IPv4 address of a name look-up.
bool LookUp(const std::string& host, in_addr* out) {
  // A dotted address needs no look-up, and an empty name fails before any look-up is made.
  if (ParseDotted(host, out)) return true;
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first result is used; the AF_INET hint makes it a sockaddr_in.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

std::string FormatAddress(in_addr address) {
  // For example, 0xC0A80001 in host order prints as 192.168.0.1.
  uint32_t a = ntohl(address.s_addr);
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

bool IsTerminator(uint8_t c) { return c == '\r' || c == '\n'; }
// Either order of CR and LF counts as one terminator, so CR LF and LF CR each end a line only
// once.
bool FormsPair(uint8_t first, uint8_t second) {
  return (first == '\r' && second == '\n') || (first == '\n' && second == '\r');
}

std::u16string Decode(const std::string& bytes) {
  uint32_t codePage = library::ThreadState().codePage;
  // Code page 0 or UTF-8 decodes as UTF-8. Any other page is tried first, with UTF-8 as the
  // fallback when it cannot decode.
  if (codePage != 0 && codePage != com::CP_UTF8)
    if (auto text = com::DecodeCodePage(codePage, bytes)) return *text;
  return com::Utf8ToUtf16(bytes);
}

void SetTimeoutOption(int handle, int32_t milliseconds) {
  timeval tv{};
  // Zero or a negative value leaves tv at zero, which means no timeout for both options. For
  // example, 2500 ms becomes 2 s and 500000 µs.
  if (milliseconds > 0) {
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
  }
  setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void KeepAlive(int handle) {
  int on = 1;
  setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

// Line protocols write a command or answer in pieces and then wait for the
// peer: with Nagle's algorithm the last piece would wait for the peer's
// delayed acknowledgement (40 ms on Linux) on every exchange.
void NoDelay(int handle) {
  int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

const core::RuntimeClass CKelSocket::kRuntimeClass{"CKelSocket", &core::CKelSafeObject::kRuntimeClass,
                                                   [] { return static_cast<core::CKelSafeObject*>(new CKelSocket); }};

using Rows = core::RowsOf<CKelSocket>;
constexpr core::DispatchRow CKelSocket::kRows[] = {
    Rows::Method<&CKelSocket::Close>("Close"),
    Rows::Method<&CKelSocket::Connect>("Connect"),
    Rows::Method<&CKelSocket::Listen>("Listen"),
    Rows::Method<&CKelSocket::Accept>("Accept"),
    Rows::Method<&CKelSocket::SSLAccept>("SSLAccept"),
    Rows::Method<&CKelSocket::SSLConnect>("SSLConnect"),
    Rows::Method<&CKelSocket::SSLClose>("SSLClose"),
    Rows::Method<&CKelSocket::BinaryRead>("BinaryRead"),
    Rows::Method<&CKelSocket::ReadLine>("ReadLine"),
    Rows::Method<&CKelSocket::ReadPassword>("ReadPassword"),
    Rows::Method<&CKelSocket::BinaryWrite>("BinaryWrite"),
    Rows::Method<&CKelSocket::WriteText>("Write"),
    Rows::Method<&CKelSocket::WriteLine>("WriteLine"),
    Rows::Method<&CKelSocket::WriteBlankLines>("WriteBlankLines"),
    Rows::Method<&CKelSocket::Resolve>("Resolve"),
    Rows::Property<&CKelSocket::GetCookie, &CKelSocket::PutCookie>("Cookie"),
    Rows::ReadOnly<&CKelSocket::LocalAddress>("LocalAddress"),
    Rows::ReadOnly<&CKelSocket::LocalPort>("LocalPort"),
    Rows::ReadOnly<&CKelSocket::Handle>("Handle"),
    Rows::ReadOnly<&CKelSocket::RemoteAddress>("RemoteAddress"),
    Rows::ReadOnly<&CKelSocket::RemotePort>("RemotePort"),
    Rows::ReadOnly<&CKelSocket::DataAvailable>("dataAvailable"),
    Rows::Property<&CKelSocket::GetEcho, &CKelSocket::PutEcho>("Echo"),
    Rows::ReadOnly<&CKelSocket::Eof>("Eof"),
    Rows::WriteOnly<&CKelSocket::PutTimeout>("Timeout"),
};
constexpr core::DispatchTable CKelSocket::kDispatchTable = core::MakeTable(kRows, &core::CKelSafeObject::kDispatchTable);

CKelSocket::CKelSocket() = default;

CKelSocket::~CKelSocket() {
  // A socket with a descriptor is shut down and closed. One without a descriptor still drops its
  // TLS state, parent link and cookie.
  if (handle_.load() >= 0) {
    CloseHandle(true);
  } else {
    Reset();
  }
}

com::ComPtr<CKelSocket> CKelSocket::FromDispatch(com::IDispatch* object) {
  com::ComPtr<CKelSocket> socket;
  // A null object yields an empty pointer without any call.
  if (object) object->QueryInterface(IID_KelSocket, socket.outVoid());
  return socket;
}

com::HRESULT CKelSocket::QueryInterface(com::REFIID riid, void** object) {
  // IID_KelSocket returns the object itself with a reference added; every other interface goes to
  // the stream base.
  if (object && riid == IID_KelSocket) {
    *object = this;
    AddRef();
    return com::S_OK;
  }
  return CKelStream::QueryInterface(riid, object);
}

// ---- life of a descriptor ---------------------------------------------------

void CKelSocket::CloseHandle(bool shutdownFirst) {
  int handle = handle_.load();
  // The shutdown ends the connection in both directions before the descriptor is released.
  if (handle >= 0 && shutdownFirst) shutdown(handle, SHUT_RDWR);
  // Leave the parent's list before the number is given back (rule 2).
  handle_.store(-1);
  Reset();
  // The number is closed only after Reset has unlinked this socket from its parent. So a parent's
  // Reset, which shuts down listed children, never reaches a number the system has handed out
  // again.
  if (handle >= 0) ::close(handle);
}

void CKelSocket::FreeTls() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
}

void CKelSocket::Reset() {
  // The buffer, any held terminator, echo and TLS are reset here. The parent, counted address and
  // cookie are taken out under the lock and released after it.
  position_ = filled_ = 0;
  pendingTerminator_ = 0;
  echo_ = false;
  FreeTls();
  com::ComPtr<CKelSocket> parent;
  uint32_t counted = 0;
  com::Variant cookie;
  {
    std::lock_guard<std::mutex> guard(lock_);
    parent = std::move(parent_);
    counted = std::exchange(countedAddress_, 0);
    cookie = std::move(cookie_);
    // Connections this socket accepted are dropped; each closes its own
    // descriptor when its user sees the end (rule 2).
    for (CKelSocket* child = children_; child; child = child->next_) {
      int handle = child->handle_.load();
      if (handle >= 0) shutdown(handle, SHUT_RDWR);
    }
  }
  // Unlink takes the parent's lock, and it runs only after this socket's own lock has been let go.
  if (parent) parent->Unlink(this, counted);
}

void CKelSocket::Unlink(CKelSocket* child, uint32_t countedAddress) {
  std::lock_guard<std::mutex> guard(lock_);
  // The head of the list has no prev_, so children_ is moved on instead.
  if (child->prev_) child->prev_->next_ = child->next_;
  else if (children_ == child) children_ = child->next_;
  if (child->next_) child->next_->prev_ = child->prev_;
  child->prev_ = child->next_ = nullptr;
  // An address of zero was never counted, so nothing is decremented. A count that reaches zero is
  // erased to keep the map small.
  if (countedAddress) {
    auto found = counts_.find(countedAddress);
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }
}

void CKelSocket::Adopt(int handle, CKelSocket& parent, uint32_t countedAddress) {
  handle_.store(handle);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The child holds a reference to its parent, which keeps the listener alive while any accepted
    // connection is linked.
    parent_ = com::ComPtr<CKelSocket>(&parent);
    countedAddress_ = countedAddress;
  }
  // The child's lock is let go before the parent's lock is taken, so the two are never held
  // together here.
  std::lock_guard<std::mutex> guard(parent.lock_);
  // New children are placed at the head of the parent's list.
  next_ = parent.children_;
  prev_ = nullptr;
  if (parent.children_) parent.children_->prev_ = this;
  parent.children_ = this;
}

bool CKelSocket::AttachTo(CKelSocket& listening) {
  // A closed listener adopts nothing, and the socket keeps its current parent.
  if (listening.handle_.load() < 0) return false;
  com::ComPtr<CKelSocket> former;
  uint32_t counted = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    former = std::move(parent_);
    counted = std::exchange(countedAddress_, 0);
  }
  if (former) former->Unlink(this, counted);
  // The connection moves with its own descriptor and is not counted against the new listener's
  // per-address limit.
  Adopt(handle_.load(), listening, 0);
  return true;
}

void CKelSocket::ShutdownHandle() {
  com::ComPtr<CKelSocket> parent;
  {
    std::lock_guard<std::mutex> guard(lock_);
    parent = parent_;
  }
  if (!parent) {
    // No parent: the caller owns this socket's life (a listening socket
    // whose closer waits for the thread that uses it).
    int handle = handle_.load();
    if (handle >= 0) shutdown(handle, SHUT_RDWR);
    return;
  }
  // While listed at its parent the descriptor is still open (rule 2).
  std::lock_guard<std::mutex> guard(parent->lock_);
  // Listed means having a predecessor or being the head. Unlink clears both under this same lock,
  // so a listed socket's descriptor has not yet been closed.
  bool listed = prev_ != nullptr || parent->children_ == this;
  int handle = handle_.load();
  if (listed && handle >= 0) shutdown(handle, SHUT_RDWR);
}

int CKelSocket::OpenStreamSocket() {
  // Any current connection is closed and all state reset before a fresh descriptor is made.
  if (handle_.load() >= 0) CloseHandle(true);
  else Reset();
  // SOCK_CLOEXEC keeps the descriptor out of any program started with exec.
  int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return -1;
  KeepAlive(handle);
  return handle;
}

// ---- script members: connection -------------------------------------------

void CKelSocket::Close() {
  if (handle_.load() >= 0) CloseHandle(true);
  else Reset();
}

int32_t CKelSocket::Connect(const std::string& host, int32_t port) {
  int handle = OpenStreamSocket();
  if (handle < 0) return -1;
  std::string name = Trim(host);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A bad port or an unresolved name closes the new descriptor and returns -1; the old state was
  // already reset by OpenStreamSocket.
  if (port < 0 || port > 65535 || !LookUp(name, &address.sin_addr)) {
    ::close(handle);
    return -1;
  }
  int result;
  do {
    result = connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    ::close(handle);
    return -1;
  }
  // The descriptor is published in handle_ only once it is fully connected.
  NoDelay(handle);
  handle_.store(handle);
  // The trimmed name is kept for the peer check in a later client handshake.
  peerName_ = name;
  // A Timeout set before connecting applies to the new descriptor.
  if (timeoutMs_ > 0) SetTimeoutOption(handle, timeoutMs_);
  return 0;
}

int32_t CKelSocket::Listen(const std::string& address, int32_t port) {
  int handle = OpenStreamSocket();
  if (handle < 0) return -1;
  std::string text = Trim(address);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  // An empty address listens on every interface. A non-empty one must be dotted IPv4, because
  // names are not looked up here.
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  int on = 1;
  // SO_REUSEADDR lets a restarted listener bind a port still held in TIME_WAIT.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (port < 0 || port > 65535 || (!text.empty() && !ParseDotted(text, &local.sin_addr)) ||
      bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0 || listen(handle, SOMAXCONN) < 0) {
    ::close(handle);
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Counts from an earlier listen are dropped, and buckets are reserved up front so accepts
    // holding the lock do not rehash early.
    counts_.clear();
    counts_.reserve(6151);
  }
  handle_.store(handle);
  return 0;
}

com::ComPtr<CKelSocket> CKelSocket::AcceptOne(bool* wouldBlock) {
  for (;;) {
    int listening = handle_.load();
    if (listening < 0) return nullptr;
    if (wouldBlock) {
      // When wouldBlock is given, a zero-time poll makes the accept non-blocking: with no pending
      // connection, *wouldBlock is set and null is returned.
      pollfd ready{listening, POLLIN, 0};
      if (poll(&ready, 1, 0) == 0) {
        *wouldBlock = true;
        return nullptr;
      }
    }
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int handle = accept4(listening, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (handle < 0) {
      int error = errno;
      // These errors mean the call was interrupted or the listener was closed, so null is returned
      // instead of retrying.
      if (error == EINTR || error == EINVAL || error == ENOTSOCK || error == EBADF) return nullptr;
      // Out of descriptors or memory: a pause lets connections end instead
      // of spinning on a queue that cannot be served now.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Other errors, such as a connection aborted before it was accepted, simply go on to the
      // next connection.
      continue;
    }
    KeepAlive(handle);
    NoDelay(handle);
    uint32_t address = ntohl(peer.sin_addr.s_addr);
    uint32_t counted = 0;
    int32_t limit = connectLimit_.load();
    // With a limit, each peer address may hold at most that many open connections. For example,
    // with a limit of 2, a third connection from the same address is closed at once.
    if (limit > 0) {
      std::lock_guard<std::mutex> guard(lock_);
      // operator[] creates a zero count for a new address. The count is 16 bits wide.
      uint16_t& count = counts_[address];
      if (count >= limit) {
        ::close(handle);
        continue;
      }
      ++count;
      // The address is recorded so that Unlink can give the place back when this connection
      // resets.
      counted = address;
    }
    auto connection = com::ComPtr<CKelSocket>::Attach(new CKelSocket);
    connection->Adopt(handle, *this, counted);
    return connection;
  }
}

int32_t CKelSocket::CountFor(uint32_t address) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = counts_.find(address);
  return found == counts_.end() ? 0 : found->second;
}

com::ComPtr<com::IDispatch> CKelSocket::Accept() {
  com::ComPtr<CKelSocket> connection = AcceptOne();
  if (!connection) return nullptr;
  return connection->DispatchRef();
}

com::ComPtr<com::IDispatch> CKelSocket::SSLAccept() {
  for (;;) {
    com::ComPtr<CKelSocket> connection = AcceptOne();
    if (!connection) return nullptr;
    // A failed handshake has already closed that connection, so the loop accepts the next one
    // instead of returning.
    if (connection->Handshake(os::ServerTlsContext(), true, timeoutMs_) == 0) return connection->DispatchRef();
  }
}

// Uses this socket's Timeout, or the default handshake bound when none is set.
int32_t CKelSocket::SSLConnect() { return Handshake(ClientTlsContext(), false, timeoutMs_); }

// Only the TLS state is dropped; the descriptor stays open and later traffic is clear text.
void CKelSocket::SSLClose() { FreeTls(); }

bool CKelSocket::HandshakeServer(SSL_CTX* context, int32_t timeoutMs) {
  return Handshake(context, true, timeoutMs) == 0;
}

int32_t CKelSocket::Handshake(SSL_CTX* context, bool server, int32_t timeoutMs) {
  int handle = handle_.load();
  if (handle < 0) return -1;
  // An existing TLS session counts as a completed handshake.
  if (ssl_) return 0;
  bool ok = false;
  // Clients also check the peer name kept by Connect; servers skip that check.
  if (context && (ssl_ = SSL_new(context)) && SSL_set_fd(ssl_, handle) == 1 &&
      (server || ExpectPeer(ssl_, peerName_))) {
    // A silent peer must not hold this thread: the handshake has its own bound.
    SetTimeoutOption(handle, timeoutMs > 0 ? timeoutMs : kDefaultHandshakeMs);
    ok = (server ? SSL_accept(ssl_) : SSL_connect(ssl_)) == 1;
    // The socket's own timeout, possibly none, is restored after the handshake bound.
    SetTimeoutOption(handle, timeoutMs_);
  }
  // This thread's OpenSSL error queue is emptied in every case, so later TLS calls see no stale
  // errors.
  ERR_clear_error();
  if (ok) return 0;
  // Never go on in clear text with a peer that failed the handshake.
  CloseHandle(true);
  return -1;
}

bool CKelSocket::TlsHasPending() const { return ssl_ && SSL_has_pending(ssl_) == 1; }

// ---- receiving ---------------------------------------------------------------

int CKelSocket::Receive(void* into, size_t size) {
  int handle = handle_.load();
  if (handle < 0) return -1;
  int got;
  if (ssl_) {
    // SSL_read takes an int length, so larger requests are clamped.
    got = SSL_read(ssl_, into, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (got <= 0) ERR_clear_error();
  } else {
    do {
      got = static_cast<int>(recv(handle, into, size, 0));
    } while (got < 0 && errno == EINTR);
  }
  // End of stream and errors both close the socket, so the caller gets -1 and handle_ is below
  // zero afterwards.
  if (got <= 0) {
    CloseHandle(true);
    return -1;
  }
  return got;
}

// Reads with recv directly, without waiting. The result is NoData when nothing has arrived, Ended
// when the connection is closed or failed, and Data with the buffer replaced. The descriptor is
// not closed on Ended.
CKelSocket::Fill CKelSocket::FillBufferNow() {
  int handle = handle_.load();
  if (handle < 0) return Fill::Ended;
  ssize_t got;
  do {
    got = recv(handle, buffer_, sizeof buffer_, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::NoData;
  if (got <= 0) return Fill::Ended;
  position_ = 0;
  filled_ = static_cast<size_t>(got);
  return Fill::Data;
}

bool CKelSocket::ReceiveBlock(bool echo) {
  int got = Receive(buffer_, sizeof buffer_);
  if (got <= 0) return false;
  position_ = 0;
  filled_ = static_cast<size_t>(got);
  // Echo sends back exactly the bytes just received, before they are parsed.
  if (echo) SendAll(buffer_, filled_);
  return true;
}

void CKelSocket::SkipPendingPair(bool echo) {
  if (!pendingTerminator_) return;
  // The pair's second byte may be in the next block, so one more block is read, which can wait for
  // data to arrive.
  if (position_ >= filled_) ReceiveBlock(echo);
  // Only a matching partner is skipped. After a CR, an LF is dropped, while a second CR starts the
  // next line.
  if (position_ < filled_ && FormsPair(pendingTerminator_, buffer_[position_])) ++position_;
  pendingTerminator_ = 0;
}

std::u16string CKelSocket::ReadLineBounded(bool echo) {
  // Reading a closed socket raises instead of returning an empty line.
  if (handle_.load() < 0) RaiseStatus(TYPE_E_IOERROR);
  SkipPendingPair(echo);
  std::string line;
  for (;;) {
    if (position_ >= filled_) {
      // If the connection ends mid-line, the bytes read so far are returned; with nothing read,
      // the result is an empty line.
      if (handle_.load() < 0 || !ReceiveBlock(echo)) return Decode(line);
    }
    const uint8_t* begin = buffer_ + position_;
    const uint8_t* end = buffer_ + filled_;
    const uint8_t* stop = begin;
    while (stop < end && !IsTerminator(*stop)) ++stop;
    // The limit counts line bytes only, without terminators. A peer sending more than
    // kMaxLineLength bytes with no CR or LF gets its socket closed, and the read raises.
    if (line.size() + static_cast<size_t>(stop - begin) > kMaxLineLength) {
      // A peer that never ends its line must not grow this buffer for ever.
      Close();
      RaiseStatus(TYPE_E_IOERROR);
    }
    line.append(reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin));
    position_ += static_cast<size_t>(stop - begin);
    if (stop == end) continue;
    uint8_t terminator = buffer_[position_++];
    // A terminator that is the buffer's last byte may have its partner in the next block, so it is
    // held for SkipPendingPair.
    if (position_ >= filled_) pendingTerminator_ = terminator;
    else if (FormsPair(terminator, buffer_[position_])) ++position_;
    return Decode(line);
  }
}

std::u16string CKelSocket::ReadLine() { return ReadLineBounded(echo_); }

std::u16string CKelSocket::ReadPassword() {
  bool echoing = echo_;
  // The password itself is never echoed. When echo is on, only the line end is sent back so the
  // peer's cursor moves on.
  std::u16string line = ReadLineBounded(false);
  if (echoing) SendAll("\r\n", 2);
  return line;
}

com::Variant CKelSocket::BinaryRead(int32_t count) {
  if (handle_.load() < 0) RaiseStatus(TYPE_E_IOERROR);
  std::vector<uint8_t> bytes;
  if (count > 0) {
    // A held terminator's partner is skipped so that binary data starts after the line end.
    SkipPendingPair(false);
    size_t wanted = static_cast<size_t>(count);
    // Buffered bytes are taken first. Then direct receives of at most kDirectChunk each run until
    // count is reached or the connection ends, so a short result means the peer closed.
    size_t take = std::min(wanted, filled_ - position_);
    bytes.assign(buffer_ + position_, buffer_ + position_ + take);
    position_ += take;
    uint8_t chunk[kDirectChunk];
    while (bytes.size() < wanted && handle_.load() >= 0) {
      int got = Receive(chunk, std::min(sizeof chunk, wanted - bytes.size()));
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  }
  com::Variant result;
  core::RaiseIfFailed(library::ByteArray(bytes.data(), bytes.size(), result.out()));
  return result;
}

// A buffer holding data answers from it alone, even if it has fewer bytes than size. Only an empty
// buffer leads to a single receive from the socket.
com::HRESULT CKelSocket::Read(void* buffer, com::ULONG size, com::ULONG* read) {
  if (read) *read = 0;
  if (handle_.load() < 0) return kStreamClosed;
  if (!buffer && size) return com::STG_E_INVALIDPOINTER;
  if (size == 0) return com::S_OK;
  SkipPendingPair(false);
  size_t got = std::min<size_t>(size, filled_ - position_);
  if (got) {
    std::memcpy(buffer, buffer_ + position_, got);
    position_ += got;
  } else {
    int direct = Receive(buffer, size);
    // A failed receive has closed the socket, so the next Read returns kStreamClosed.
    if (direct <= 0) return TYPE_E_IOERROR;
    got = static_cast<size_t>(direct);
  }
  if (read) *read = static_cast<com::ULONG>(got);
  return com::S_OK;
}

// ---- sending ---------------------------------------------------------------

bool CKelSocket::SendAll(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    int handle = handle_.load();
    if (handle < 0) return false;
    // The data is sent in kSendChunk pieces, each of which may go out only in part; the loop
    // advances by what was actually sent.
    size_t piece = std::min(size, kSendChunk);
    int sent;
    if (ssl_) {
      sent = SSL_write(ssl_, bytes, static_cast<int>(piece));
      if (sent <= 0) ERR_clear_error();
    } else {
      do {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        sent = static_cast<int>(send(handle, bytes, piece, MSG_NOSIGNAL));
      } while (sent < 0 && errno == EINTR);
    }
    if (sent <= 0) {
      // Any send failure closes the socket, so later writes stop at the handle check.
      CloseHandle(true);
      return false;
    }
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

com::HRESULT CKelSocket::Write(const void* buffer, com::ULONG size, com::ULONG* written) {
  if (written) *written = 0;
  if (handle_.load() < 0) return kStreamClosed;
  if (!buffer && size) return com::STG_E_INVALIDPOINTER;
  if (!SendAll(buffer, size)) return TYPE_E_IOERROR;
  if (written) *written = size;
  return com::S_OK;
}

void CKelSocket::WriteText(const std::string& text) { SendAll(text.data(), text.size()); }

void CKelSocket::WriteLine(const std::string& text) {
  std::string line = text + "\r\n";
  SendAll(line.data(), line.size());
}

void CKelSocket::WriteBlankLines(int32_t count) {
  // One block of 512 CR LF pairs is built once. For example, a count of 1300 sends 512, 512 and
  // then 276 pairs.
  static const std::string block = [] {
    std::string pairs;
    for (int i = 0; i < 512; ++i) pairs += "\r\n";
    return pairs;
  }();
  while (count > 0 && handle_.load() >= 0) {
    int32_t pairs = std::min<int32_t>(count, 512);
    // A failed send has closed the socket, and the remaining lines are dropped without raising.
    if (!SendAll(block.data(), static_cast<size_t>(pairs) * 2)) return;
    count -= pairs;
  }
}

void CKelSocket::BinaryWrite(const com::VARIANT& data) {
  std::vector<uint8_t> bytes;
  core::RaiseIfFailed(library::BytesOf(*com::FollowVariantRef(&data), &bytes));
  // Unlike the text writers, a binary write to a closed or failing socket raises.
  if (handle_.load() < 0 || !SendAll(bytes.data(), bytes.size())) RaiseStatus(TYPE_E_IOERROR);
}

// ---- properties ----------------------------------------------------------------

std::string CKelSocket::Resolve(const std::string& host) {
  in_addr address{};
  // An unresolvable host gives an empty string, not an error.
  if (!LookUp(Trim(host), &address)) return std::string();
  return FormatAddress(address);
}

com::Variant CKelSocket::GetCookie() {
  com::Variant copy;
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is made under the lock, so the caller never sees a cookie half replaced by PutCookie.
  com::VariantCopyInd(copy.out(), &cookie_);
  return copy;
}

void CKelSocket::PutCookie(const com::VARIANT& value) {
  com::Variant copy;
  // The copy is made outside the lock and swapped in. The old value leaves with copy after the
  // lock is let go.
  core::RaiseIfFailed(com::VariantCopyInd(copy.out(), com::FollowVariantRef(&value)));
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::swap(cookie_, copy);
  }
}

std::string CKelSocket::LocalAddress() {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int handle = handle_.load();
  // A closed socket or a failed getsockname gives an empty string.
  if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) < 0) return std::string();
  return FormatAddress(address.sin_addr);
}

int32_t CKelSocket::LocalPort() {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int handle = handle_.load();
  if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) < 0) return 0;
  return ntohs(address.sin_port);
}

std::string CKelSocket::RemoteAddress() {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int handle = handle_.load();
  if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr*>(&address), &size) < 0) return std::string();
  return FormatAddress(address.sin_addr);
}

int32_t CKelSocket::RemotePort() {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int handle = handle_.load();
  // Returns 0 when the socket is closed or has no peer.
  if (handle < 0 || getpeername(handle, reinterpret_cast<sockaddr*>(&address), &size) < 0) return 0;
  return ntohs(address.sin_port);
}

bool CKelSocket::Eof() {
  int handle = handle_.load();
  if (handle < 0) return true;
  // Bytes in the buffer, or decrypted bytes that OpenSSL holds, mean the stream is not at its end,
  // without touching the descriptor.
  if (position_ < filled_ || TlsHasPending()) return false;
  pollfd check{handle, POLLIN, 0};
  // A poll error or an invalid descriptor counts as the end.
  if (poll(&check, 1, 0) < 0 || (check.revents & (POLLERR | POLLNVAL))) return true;
  if (check.revents & (POLLIN | POLLHUP)) {
    // Readable with nothing to read is the peer's end.
    uint8_t peek;
    // A zero-byte peek is an orderly close. A pending byte, or an error such as EAGAIN, means not
    // at the end.
    return recv(handle, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  return false;
}

void CKelSocket::SetTimeouts(int32_t milliseconds) {
  // Negative values are stored as zero, meaning no timeout. The stored value also applies to later
  // connects and is restored after handshakes.
  timeoutMs_ = milliseconds > 0 ? milliseconds : 0;
  int handle = handle_.load();
  if (handle >= 0) SetTimeoutOption(handle, timeoutMs_);
}

void CKelSocket::PutTimeout(int32_t milliseconds) { SetTimeouts(milliseconds); }

}  // namespace net
