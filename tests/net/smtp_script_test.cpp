// Velmar.Smtp as scripts use it: against aiosmtpd (plain and implicit TLS),
// with each stored message compared byte for byte, and against a scripted
// peer for the replies a real server rarely sends.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
const std::string kSink = VELMAR_TESTS_DIR "/net/peers/smtp_sink.py";

// Polls the peer's captured output every 20 ms until text shows up or timeoutMs runs out. Output
// rereads the capture file on each pass. The sink prints "listening", so waiting for that word
// holds a test back until the port can take connections.
bool WaitForOutput(const Peer& peer, const std::string& text, int timeoutMs = 15000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (peer.Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The script is written into a fresh ScratchFolder as t.kel, and the runtime is run there with a
// 60-second limit. The folder goes when this function returns, which is after RunProgram has
// finished.
RunResult RunScript(const std::string& script) {
  ScratchFolder folder;
  folder.Write("t.kel", script);
  return RunProgram({kRuntime, "t.kel"}, folder.path(), "", 60);
}

// The import is tried in a separate python3, and a nonzero status lets the aiosmtpd tests skip
// instead of fail.
bool HaveAiosmtpd() { return RunCommand({kPython, "-c", "import aiosmtpd"}, "/") == 0; }

// The message of the mail tests: a lone ".", a line that begins with ".",
// bare LF and bare CR line ends, and a message written in pieces whose CR
// and LF meet across two WriteData calls.
const char kMailScript[] =
    "Set c = Shell.Console\r\n"
    "Set m = CreateObject(\"Velmar.Smtp\")\r\n"
    "c.WriteLine m.CONNECT(\"127.0.0.1\", PORT)\r\n"
    "c.WriteLine m.Hello(\"client.test\")\r\n"
    "body = \"Subject: one\" & vbCrLf & vbCrLf & \"first\" & vbCrLf & \".\" & vbCrLf & \".dot\" & vbLf & \"bare\" & vbCr & \"end\"\r\n"
    "c.WriteLine m.sendMail(\"a@example.test\", \"b@example.test\", body)\r\n"
    "c.WriteLine m.mailFrom(\"a@example.test\") & m.rcptTo(\"c@example.test\") & m.BeginData\r\n"
    "m.WriteData \"Subject: two\" & vbCrLf & vbCrLf & \"x\" & vbCr\r\n"
    "m.WriteData vbLf & \".\" & vbCrLf\r\n"
    "c.WriteLine m.EndData\r\n"
    "m.Close\r\n"
    "c.WriteLine m.Hello(\"after\")\r\n";

// The sink stores each message as N.eml and its envelope as N.env, counting from 1. In message
// one, "." and ".dot" arrive single, which shows the dot doubling was undone. The bare LF after
// ".dot" and the bare CR after "bare" arrive as CRLF, and a CRLF follows "end". In message two,
// the trailing CR of one WriteData and the LF that starts the next become one line end, so
// "x\r\n.\r\n" is stored.
void CheckStored(const TempFolder& mail) {
  EXPECT_EQ(mail.Read("1.eml"), "Subject: one\r\n\r\nfirst\r\n.\r\n.dot\r\nbare\r\nend\r\n");
  EXPECT_EQ(mail.Read("1.env"), "a@example.test -> b@example.test\n");
  EXPECT_EQ(mail.Read("2.eml"), "Subject: two\r\n\r\nx\r\n.\r\n");
  EXPECT_EQ(mail.Read("2.env"), "a@example.test -> c@example.test\n");
}

// Replaces every "PORT" with the decimal port. The search restarts at the beginning each time, and
// this still ends because the digits put in never contain "PORT".
std::string WithPort(std::string script, int port) {
  const std::string key = "PORT";
  for (size_t at = script.find(key); at != std::string::npos; at = script.find(key)) script.replace(at, key.size(), std::to_string(port));
  return script;
}

// Expected output: CONNECT, Hello and sendMail each print 0. The joined mailFrom, rcptTo and
// BeginData print "000", EndData prints 0, and Hello after Close prints -1.
TEST(SmtpScript, MessagesReachAiosmtpdByteForByte) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  TempFolder mail;
  int port = FreePort();
  Peer sink({kPython, kSink, std::to_string(port), mail.path()}, "");
  ASSERT_TRUE(WaitForOutput(sink, "listening"));
  RunResult run = RunScript(WithPort(kMailScript, port));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\n0\r\n0\r\n000\r\n0\r\n-1\r\n");
  CheckStored(mail);
}

TEST(SmtpScript, ImplicitTls) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  TempFolder certificates;
  ASSERT_TRUE(MakeCertificates(certificates.path()));
  TempFolder mail;
  int port = FreePort();
  const std::string& dir = certificates.path();
  Peer sink({kPython, kSink, std::to_string(port), mail.path(), dir + "/server.pem", dir + "/server.key"}, "");
  ASSERT_TRUE(WaitForOutput(sink, "listening"));
  // setenv changes this process's environment, which the runtime started by RunScript inherits, so
  // it trusts the test authority in ca.pem.
  setenv("SSL_CERT_FILE", (dir + "/ca.pem").c_str(), 1);
  std::string script = kMailScript;
  // Swaps the 9 characters of "m.CONNECT" for "m.SSLConnect". Only the first match is replaced,
  // and the script has just one.
  script.replace(script.find("m.CONNECT"), 9, "m.SSLConnect");
  RunResult run = RunScript(WithPort(script, port));
  // The same server, when the trusted store does not vouch for it.
  setenv("SSL_CERT_FILE", (dir + "/self.pem").c_str(), 1);
  // With self.pem as the only trusted certificate, the sink's server.pem is not vouched for.
  // SSLConnect then gives -1, and Hello on the unconnected object gives -1 as well, so the line is
  // "-1-1".
  RunResult refused = RunScript(WithPort(
      "Set m = CreateObject(\"Velmar.Smtp\")\r\n"
      "Shell.Console.WriteLine m.SSLConnect(\"127.0.0.1\", PORT) & m.Hello(\"x\")\r\n",
      port));
  // Cleared after both runs so that later tests in this process start without the variable.
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\n0\r\n0\r\n000\r\n0\r\n-1\r\n");
  CheckStored(mail);
  EXPECT_EQ(refused.out, "-1-1\r\n") << refused.err;
}

// The plan holds one list per connection. The peer logs every line it receives, so the expected
// log also proves that the refused arguments put nothing on the wire.
TEST(SmtpScript, RepliesAndRefusedArguments) {
  // A two-line greeting, a bare code, a two-line refusal read to its end
  // (RSET then gets its own reply), arguments that would add commands
  // (refused with nothing sent), a line that is no reply, a dropped line.
  int port = FreePort();
  Peer peer({kPython, kPeer, "listen", std::to_string(port),
             "[[('send', b'220-first\\r\\n220 second\\r\\n'), ('line',), ('send', b'250\\r\\n'),"
             "  ('line',), ('send', b'550-no\\r\\n550 really no\\r\\n'), ('line',), ('send', b'250 ok\\r\\n'),"
             "  ('line',), ('send', b'hello there\\r\\n'), ('line',), ('close',)],"
             " [('send', b'220 hi\\r\\n'), ('line',), ('send', b'250 ok\\r\\n'), ('line',),"
             "  ('send', b'550 no such user\\r\\n'), ('line',), ('send', b'221 bye\\r\\n'), ('rest',)]]"},
            "");
  ASSERT_TRUE(WaitForOutput(peer, "listening"));
  RunResult run = RunScript(WithPort(
      "Set c = Shell.Console\r\n"
      "Set m = CreateObject(\"Velmar.Smtp\")\r\n"
      "c.WriteLine m.Hello(\"never\")\r\n"
      "c.WriteLine m.Connect(\"127.0.0.1\", PORT) & \" \" & m.Hello(\"me\") & \" \" & m.mailFrom(\"a@b\") & \" \" & m.Reset\r\n"
      "On Error Resume Next\r\n"
      "Dim bad: bad = Array(\"Hello|x\" & vbCrLf & \"RCPT TO:<evil@x>\", \"Hello|x\" & Chr(0), \"mailFrom|a>b\", \"rcptTo|<c\", \"rcptTo|a\" & vbLf)\r\n"
      "For Each b In bad\r\n"
      "  p = Split(b, \"|\")\r\n"
      "  Err.Clear\r\n"
      "  If p(0) = \"Hello\" Then m.Hello p(1)\r\n"
      "  If p(0) = \"mailFrom\" Then m.mailFrom p(1)\r\n"
      "  If p(0) = \"rcptTo\" Then m.rcptTo p(1)\r\n"
      "  c.WriteLine Err.Number\r\n"
      "Next\r\n"
      "Err.Clear\r\n"
      "r = m.sendMail(\"a@b\", \"x>y\", \"text\")\r\n"
      "c.WriteLine Err.Number\r\n"
      "On Error GoTo 0\r\n"
      "c.WriteLine m.rcptTo(\"c@d\") & \" \" & m.Hello(\"gone\")\r\n"
      "c.WriteLine m.Connect(\"127.0.0.1\", PORT) & \" \" & m.sendMail(\"a@b\", \"c@d\", \"text\")\r\n"
      "m.Close\r\n",
      port));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-1\r\n0 0 550 0\r\n5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n-1 -1\r\n0 550\r\n");
  EXPECT_EQ(peer.Wait(), 0);
  // QUIT is sent by Close on the second connection, and b'' is the peer reading to the end once
  // the client has gone.
  EXPECT_EQ(peer.Output(),
            "listening\n"
            "b'HELO me\\r\\n'\nb'MAIL FROM: <a@b>\\r\\n'\nb'RSET\\r\\n'\nb'RCPT TO: <c@d>\\r\\n'\nb'HELO gone\\r\\n'\n"
            "b'MAIL FROM: <a@b>\\r\\n'\nb'RCPT TO: <c@d>\\r\\n'\nb'QUIT\\r\\n'\nb''\ndone\n");
}

}  // namespace
}  // namespace net_test
