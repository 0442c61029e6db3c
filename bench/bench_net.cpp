// The TCP server against a Python asyncio server doing the same one-line
// echo over 32 kept-alive loopback connections, and the SMTP client against
// Python's smtplib sending to the same aiosmtpd server.
//
// The TCP server runs in this process with a C++ worker (the server's
// machinery: listener, reader, queue, workers); the baseline runs in its own
// process. Both are driven by the same client threads here. Counters:
// requests per second and the 99th percentile of the round trip.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "com/codepage.h"
#include "core/script_raise.h"
#include "net/job_handler.h"
#include "net/kel_tcp_server.h"
#include "spawn.h"

namespace {

// As in the program: a client that leaves during a TLS write must not end the run.
const bool kSigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

constexpr int kConnections = 32;
constexpr auto kRunTime = std::chrono::seconds(3);

int FreePort() {
  int handle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
  close(handle);
  return ntohs(address.sin_port);
}

int ConnectTo(int port) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      int on = 1;
      setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return handle;
    }
    close(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

struct Load {
  double requestsPerSecond = 0;
  double p99Microseconds = 0;
  bool ok = false;
};

// kConnections clients, each sending one line and waiting for its answer.
Load Drive(int port) {
  std::vector<std::vector<double>> latencies(kConnections);
  std::atomic<bool> failed{false};
  auto deadline = std::chrono::steady_clock::now() + kRunTime;
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      int handle = ConnectTo(port);
      if (handle < 0) {
        failed = true;
        return;
      }
      const std::string line = "hello " + std::to_string(c) + "\r\n";
      const size_t answer = line.size() + 5;
      char buffer[256];
      while (std::chrono::steady_clock::now() < deadline) {
        auto sent = std::chrono::steady_clock::now();
        if (send(handle, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
          failed = true;
          break;
        }
        size_t got = 0;
        while (got < answer) {
          ssize_t n = recv(handle, buffer + got, sizeof buffer - got, 0);
          if (n <= 0) {
            failed = true;
            break;
          }
          got += static_cast<size_t>(n);
        }
        if (failed) break;
        std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - sent;
        latencies[c].push_back(spent.count());
      }
      close(handle);
    });
  }
  for (auto& t : clients) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  Load load;
  if (failed || all.empty()) return load;
  std::sort(all.begin(), all.end());
  load.requestsPerSecond = static_cast<double>(all.size()) / std::chrono::duration<double>(kRunTime).count();
  load.p99Microseconds = all[all.size() * 99 / 100];
  load.ok = true;
  return load;
}

class EchoHandler : public net::JobHandler {
 public:
  int32_t Run(const com::VARIANT& job, com::IDispatch*) override {
    com::ComPtr<net::CKelSocket> socket = net::CKelSocket::FromDispatch(job.pdispVal);
    try {
      std::string text = com::Utf16ToUtf8(socket->ReadLine());
      socket->WriteText("echo:" + text + "\r\n");
    } catch (const core::ScriptRaise&) {
      return 0;
    }
    return 1;
  }
  void Interrupt() override {}
};

void Report(benchmark::State& state, const Load& load) {
  if (!load.ok) {
    state.SkipWithError("the load run failed");
    return;
  }
  state.counters["req_per_s"] = load.requestsPerSecond;
  state.counters["p99_us"] = load.p99Microseconds;
}

void BM_EchoTcpServer(benchmark::State& state) {
  net::SetJobHandlerLoader([](const std::string&) {
    net::JobHandlerLoad load;
    load.handler = std::make_unique<EchoHandler>();
    return load;
  });
  auto server = com::ComPtr<net::CKelTcpServer>::Attach(new net::CKelTcpServer);
  int port = FreePort();
  server->PutMaxWorkers(static_cast<int32_t>(state.range(0)));
  if (server->Create("127.0.0.1", port, "echo") != 0) {
    state.SkipWithError("Create failed");
    return;
  }
  server->Start();
  Load load;
  for (auto _ : state) load = Drive(port);
  Report(state, load);
  server->Close();
  net::SetJobHandlerLoader(nullptr);
}
BENCHMARK(BM_EchoTcpServer)->Arg(2)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EchoPythonAsyncio(benchmark::State& state) {
  int port = FreePort();
  pid_t pid = fork();
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    execl(bench::PythonProgram().c_str(), "python3", VELMAR_SOURCE_DIR "/bench/bench_net_echo_asyncio.py",
          std::to_string(port).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Load load;
  for (auto _ : state) load = Drive(port);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  Report(state, load);
}
BENCHMARK(BM_EchoPythonAsyncio)->Iterations(1)->Unit(benchmark::kSecond);

// Memory for idle connections: 10,000 clients (in another process), each
// after one request, kept open and silent. The figure is the growth of the
// server's resident memory per connection, and its thread count.
constexpr int kIdleConnections = 10000;

long ResidentKiB(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

int Threads(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return -1;
  char line[256];
  int threads = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  std::fclose(status);
  return threads;
}

// Runs the idle clients against port and returns when they are all open
// (pipe read of "ready"); their process id, or -1.
pid_t StartIdleClients(int port) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ready[1], 1);
    close(ready[0]);
    execl(bench::PythonProgram().c_str(), "python3", VELMAR_SOURCE_DIR "/bench/bench_net_idle_clients.py",
          std::to_string(port).c_str(), std::to_string(kIdleConnections).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char text[16] = {};
  ssize_t got = read(ready[0], text, sizeof text - 1);
  close(ready[0]);
  if (got <= 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void IdleRun(benchmark::State& state, pid_t server, int port) {
  long before = ResidentKiB(server);
  pid_t clients = -1;
  for (auto _ : state) clients = StartIdleClients(port);
  if (clients < 0) return state.SkipWithError("the clients could not connect");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long after = ResidentKiB(server);
  state.counters["bytes_per_conn"] = static_cast<double>(after - before) * 1024 / kIdleConnections;
  state.counters["rss_growth_MiB"] = static_cast<double>(after - before) / 1024;
  state.counters["threads"] = Threads(server);
  kill(clients, SIGTERM);
  waitpid(clients, nullptr, 0);
}

void BM_IdleTcpServer(benchmark::State& state) {
  net::SetJobHandlerLoader([](const std::string&) {
    net::JobHandlerLoad load;
    load.handler = std::make_unique<EchoHandler>();
    return load;
  });
  auto server = com::ComPtr<net::CKelTcpServer>::Attach(new net::CKelTcpServer);
  int port = FreePort();
  if (server->Create("127.0.0.1", port, "echo") != 0) return state.SkipWithError("Create failed");
  server->Start();
  IdleRun(state, getpid(), port);
  server->Close();
  net::SetJobHandlerLoader(nullptr);
}
BENCHMARK(BM_IdleTcpServer)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdlePythonAsyncio(benchmark::State& state) {
  int port = FreePort();
  pid_t pid = fork();
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    execl(bench::PythonProgram().c_str(), "python3", VELMAR_SOURCE_DIR "/bench/bench_net_echo_asyncio.py",
          std::to_string(port).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int probe = ConnectTo(port);
  if (probe >= 0) close(probe);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  IdleRun(state, pid, port);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_IdlePythonAsyncio)->Iterations(1)->Unit(benchmark::kSecond);

// TLS handshakes per second (openssl s_time, new session each time, for
// four seconds) against the TCP server with TLS enabled and against openssl
// s_server, with the same self-signed P-256 certificate.
struct Credentials {
  char folder[32] = "/tmp/velmar-bench-XXXXXX";
  std::string key, certificate;
  bool made = false;
  Credentials() {
    if (!mkdtemp(folder)) return;
    key = std::string(folder) + "/key.pem";
    certificate = std::string(folder) + "/cert.pem";
    made = bench::RunOnce({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-nodes", "-keyout", key, "-out", certificate, "-subj", "/CN=127.0.0.1", "-days", "1"});
  }
  ~Credentials() {
    unlink(key.c_str());
    unlink(certificate.c_str());
    rmdir(folder);
  }
};

// Handshakes per second reported by s_time against port; -1 on failure.
double HandshakesPerSecond(int port) {
  std::string command = "openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time 4 2>/dev/null";
  FILE* run = popen(command.c_str(), "r");
  if (!run) return -1;
  char line[512];
  double rate = -1;
  while (std::fgets(line, sizeof line, run)) {
    long count;
    double seconds;
    if (std::sscanf(line, "%ld connections in %lf real seconds", &count, &seconds) == 2 && seconds > 0)
      rate = static_cast<double>(count) / seconds;
  }
  pclose(run);
  return rate;
}

void BM_TlsHandshakesTcpServer(benchmark::State& state) {
  Credentials credentials;
  if (!credentials.made) return state.SkipWithError("openssl could not make a certificate");
  net::SetJobHandlerLoader([](const std::string&) {
    net::JobHandlerLoad load;
    load.handler = std::make_unique<EchoHandler>();
    return load;
  });
  auto server = com::ComPtr<net::CKelTcpServer>::Attach(new net::CKelTcpServer);
  int port = FreePort();
  if (server->EnableSSL(credentials.key, credentials.certificate) != 0 ||
      server->Create("127.0.0.1", port, "echo") != 0)
    return state.SkipWithError("the server could not start");
  server->Start();
  double rate = -1;
  for (auto _ : state) rate = HandshakesPerSecond(port);
  server->Close();
  net::SetJobHandlerLoader(nullptr);
  if (rate < 0) return state.SkipWithError("s_time failed");
  state.counters["handshakes_per_s"] = rate;
}
BENCHMARK(BM_TlsHandshakesTcpServer)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TlsHandshakesOpensslServer(benchmark::State& state) {
  Credentials credentials;
  if (!credentials.made) return state.SkipWithError("openssl could not make a certificate");
  int port = FreePort();
  pid_t pid = fork();
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execlp("openssl", "openssl", "s_server", "-accept", std::to_string(port).c_str(), "-cert",
           credentials.certificate.c_str(), "-key", credentials.key.c_str(), "-quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  int probe = ConnectTo(port);
  if (probe >= 0) close(probe);
  double rate = -1;
  for (auto _ : state) rate = HandshakesPerSecond(port);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (rate < 0) return state.SkipWithError("s_time failed");
  state.counters["handshakes_per_s"] = rate;
}
BENCHMARK(BM_TlsHandshakesOpensslServer)->Iterations(1)->Unit(benchmark::kSecond);

// The mail figure: COUNT messages over one connection to aiosmtpd (a sink
// that stores nothing), from a script run by the built program and from
// Python's smtplib; each side is a whole process.
constexpr int kMessages = 1000;

pid_t StartSink(int port) {
  pid_t pid = fork();
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(bench::PythonProgram().c_str(), "python3", "-m", "aiosmtpd", "-n", "-c", "aiosmtpd.handlers.Sink", "-l",
          ("127.0.0.1:" + std::to_string(port)).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int handle = ConnectTo(port);
  if (handle >= 0) close(handle);
  return pid;
}

void MailRun(benchmark::State& state, const std::vector<std::string>& argv, int port) {
  pid_t sink = StartSink(port);
  double ms = -1;
  for (auto _ : state) {
    ms = bench::BestProcessMilliseconds(argv, 1);
    state.SetIterationTime(ms / 1000);
  }
  kill(sink, SIGTERM);
  waitpid(sink, nullptr, 0);
  if (ms < 0) state.SkipWithError("the run failed (is python3-aiosmtpd installed?)");
  else state.counters["msgs_per_s"] = kMessages / (ms / 1000);
}

void BM_SmtpScript(benchmark::State& state) {
  int port = FreePort();
  char folder[] = "/tmp/velmar-bench-XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no scratch folder");
  std::string script = std::string(folder) + "/mail.kel";
  FILE* out = std::fopen(script.c_str(), "wb");
  std::fprintf(out,
               "Set m = CreateObject(\"Velmar.Smtp\")\r\n"
               "If m.Connect(\"127.0.0.1\", %d) <> 0 Then Shell.Halt 1\r\n"
               "m.Hello \"bench.test\"\r\n"
               "body = \"Subject: bench\" & vbCrLf & vbCrLf\r\n"
               "For i = 1 To 20: body = body & \"A line of the message body.\" & vbCrLf: Next\r\n"
               "For i = 1 To %d\r\n"
               "  If m.sendMail(\"a@bench.test\", \"b@bench.test\", body) <> 0 Then Shell.Halt 1\r\n"
               "Next\r\n"
               "m.Close\r\n",
               port, kMessages);
  std::fclose(out);
  MailRun(state, {VELMAR_BUILD_DIR "/velmar2", script}, port);
  unlink(script.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SmtpScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SmtpPythonSmtplib(benchmark::State& state) {
  int port = FreePort();
  MailRun(state,
          {bench::PythonProgram(), VELMAR_SOURCE_DIR "/bench/bench_net_smtp.py", std::to_string(port),
           std::to_string(kMessages)},
          port);
}
BENCHMARK(BM_SmtpPythonSmtplib)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
