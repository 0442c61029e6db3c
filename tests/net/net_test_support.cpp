/*
 * Helpers for the network tests: they start peer programs with fork and exec, capture their output
 * to temporary files, wait on them with deadlines, find free loopback ports and wait until one
 * accepts, manage temporary folders, and build a set of test certificates with the openssl tool.
 * Spawn and WaitPid underlie both Peer and RunCommand. A WaitPid result of -1 means timeout or a
 * failed waitpid, and both callers then fall back to SIGKILL.
 */
#include "net_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace net_test {

namespace {

// As in the program: a peer that goes away while TLS writes must not end
// the process (OpenSSL writes with write(), which raises SIGPIPE).
const bool kSigpipeIgnored = [] {
  // Runs during static initialisation, so SIGPIPE is ignored before any test starts.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The parent returns at once with the child's pid, or -1 if fork failed. In the child, stdin reads
// /dev/null and stdout and stderr share output, or /dev/null when output is empty; exit 126 means
// chdir failed and 127 means exec failed. execvp searches PATH, so a bare "openssl" is found.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& output) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, 0);
  int out = output.empty() ? open("/dev/null", O_WRONLY) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Polls every 10 ms and returns the exit code, 128 plus the signal number for a child ended by a
// signal (SIGKILL, 9, gives 137), or -1 on timeout or waitpid error.
int WaitPid(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// Binding port 0 lets the kernel choose a free port, read back with getsockname; the socket is
// closed before the number is returned.
int FreePort() {
  int handle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
  close(handle);
  return ntohs(address.sin_port);
}

// Each attempt uses a new socket, and attempts repeat every 20 ms until a connect succeeds or the
// deadline passes.
bool WaitForPort(int port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    bool up = connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(handle);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Peer::Peer(const std::vector<std::string>& argv, const std::string& cwd) {
  // mkstemp creates the file and fills in the name; the child later reopens it with O_TRUNC for
  // its output.
  char name[] = "/tmp/velmar-peer-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  outputPath_ = name;
  pid_ = Spawn(argv, cwd, outputPath_);
}

Peer::~Peer() {
  Stop();
  unlink(outputPath_.c_str());
}

// pid_ is cleared only once the child is reaped, so after a timed-out Wait, Stop can still end the
// child.
int Peer::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = WaitPid(pid_, timeoutMs);
  if (status != -1) pid_ = -1;
  return status;
}

// Sends SIGTERM and allows 3 seconds, then SIGKILL with another 3; pid_ is cleared either way.
void Peer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (WaitPid(pid_, 3000) == -1) {
    kill(pid_, SIGKILL);
    WaitPid(pid_, 3000);
  }
  pid_ = -1;
}

std::string Peer::Output() const {
  std::ifstream in(outputPath_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TempFolder::TempFolder() {
  char name[] = "/tmp/velmar-net-XXXXXX";
  // mkdtemp replaces the XXXXXX in name, which path_ copies.
  path_ = mkdtemp(name);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Overwrites any existing file and returns its full path; subfolders in name are not created.
std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::string path = path_ + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The timeout is converted to milliseconds; on timeout the child is killed and reaped, and -1 is
// still returned.
int RunCommand(const std::vector<std::string>& argv, const std::string& cwd, int timeoutSeconds) {
  pid_t pid = Spawn(argv, cwd, "");
  int status = WaitPid(pid, timeoutSeconds * 1000);
  if (status == -1) {
    kill(pid, SIGKILL);
    WaitPid(pid, 3000);
  }
  return status;
}

bool MakeCertificates(const std::string& folder) {
  auto run = [&](const std::vector<std::string>& argv) { return RunCommand(argv, folder) == 0; };
  auto key = [&](const std::string& name) {
    return run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name});
  };
  auto signedBy = [&](const std::string& name, const std::string& subjectAlt) {
    std::ofstream(folder + "/" + name + ".ext") << "subjectAltName=" << subjectAlt << "\n";
    return key(name + ".key") &&
           run({"openssl", "req", "-new", "-key", name + ".key", "-subj", "/CN=" + name, "-out", name + ".csr"}) &&
           run({"openssl", "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem"});
  };
  return key("ca.key") &&
         run({"openssl", "req", "-x509", "-new", "-key", "ca.key", "-subj", "/CN=Velmar Test CA", "-days", "2",
              "-out", "ca.pem"}) &&
         signedBy("server", "IP:127.0.0.1,DNS:localhost") && signedBy("wrong", "DNS:elsewhere.invalid") &&
         key("self.key") &&
         run({"openssl", "req", "-x509", "-new", "-key", "self.key", "-subj", "/CN=127.0.0.1", "-addext",
              "subjectAltName=IP:127.0.0.1", "-days", "2", "-out", "self.pem"});
}

}  // namespace net_test
