// The TCP server with C++ workers, against loopback clients: plain
// keep-alive connections, line ends split across packets, connection
// limits, the backlog while stopped, Close with live connections, and TLS
// (verified clients, TLS 1.1, silent and plain-text clients).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>

#include "../core/dispatch_helpers.h"
#include "com/variant_convert.h"
#include "net/kel_tcp_server.h"
#include "net_test_support.h"
#include "test_handlers.h"

namespace net_test {
namespace {

const std::string kPeer = VELMAR_TESTS_DIR "/net/peers/scripted_peer.py";

using ServerPtr = com::ComPtr<net::CKelTcpServer>;

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { net::SetJobHandlerLoader(&LoadTestHandler); }
  void TearDown() override {
    if (server) server->Close();
    server = nullptr;
    net::SetJobHandlerLoader(nullptr);
  }
  // A running echo server on a free port.
  void StartEcho(int32_t maxWorkers = 256) {
    server = ServerPtr::Attach(new net::CKelTcpServer);
    server->PutMaxWorkers(maxWorkers);
    port = FreePort();
    ASSERT_EQ(server->Create("127.0.0.1", port, "echo"), 0);
    EXPECT_FALSE(server->Running());
    server->Start();
    EXPECT_TRUE(server->Running());
  }

  ServerPtr server;
  int port = 0;
};

TEST_F(TcpServerTest, KeepAliveLinesAndSplitLineEnds) {
  StartEcho();
  Client client(port);
  ASSERT_TRUE(client.connected());
  client.Send("one\r\n");
  EXPECT_EQ(client.Line(), "echo:one\r\n");
  // Two lines in one packet: the second is answered from the buffer.
  client.Send("two\r\nthree\n");
  EXPECT_EQ(client.Line(), "echo:two\r\n");
  EXPECT_EQ(client.Line(), "echo:three\r\n");
  // CR at the end of one packet, LF at the start of the next: one line end,
  // though the reader thread buffered the LF.
  client.Send("four\r");
  EXPECT_EQ(client.Line(), "echo:four\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client.Send("\nfive\n");
  EXPECT_EQ(client.Line(), "echo:five\r\n");
  // A short connection beside the kept one.
  {
    Client other(port);
    other.Send("quit\n");
    EXPECT_TRUE(other.Ended());
  }
  client.Send("six\n");
  EXPECT_EQ(client.Line(), "echo:six\r\n");
  // An idle kept connection holds no worker: one worker served all of this.
  EXPECT_EQ(server->Workers(), 1);
}

TEST_F(TcpServerTest, PythonClientKeepsItsConnection) {
  StartEcho();
  Peer client({kPython, kPeer, "connect", std::to_string(port),
               "[[('send', b'a\\r\\nb\\r'), ('line',), ('sleep', 0.1), ('send', b'\\n'), ('line',), ('send', b'quit\\n'),"
               "  ('rest',)]]"},
              "");
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(client.Output(), "b'echo:a\\r\\n'\nb'echo:b\\r\\n'\nb''\ndone\n");
}

TEST_F(TcpServerTest, OverlongLineClosesOnlyThatConnection) {
  StartEcho();
  Client flood(port);
  flood.Send(std::string(70000, 'x'));
  EXPECT_TRUE(flood.Ended());
  Client next(port);
  next.Send("still\n");
  EXPECT_EQ(next.Line(), "echo:still\r\n");
}

TEST_F(TcpServerTest, ConnectLimitPerAddress) {
  StartEcho();
  server->PutConnectLimit(2);
  Client first(port), second(port);
  first.Send("1\n");
  second.Send("2\n");
  EXPECT_EQ(first.Line(), "echo:1\r\n");
  EXPECT_EQ(second.Line(), "echo:2\r\n");
  Client third(port);
  EXPECT_TRUE(third.Ended());
  EXPECT_EQ(server->listeningSocket().CountFor(0x7F000001), 2);
  first.Send("quit\n");
  EXPECT_TRUE(first.Ended());
  // The count goes down once the connection is gone.
  for (int i = 0; i < 200 && server->listeningSocket().CountFor(0x7F000001) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Client fourth(port);
  fourth.Send("4\n");
  EXPECT_EQ(fourth.Line(), "echo:4\r\n");
}

TEST_F(TcpServerTest, StoppedServerLeavesClientsInTheBacklog) {
  server = ServerPtr::Attach(new net::CKelTcpServer);
  server->Start();  // before Create: nothing to start
  EXPECT_FALSE(server->Running());
  port = FreePort();
  ASSERT_EQ(server->Create("127.0.0.1", port, "echo"), 0);
  EXPECT_EQ(server->Create("127.0.0.1", port, "echo"), -1);  // already listening
  EXPECT_EQ(server->LocalPort(), port);
  Client early(port);
  ASSERT_TRUE(early.connected());
  early.Send("early\n");
  EXPECT_TRUE(early.QuietFor(300));
  server->Start();
  EXPECT_EQ(early.Line(), "echo:early\r\n");
  server->Stop();
  EXPECT_FALSE(server->Running());
  // Kept connections are served while stopped; new ones wait.
  Client late(port);
  late.Send("late\n");
  early.Send("again\n");
  EXPECT_EQ(early.Line(), "echo:again\r\n");
  EXPECT_TRUE(late.QuietFor(300));
  server->Start();
  EXPECT_EQ(late.Line(), "echo:late\r\n");
}

TEST_F(TcpServerTest, CloseEndsLiveConnections) {
  StartEcho();
  Client idle(port), fresh(port), busy(port);
  idle.Send("x\n");
  EXPECT_EQ(idle.Line(), "echo:x\r\n");  // now kept, waiting in the reader
  busy.Send("partial line without end");  // a worker waits for the rest
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto started = std::chrono::steady_clock::now();
  server->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(server->Running());
  EXPECT_EQ(server->Workers(), 0);
  EXPECT_TRUE(idle.Ended());
  EXPECT_TRUE(fresh.Ended());
  EXPECT_TRUE(busy.Ended());
  Client refused(port);
  EXPECT_FALSE(refused.connected());
}

TEST_F(TcpServerTest, ConnectTimeoutEndsIdleConnections) {
  // Waiting in the reader is bounded like a worker's read: a client that
  // never sends, and a kept connection that goes quiet, are closed.
  server = ServerPtr::Attach(new net::CKelTcpServer);
  server->PutConnectTimeout(300);
  port = FreePort();
  ASSERT_EQ(server->Create("127.0.0.1", port, "echo"), 0);
  server->Start();
  Client silent(port), kept(port);
  kept.Send("a\n");
  EXPECT_EQ(kept.Line(), "echo:a\r\n");
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.Ended());
  EXPECT_TRUE(kept.Ended());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// The highest descriptor number this process has open.
int HighestDescriptor() {
  int highest = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (dirent* entry = readdir(folder)) highest = std::max(highest, std::atoi(entry->d_name));
  closedir(folder);
  return highest;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(TcpServerTest, OutOfDescriptorsWaitsInsteadOfSpinning) {
  StartEcho();
  // Thirty clients from another process (started before the limit drops,
  // so that the limit is not theirs), held open for two seconds.
  Peer clients({kPython, "-c",
                "import socket, time\n"
                "time.sleep(0.3)\n"
                "cs = [socket.create_connection(('127.0.0.1', " + std::to_string(port) + ")) for _ in range(30)]\n"
                "for c in cs: c.send(b'x\\n')\n"
                "time.sleep(2)\n"},
               "");
  // Lower the limit and fill every free number below it but two.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(HighestDescriptor() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
  for (int i = 0; i < 2 && !fillers.empty(); ++i) {
    close(fillers.back());
    fillers.pop_back();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  double before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double spent = CpuSeconds() - before;
  int servedMeanwhile = server->TotalWorks();
  EXPECT_EQ(clients.Wait(10000), 0);
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  // A listener retrying at once would burn a whole core for that second.
  EXPECT_LT(spent, 0.3);
  EXPECT_LE(servedMeanwhile, 2);
  Client after(port);
  after.Send("back\n");
  EXPECT_EQ(after.Line(), "echo:back\r\n");
}

TEST_F(TcpServerTest, AddTakesConnectedSocketsOnly) {
  StartEcho();
  com::Variant number = com::Variant::I4(1);
  EXPECT_THROW(server->Add(number), core::ScriptRaise);
  auto other = com::ComPtr<net::CKelTcpServer>::Attach(new net::CKelTcpServer);
  com::Variant notSocket = com::Variant::Dispatch(other->DispatchRef().get());
  try {
    server->Add(notSocket);
    ADD_FAILURE() << "a server is not a socket";
  } catch (const core::ScriptRaise& raised) {
    EXPECT_EQ(raised.status(), com::TYPE_E_TYPEMISMATCH);
  }
  // A socket the script connected itself is served like an accepted one.
  int peerPort = FreePort();
  Peer peer({kPython, kPeer, "listen", std::to_string(peerPort), "[[('send', b'hi\\n'), ('line',)]]"}, "");
  for (int i = 0; i < 500 && peer.Output().find("listening") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto socket = com::ComPtr<net::CKelSocket>::Attach(new net::CKelSocket);
  ASSERT_EQ(socket->Connect("127.0.0.1", peerPort), 0);
  com::Variant job = com::Variant::Dispatch(socket->DispatchRef().get());
  server->Add(job);
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(peer.Output(), "listening\nb'echo:hi\\r\\n'\ndone\n");
}

TEST_F(TcpServerTest, ScriptMembersThroughDispatch) {
  // What a script reaches by name (Booleans read as -1 and 0): the server's own members first, the job
  // server's (Timeout) and the collection's (Item) after them.
  using core::testing::Call;
  using core::testing::CallResult;
  using core::testing::IdOf;
  server = ServerPtr::Attach(new net::CKelTcpServer);
  com::IDispatch* object = server.get();
  port = FreePort();
  auto get = [&](const char16_t* name) {
    CallResult result;
    Call(object, IdOf(object, name), com::DISPATCH_PROPERTYGET, {}, &result);
    EXPECT_EQ(result.hr, com::S_OK) << static_cast<int>(name[0]);
    com::Variant text;
    com::VariantChangeType(text.out(), &result.value, 0, com::VT_BSTR);
    return std::u16string(com::BstrView(text.bstrVal));
  };
  auto call = [&](const char16_t* name, std::vector<com::Variant> args) {
    CallResult result;
    Call(object, IdOf(object, name), com::DISPATCH_METHOD, std::move(args), &result);
    EXPECT_EQ(result.hr, com::S_OK);
    return result.value.vt == com::VT_I4 ? result.value.lVal : -999;
  };
  EXPECT_EQ(get(u"Running"), u"0");
  EXPECT_EQ(get(u"SSLSessionTimeout"), u"300");
  EXPECT_EQ(get(u"Timeout"), u"10");
  EXPECT_EQ(get(u"ConnectLimit"), u"0");
  call(u"Start", {});
  EXPECT_EQ(get(u"Running"), u"0");
  EXPECT_EQ(call(u"Create", {com::Variant::Str(u"localhost"), com::Variant::I4(port), com::Variant::Str(u"echo")}), -1);
  EXPECT_EQ(call(u"Create", {com::Variant::Str(u"127.0.0.1"), com::Variant::I4(port), com::Variant::Str(u"echo")}), 0);
  EXPECT_EQ(get(u"LocalPort"), std::u16string(u"") + std::u16string(com::Utf8ToUtf16(std::to_string(port))));
  call(u"Start", {});
  EXPECT_EQ(get(u"Running"), u"-1");
  EXPECT_EQ(get(u"Workers"), u"1");
  CallResult added;
  Call(object, IdOf(object, u"Add"), com::DISPATCH_METHOD, {com::Variant::Str(u"x")}, &added);
  EXPECT_EQ(added.hr, com::DISP_E_TYPEMISMATCH);
  call(u"Close", {});
  EXPECT_EQ(get(u"Running"), u"0");
  EXPECT_EQ(get(u"Workers"), u"0");
}

class TcpServerTls : public TcpServerTest {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new TempFolder;
    ASSERT_TRUE(MakeCertificates(certificates_->path()));
  }
  static void TearDownTestSuite() { delete certificates_; }
  std::string Dir() const { return certificates_->path(); }
  static TempFolder* certificates_;
};
TempFolder* TcpServerTls::certificates_ = nullptr;

TEST_F(TcpServerTls, EnableSslChecksTheKey) {
  server = ServerPtr::Attach(new net::CKelTcpServer);
  EXPECT_EQ(server->GetSSLSessionTimeout(), 300);
  server->PutSSLSessionTimeout(60);
  EXPECT_EQ(server->GetSSLSessionTimeout(), 60);
  EXPECT_EQ(server->EnableSSL(Dir() + "/wrong.key", Dir() + "/server.pem"), -1);
  EXPECT_FALSE(server->sslEnabled());
  EXPECT_EQ(server->EnableSSL(Dir() + "/server.key", Dir() + "/server.pem"), 0);
  EXPECT_TRUE(server->sslEnabled());
}

TEST_F(TcpServerTls, SilentAndPlainClientsHoldNoWorker) {
  server = ServerPtr::Attach(new net::CKelTcpServer);
  ASSERT_EQ(server->EnableSSL(Dir() + "/server.key", Dir() + "/server.pem"), 0);
  server->PutMaxWorkers(1);
  port = FreePort();
  ASSERT_EQ(server->Create("127.0.0.1", port, "echo"), 0);
  server->Start();
  // Silent clients wait in the reader, not in the only worker.
  Client silent1(port), silent2(port);
  // A client that speaks plain text fails the handshake and is closed.
  Client plain(port);
  plain.Send("hello\r\n");
  EXPECT_TRUE(plain.Ended());
  Peer client({kPython, kPeer, "connect", std::to_string(port),
               "[[('tls', '" + Dir() + "/ca.pem'), ('send', b'one\\r\\n'), ('line',), ('send', b'two\\r\\n'), ('line',),"
               "  ('send', b'quit\\r\\n'), ('rest',)]]"},
              "");
  EXPECT_EQ(client.Wait(20000), 0);
  std::string out = client.Output();
  EXPECT_NE(out.find("b'echo:one\\r\\n'\nb'echo:two\\r\\n'\nb''\ndone\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("tls TLSv1.", 0), 0u) << out;
  EXPECT_EQ(server->Workers(), 1);
}

TEST_F(TcpServerTls, Tls11IsRefused) {
  server = ServerPtr::Attach(new net::CKelTcpServer);
  ASSERT_EQ(server->EnableSSL(Dir() + "/server.key", Dir() + "/server.pem"), 0);
  port = FreePort();
  ASSERT_EQ(server->Create("127.0.0.1", port, "echo"), 0);
  server->Start();
  std::string address = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(RunCommand({"openssl", "s_client", "-connect", address, "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0",
                        "-CAfile", Dir() + "/ca.pem"},
                       "/", 20),
            0);
  EXPECT_EQ(RunCommand({"openssl", "s_client", "-connect", address, "-tls1_2", "-CAfile", Dir() + "/ca.pem",
                        "-verify_return_error", "-brief"},
                       "/", 20),
            0);
}

}  // namespace
}  // namespace net_test
