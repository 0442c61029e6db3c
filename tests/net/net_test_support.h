// What the network tests share: free loopback ports, peer processes stopped
// by their id, certificates made by openssl at run time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace net_test {

inline const std::string kPython = "/usr/bin/python3";

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreePort();

// True once something accepts connections on 127.0.0.1:port (waits at most timeoutMs).
bool WaitForPort(int port, int timeoutMs = 10000);

// A child process with its standard output captured to a file; stopped
// (SIGTERM, then SIGKILL) by its id when the object goes.
class Peer {
 public:
  Peer(const std::vector<std::string>& argv, const std::string& cwd);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // Waits for the end at most timeoutMs; the exit status or -1.
  int Wait(int timeoutMs = 10000);
  void Stop();
  std::string Output() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string outputPath_;
};

// A folder removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// Makes, in folder: ca.pem/ca.key (a certificate authority), server.pem/
// server.key (signed by it, for 127.0.0.1 and localhost), wrong.pem/wrong.key
// (signed by it, for another name), self.pem/self.key (self-signed, for
// 127.0.0.1). False when openssl failed.
bool MakeCertificates(const std::string& folder);

// Runs a command to its end (at most timeoutSeconds); its exit status.
int RunCommand(const std::vector<std::string>& argv, const std::string& cwd, int timeoutSeconds = 60);

}  // namespace net_test
