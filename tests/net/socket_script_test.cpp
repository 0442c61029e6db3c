// Velmar.Socket as scripts use it, run by the built program against real
// peers on 127.0.0.1: a scripted Python peer and openssl s_server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net_test_support.h"
#include "program_runner.h"

namespace net_test {
namespace {

using main_test::kRuntime;
using main_test::RunProgram;
using main_test::RunResult;
using main_test::ScratchFolder;

const std::string kPeer = VELMAR_TESTS_DIR "/net/peers/scripted_peer.py";

bool WaitForOutput(const Peer& peer, const std::string& text, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (peer.Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The next search starts after the inserted text, so a replacement that contains from is never
// scanned again.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs a VBScript (PORT replaced by port) in a scratch folder; its output.
RunResult RunScript(const std::string& script, int port, const std::string& folder = "") {
  // A scratch folder is always made but is only used when no folder is passed.
  ScratchFolder scratch;
  const std::string& where = folder.empty() ? scratch.path() : folder;
  std::string text = Replace(script, "PORT", std::to_string(port));
  std::string path = where + "/t.kel";
  // Binary mode writes the script's CRLF line ends byte for byte.
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return RunProgram({kRuntime, "t.kel"}, where, "", 30);
}

// A peer that listens and follows plan with the one connection the script makes.
struct ListeningPeer {
  // Members are initialized in declaration order, so port has to stay declared before peer, whose
  // constructor reads it.
  int port = FreePort();
  Peer peer;
  explicit ListeningPeer(const std::string& plan) : peer({kPython, kPeer, "listen", std::to_string(port), plan}, "") {
    // The peer prints "listening" only once it is bound. A peer that never does records a failure
    // and lets the test go on.
    EXPECT_TRUE(WaitForOutput(peer, "listening"));
  }
};

// Every script that starts with this prints its Connect result first, which is why each expected
// output begins "0\r\n".
const char kHead[] =
    "Set c = Shell.Console\r\n"
    "Set s = CreateObject(\"Velmar.Socket\")\r\n"
    "c.WriteLine s.Connect(\"127.0.0.1\", PORT)\r\n";

// Traced: the blocks "abc\r\ndef\n", "ghi\r" and "\njkl\n\rmno" give abc, def, ghi (CR then LF in
// the next block), jkl (LF CR as one end) and mno (no end, then close). Eof is then True, and a
// sixth ReadLine raises an error.
TEST(SocketScript, LineEndsAcrossBlocks) {
  // CR at the end of one block and LF at the start of the next are one line
  // end; LF CR is one too; a last line without an end is still a line.
  ListeningPeer peer(
      "[[('send', b'abc\\r\\ndef\\n'), ('sleep', 0.2), ('send', b'ghi\\r'), ('sleep', 0.2),"
      "  ('send', b'\\njkl\\n\\rmno'), ('sleep', 0.3), ('close',)]]");
  RunResult run = RunScript(std::string(kHead) +
                                "For i = 1 To 5\r\n"
                                "  c.WriteLine \"<\" & s.ReadLine & \">\"\r\n"
                                "Next\r\n"
                                "c.WriteLine s.Eof\r\n"
                                "On Error Resume Next\r\n"
                                "x = s.ReadLine\r\n"
                                "c.WriteLine Err.Number <> 0\r\n",
                            peer.port);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\n<abc>\r\n<def>\r\n<ghi>\r\n<jkl>\r\n<mno>\r\nTrue\r\nTrue\r\n");
}

// The peer reads 7 bytes, the echoed "hello\r\n", and then 2 bytes, the "\r\n" sent after the
// password. Its log shows both, and "secret" is absent.
TEST(SocketScript, EchoAndPassword) {
  // The typed line comes back as it arrives; the password does not, and is
  // followed by a line end instead.
  ListeningPeer peer(
      "[[('send', b'hello\\r\\n'), ('read', 7), ('send', b'secret\\r\\n'), ('read', 2), ('sleep', 0.2)]]");
  RunResult run = RunScript(std::string(kHead) +
                                "c.WriteLine s.Eof\r\n"
                                "s.Echo = True\r\n"
                                "c.WriteLine s.ReadLine & \"|\" & s.ReadPassword & \"|\" & s.Echo\r\n",
                            peer.port);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\nFalse\r\nhello|secret|True\r\n");
  EXPECT_EQ(peer.peer.Wait(), 0);
  EXPECT_EQ(peer.peer.Output(), "listening\nb'hello\\r\\n'\nb'\\r\\n'\ndone\n");
}

// BinaryRead(0) gives an empty array, so UBound is -1. ReadLine leaves a CR pending, and the LF
// that opens the next block is taken as its partner. BinaryRead(10) therefore gets the 4 bytes 65
// 66 1 255, with UBound 3.
TEST(SocketScript, BinaryReads) {
  // A pending CR pairs with the LF that starts the next block, also for a
  // binary read; a read for more than the peer sends returns what came.
  ListeningPeer peer("[[('send', b'x\\r'), ('sleep', 0.2), ('send', b'\\nAB\\x01\\xff'), ('sleep', 0.2), ('close',)]]");
  RunResult run = RunScript(std::string(kHead) +
                                "c.WriteLine UBound(s.BinaryRead(0))\r\n"
                                "c.WriteLine s.ReadLine\r\n"
                                "b = s.BinaryRead(10)\r\n"
                                "t = UBound(b) & \":\"\r\n"
                                "For i = 0 To UBound(b): t = t & \" \" & b(i): Next\r\n"
                                "c.WriteLine t\r\n",
                            peer.port);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\n-1\r\nx\r\n3: 65 66 1 255\r\n");
}

TEST(SocketScript, TimeoutAndOverlongLine) {
  // A silent peer: the read gives up after the time-out and closes.
  {
    ListeningPeer peer("[[('sleep', 3), ('close',)]]");
    // The peer stays silent for 3 seconds. The read returns an empty line with Eof True in under 2
    // seconds by Timer, so it gave up on its own time-out rather than waiting for the peer to
    // close.
    RunResult run = RunScript(std::string(kHead) +
                                  "s.Timeout = 300\r\n"
                                  "t = Timer\r\n"
                                  "c.WriteLine \"<\" & s.ReadLine & \">\" & s.Eof & (Timer - t < 2)\r\n",
                              peer.port);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0\r\n<>TrueTrue\r\n");
  }
  // A line that never ends: the read stops at its limit, closes and fails.
  {
    // 70000 bytes with no line end. Len(x) is 0 because the failed read assigns nothing, and
    // Handle -1 shows the socket was closed.
    ListeningPeer peer("[[('send', b'x', 70000), ('sleep', 1), ('close',)]]");
    RunResult run = RunScript(std::string(kHead) +
                                  "On Error Resume Next\r\n"
                                  "x = s.ReadLine\r\n"
                                  "c.WriteLine Hex(Err.Number) & \" \" & Len(x) & \" \" & s.Eof & \" \" & s.Handle\r\n",
                              peer.port);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0\r\n80028CA2 0 True -1\r\n");
  }
}

TEST(SocketScript, ListenAcceptAndNames) {
  int port = FreePort();
  ScratchFolder folder;
  Peer client({kPython, kPeer, "connect", std::to_string(port), "[[('send', b'hi\\n'), ('line',)]]"}, "");
  RunResult run = RunScript(
      "Set c = Shell.Console\r\n"
      "Set s = CreateObject(\"Velmar.Socket\")\r\n"
      "c.WriteLine s.Listen(\"localhost\", PORT) & \" \" & s.Listen(\"127.0.0.1\", PORT)\r\n"
      "c.WriteLine s.LocalAddress & \":\" & (s.LocalPort = PORT)\r\n"
      "Set k = s.Accept\r\n"
      "c.WriteLine k.ReadLine & \" \" & k.RemoteAddress & \" \" & (k.LocalPort = PORT) & \" \" & k.dataAvailable\r\n"
      "k.WriteLine \"yo\"\r\n"
      "k.Cookie = \"kept\"\r\n"
      "c.WriteLine k.Cookie\r\n"
      "k.Close\r\n"
      "c.WriteLine k.Handle & \" [\" & k.Cookie & \"]\"\r\n"
      "c.WriteLine \"[\" & s.Resolve(\" 127.0.0.1 \") & \"][\" & s.Resolve(\"no-such-host.invalid\") & \"]\"\r\n"
      "Set t = CreateObject(\"Velmar.Socket\")\r\n"
      "c.WriteLine t.Listen(\"\", PORT) & \" \" & t.Connect(\"127.0.0.1\", 70000)\r\n",
      port, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "-1 0\r\n127.0.0.1:True\r\nhi 127.0.0.1 True 0\r\nkept\r\n-1 []\r\n[127.0.0.1][]\r\n-1 -1\r\n");
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(client.Output(), "b'yo\\r\\n'\ndone\n");
}

// "#language JScript" selects the language. dataAvailable reads 5 after the first line because
// "two\r\n" is still buffered. Booleans print as JScript's lowercase false.
TEST(SocketScript, JScriptUsesTheSameObject) {
  ListeningPeer peer("[[('send', b'one\\ntwo\\r\\n'), ('line',), ('sleep', 0.2), ('close',)]]");
  RunResult run = RunScript(
      "#language JScript\r\n"
      "var c = Shell.Console;\r\n"
      "var s = new ActiveXObject('Velmar.Socket');\r\n"
      "c.WriteLine(s.Connect('127.0.0.1', PORT) + ' ' + s.RemotePort);\r\n"
      "c.WriteLine(s.ReadLine() + '|' + s.dataAvailable + '|' + s.ReadLine());\r\n"
      "s.WriteLine('back');\r\n"
      "s.Cookie = 42;\r\n"
      "c.WriteLine(s.Cookie + ' ' + s.Eof);\r\n"
      "c.WriteLine(s.Resolve('localhost'));\r\n",
      peer.port);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0 " + std::to_string(peer.port) + "\r\none|5|two\r\n42 false\r\n127.0.0.1\r\n");
  EXPECT_EQ(peer.peer.Wait(), 0);
  EXPECT_EQ(peer.peer.Output(), "listening\nb'back\\r\\n'\ndone\n");
}

// The certificates are made once for the whole suite. SSL_CERT_FILE points every runtime started
// by these tests at ca.pem.
class SocketTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new TempFolder;
    ASSERT_TRUE(MakeCertificates(certificates_->path()));
    setenv("SSL_CERT_FILE", (certificates_->path() + "/ca.pem").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    delete certificates_;
  }
  static TempFolder* certificates_;
};
TempFolder* SocketTls::certificates_ = nullptr;

TEST_F(SocketTls, ConnectVerifiesThePeer) {
  struct Case {
    const char* certificate;
    const char* host;
    const char* expected;
  };
  // The server certificate passes for both names. The wrong and self certificates leave the plain
  // Connect at 0, but SSLConnect fails and the socket ends closed with Handle -1.
  const Case cases[] = {
      {"server", "127.0.0.1", "0 0 cba\r\n"},
      {"server", "localhost", "0 0 cba\r\n"},
      {"wrong", "127.0.0.1", "0 -1 -1\r\n"},  // another name: refused and closed
      {"self", "127.0.0.1", "0 -1 -1\r\n"},   // nobody vouches for it
  };
  for (const Case& c : cases) {
    int port = FreePort();
    const std::string& dir = certificates_->path();
    // "-rev" makes s_server send each line back reversed, so "abc" returns as "cba", and "-naccept
    // 1" ends it after one connection.
    Peer server({"openssl", "s_server", "-accept", std::to_string(port), "-cert", dir + "/" + c.certificate + ".pem",
                 "-key", dir + "/" + c.certificate + ".key", "-rev", "-naccept", "1"},
                dir);
    // s_server prints "ACCEPT" once it is ready for a client.
    ASSERT_TRUE(WaitForOutput(server, "ACCEPT")) << c.certificate;
    RunResult run = RunScript(
        std::string("Set c = Shell.Console\r\n"
                    "Set s = CreateObject(\"Velmar.Socket\")\r\n"
                    "r = s.Connect(\"") + c.host + "\", PORT)\r\n"
                    "k = s.SSLConnect\r\n"
                    "If k = 0 Then\r\n"
                    "  s.WriteLine \"abc\"\r\n"
                    "  c.WriteLine r & \" \" & k & \" \" & s.ReadLine\r\n"
                    "Else\r\n"
                    "  c.WriteLine r & \" \" & k & \" \" & s.Handle\r\n"
                    "End If\r\n",
        port);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.expected) << c.certificate << " " << c.host;
  }
}

TEST_F(SocketTls, SslAcceptWithTheProcessCredentials) {
  int port = FreePort();
  const std::string& dir = certificates_->path();
  Peer client({kPython, kPeer, "connect", std::to_string(port),
               "[[('tls', '" + dir + "/ca.pem'), ('send', b'ping\\r\\n'), ('line',)]]"},
              "");
  // Shell.LoadPrivateKey loads the key and certificate for the whole process, and SSLAccept uses
  // them without any per-socket argument. The client checks the server against ca.pem and prints
  // the TLS version it agreed on.
  RunResult run = RunScript("Set c = Shell.Console\r\n"
                            "c.WriteLine Shell.LoadPrivateKey(\"" + dir + "/server.key\", \"" + dir + "/server.pem\")\r\n"
                            "Set s = CreateObject(\"Velmar.Socket\")\r\n"
                            "c.WriteLine s.Listen(\"127.0.0.1\", PORT)\r\n"
                            "Set k = s.SSLAccept\r\n"
                            "c.WriteLine k.ReadLine\r\n"
                            "k.WriteLine \"pong\"\r\n",
                            port);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\n0\r\nping\r\n");
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(client.Output(), "tls TLSv1.3\nb'pong\\r\\n'\ndone\n");
}

}  // namespace
}  // namespace net_test
