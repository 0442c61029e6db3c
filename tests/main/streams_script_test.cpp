// The stream objects from scripts in both languages, through the built
// program: the edge cases scripts meet, files beside the script, a stream
// saved inside a list, a pipe pair, and the errors as scripts see them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "program_runner.h"

namespace main_test {
namespace {

// Removes every carriage return so console output compares against expectations written with LF
// only; an empty string comes back empty.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// One VBScript run covers, in order: stream type and position after writing, line reading over
// mixed line endings, errors caught under On Error Resume Next, a stream stored in a list and
// loaded back from saved.bin, a file under velmar:/, a refused URL load, CopyTo, and a pipe pair;
// each output line is checked below in the same order.
TEST(StreamsScript, VbscriptMembers) {
  ScratchFolder folder;
  // The CR LF inside this file must survive CopyTo byte for byte, which the last check compares.
  folder.Write("data/x.txt", "packaged\r\nfile");
  folder.Write("s.kel", R"(Set c = Shell.Console
Set s = CreateObject("Velmar.Stream")
c.WriteLine "type " & s.Type
s.Open 16
s.Write "AB"
s.WriteText "AB"
s.Position = -2
c.WriteLine "pos " & s.Position & " size " & s.Size & " type " & s.Type
s.Position = 0
b = s.Read()
c.WriteLine "bytes " & (UBound(b) + 1)
s.Close
s.Open
s.WriteText "a" & vbCr & vbLf & "b" & vbLf & vbCr & "c"
s.Position = 0
Do Until s.EOS
  c.WriteLine "line " & s.ReadLine
Loop
On Error Resume Next
x = s.ReadLine
c.WriteLine "eof " & Hex(Err.Number)
Err.Clear
s.WriteBlankLines -1
c.WriteLine "blank " & Hex(Err.Number)
Err.Clear
On Error GoTo 0
s.Close
s.Open
s.CodePage = 65001
s.WriteText ChrW(233) & "A"
s.Position = 0
c.WriteLine "text " & (s.ReadText(2) = ChrW(233) & "A")
Set l = CreateObject("Velmar.List")
l.Add s
l.Save "saved.bin"
Set l2 = CreateObject("Velmar.List")
l2.Load "saved.bin"
Set s2 = l2.Item(0)
s2.Position = 0
c.WriteLine "persisted " & s2.Size & " " & (s2.ReadText(-1) = ChrW(233) & "A")
Set f = CreateObject("Velmar.File")
f.Open "velmar:/data/x.txt"
c.WriteLine "packaged " & f.ReadLine & " type " & f.Type
On Error Resume Next
f.Open "velmar:/data/x.txt", 2
c.WriteLine "write " & Hex(Err.Number)
Err.Clear
l.Load "http://127.0.0.1:9/x"
c.WriteLine "url " & Hex(Err.Number)
Err.Clear
On Error GoTo 0
f.Open "\data\x.txt"
f.CopyTo "copy.txt"
f.Close
Set p = CreateObject("Velmar.PipeLine")
Set q = p.Open(100)
p.WriteLine "over the pipe"
c.WriteLine "pipe " & q.dataAvailable & " " & q.ReadLine
)");
  // The scratch folder is the working directory, so the relative names saved.bin and copy.txt are
  // written inside it.
  RunResult run = RunProgram({kRuntime, "s.kel"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // Setting Position to -2 counts back from the end: with size 6 it lands on 4. The text a CR LF b
  // LF CR c reads back as exactly three lines, so the LF CR after b yields no empty line. The
  // stream saved in the list keeps its size 3 and its text after Load.
  EXPECT_EQ(WithoutCr(run.out),
            "type 2\n"
            "pos 4 size 6 type 3\n"
            "bytes 6\n"
            "line a\nline b\nline c\n"
            "eof 80070026\n"
            "blank 5\n"
            "text True\n"
            "persisted 3 True\n"
            "packaged packaged type 2\n"
            "write 5\n"
            "url 46\n"
            "pipe 15 over the pipe\n");
  // CopyTo resolved the backslash path against the script folder, and the bytes, CR LF included,
  // are unchanged.
  EXPECT_EQ(folder.Read("copy.txt"), "packaged\r\nfile");
}

// The JScript run writes three rows to a new file, reads them back until EOS, reports the final
// Position, catches the error from opening a missing file, and round-trips a number and a string
// through a stream with WriteVariant and ReadVariant.
TEST(StreamsScript, JscriptMembers) {
  ScratchFolder folder;
  folder.Write("j.kel", R"(#language JScript
var c = Shell.Console;
var f = new ActiveXObject("Velmar.File");
f.Create("lines.txt");
for (var i = 0; i < 3; i++) f.WriteLine("row " + i);
f.Close();
f.Open("lines.txt", 1);
var rows = [];
while (!f.EOS) rows.push(f.ReadLine());
c.WriteLine(rows.join("|") + " " + f.Position);
try { f.Open("missing.txt"); } catch (e) { c.WriteLine("missing " + (e.number >>> 0).toString(16)); }
var s = new ActiveXObject("Velmar.Stream");
s.Open();
s.WriteVariant(42);
s.WriteVariant("x");
s.Position = 0;
c.WriteLine("variants " + s.ReadVariant() + s.ReadVariant());
)");
  RunResult run = RunProgram({kRuntime, "j.kel"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // Position 21 is the file length: each "row N" is 5 characters plus a two-byte line ending, so 3
  // × 7 = 21. The script applies >>> 0 to e.number so a negative code prints as unsigned hex.
  EXPECT_EQ(WithoutCr(run.out), "row 0|row 1|row 2 21\nmissing 80070002\nvariants 42x\n");
}

// Reads from a terminal's master side until text holds token or timeoutMs
// passes.
std::string ReadUntil(int fd, const std::string& token, int timeoutMs) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The loop ends once the token appears anywhere in the gathered text, so bytes after it from the
  // same read are kept; on timeout the partial text is returned.
  while (text.find(token) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p{fd, POLLIN, 0};
    // Each poll waits at most 100 ms so the deadline is rechecked when nothing arrives; a poll
    // timeout or error just retries.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else {
      // The master side reads EIO until the program opens the other side.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return text;
}

// Port 1 is /dev/ttyS0: the program runs in a private mount namespace where
// a pseudo-terminal is bound over that device, and the test talks to it
// from the other side.
TEST(StreamsScript, SerialPortOneIsTtyS0) {
  int master = -1, slave = -1;
  char name[256];
  // Only the slave's name is needed, since the child binds that path over /dev/ttyS0; the master
  // stays open so the test can talk to the program.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  ScratchFolder folder;
  folder.Write("comm.kel", R"(Set c = Shell.Console
Set p = CreateObject("Velmar.Comm")
p.Open 1, "baud=4800 parity=N data=8 stop=2"
p.ReadTimeout = 10000
p.WriteLine "hello"
c.WriteLine "got " & p.ReadLine & " " & p.BaudRate & " " & p.StopBits & " " & p.Handle
)");
  std::string output = folder.path() + "/out.txt";
  pid_t child = ::fork();
  if (child == 0) {
    // Exit code 77 marks a host where the private namespace or bind mount cannot be made, and the
    // parent turns it into a skip. MS_PRIVATE on / keeps the bind from spreading to the host's
    // mounts.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(name, "/dev/ttyS0", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    // The child's stdout and stderr both go to out.txt in the scratch folder, which the parent
    // reads after the wait.
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (::chdir(folder.path().c_str()) != 0) ::_exit(78);
    ::execl(kRuntime.c_str(), kRuntime.c_str(), "comm.kel", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The script writes "hello" before reading, so the parent waits for its line ending before
  // answering; by then the program has opened and set up the port, so the settings read next
  // reflect its open string.
  std::string heard = ReadUntil(master, "\r\n", 10000);
  struct termios peer;
  // tcgetattr on the master reports the pseudo-terminal's settings, so the output speed and CSTOPB
  // show whether 4800 baud and two stop bits were applied.
  bool settings = ::tcgetattr(master, &peer) == 0 && ::cfgetospeed(&peer) == B4800 && (peer.c_cflag & CSTOPB);
  ::write(master, "world\r\n", 7);
  int status = -1;
  // Polls up to 200 × 50 ms, about 10 seconds; a child still running after that is killed and
  // reaped so the test cannot hang.
  for (int i = 0; i < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(master);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(heard, "hello\r\n");
  EXPECT_TRUE(settings);
  std::string out = folder.Read("out.txt");
  // Only the first 17 characters are compared because the Handle value at the end varies; "got
  // world 4800 2 " is exactly 17 characters.
  EXPECT_EQ(WithoutCr(out).substr(0, 17), "got world 4800 2 ") << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
}

}  // namespace
}  // namespace main_test
