// The file, URL, pipe and serial-port streams against real files, a local
// HTTP server, threads and a pseudo-terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/comm_stream.h"
#include "library/url_download.h"
#include "library_test_util.h"
#include "package/file_space.h"

namespace library {
namespace {

using namespace library_test;

// Win32 codes in HRESULT form, the form in which a failed member reports them, so they compare
// directly with what Failure returns.
constexpr HRESULT kEof = com::HRESULT_FROM_WIN32(com::ERROR_HANDLE_EOF);
constexpr HRESULT kFileNotFound = com::HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
constexpr HRESULT kPathNotFound = com::HRESULT_FROM_WIN32(com::ERROR_PATH_NOT_FOUND);

// Gives one status for a call, whichever way it failed: when dispatch reports DISP_E_EXCEPTION,
// the real code is in the exception's scode, otherwise it is the call's own HRESULT.
HRESULT Failure(com::IDispatch* object, std::u16string_view name, std::vector<Variant> args = {},
                uint16_t flags = kMethod) {
  CallResult r;
  Call(object, name, flags, std::move(args), &r);
  return r.hr == com::DISP_E_EXCEPTION ? r.info.scode : r.hr;
}

// A failed read does not stop the test: the HRESULT comes back inside an error Variant, so the
// caller's check on a field such as iVal or lVal simply fails.
Variant Get(com::IDispatch* object, std::u16string_view name) {
  CallResult r;
  Call(object, name, com::DISPATCH_PROPERTYGET, {}, &r);
  return r.hr == com::S_OK ? r.value : Variant::Error(r.hr);
}

std::string Utf8(const Variant& v) { return com::Utf16ToUtf8(Text(v)); }
std::u16string U(const std::string& s) { return com::Utf8ToUtf16(s); }
// Copies a byte-array Variant into a std::string byte for byte, so NULs and non-text bytes
// survive.
std::string AsText(const Variant& v) {
  std::vector<uint8_t> b = BytesOfArray(v);
  return std::string(b.begin(), b.end());
}

// A fresh directory under /tmp for one test, which the destructor removes together with everything
// in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable local array and
    // not a string literal.
    char pattern[] = "/tmp/velmar-streamio-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, std::string_view bytes) const {
    // Missing parent directories are made first, so nested names such as "Sub/Data.TXT" can be
    // written.
    std::filesystem::create_directories(std::filesystem::path(path_ + "/" + name).parent_path());
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// The process's file space over a scratch folder, for application paths.
class AppFolder {
 public:
  // The member folder is built before this body runs, so its path already exists when it becomes
  // the application folder. The destructor installs nullptr so later tests get no file space.
  AppFolder() {
    pkg::FileSpaceOptions options;
    options.executablePath = "/bin/true";
    // The application folder is given with a trailing slash.
    options.applicationFolder = folder.path() + "/";
    std::unique_ptr<pkg::FileSpace> space;
    EXPECT_EQ(pkg::FileSpace::Create(options, &space), com::S_OK);
    pkg::SetProcessFileSpace(std::move(space));
  }
  ~AppFolder() { pkg::SetProcessFileSpace(nullptr); }
  ScratchFolder folder;
};

// ---- Files ---------------------------------------------------------------------

TEST(FileStream, ModesAndErrors) {
  ScratchFolder folder;
  std::string name = folder.path() + "/a.txt";
  ComPtr<com::IDispatch> f = Create(u"Velmar.File");
  Do(f.get(), u"Create", {Str(U(name))});
  // A disk file reports Type 1. An open file has a positive Handle, and Close puts it back to 0.
  EXPECT_EQ(Get(f.get(), u"Type").iVal, 1);
  EXPECT_GT(Get(f.get(), u"Handle").lVal, 0);
  Do(f.get(), u"WriteLine", {Str(u"hello")});
  Do(f.get(), u"Close");
  EXPECT_EQ(Get(f.get(), u"Handle").lVal, 0);
  // WriteLine ends the line with CR LF, so the five letters become seven bytes, the Size checked
  // below.
  EXPECT_EQ(folder.Read("a.txt"), "hello\r\n");

  // With no mode the file opens for reading only, so a write is refused with E_ACCESSDENIED.
  Do(f.get(), u"Open", {Str(U(name))});
  EXPECT_EQ(Utf8(Do(f.get(), u"ReadLine")), "hello");
  EXPECT_EQ(Failure(f.get(), u"WriteText", {Str(u"x")}), com::E_ACCESSDENIED);
  // Members of the parent interface are found through the file interface.
  EXPECT_EQ(Get(f.get(), u"Size").dblVal, 7);
  // Only checks for a real modification time: the date must be later than day 40000 of the date
  // scale.
  EXPECT_GT(Get(f.get(), u"lastModify").date, 40000);

  Do(f.get(), u"Open", {Str(U(name)), Variant::I2(2 | 8)});  // write, append
  Do(f.get(), u"WriteText", {Str(u"more")});
  EXPECT_EQ(Failure(f.get(), u"ReadLine"), com::E_ACCESSDENIED);
  Do(f.get(), u"Close");
  // Append mode starts writing at the old end, and WriteText adds no line end.
  EXPECT_EQ(folder.Read("a.txt"), "hello\r\nmore");

  // Mode 3 reads and writes from offset 0. The "J" overwrites the "h", and ReadLine then goes on
  // from offset 1, which gives "ello".
  Do(f.get(), u"Open", {Str(U(name)), Variant::I2(3)});
  Do(f.get(), u"WriteText", {Str(u"J")});
  EXPECT_EQ(Utf8(Do(f.get(), u"ReadLine")), "ello");
  Do(f.get(), u"Close");

  // Each row is a path, an Open mode and the status it must give. Mode 17 adds the create bit to
  // read, but a missing parent still gives PATH_NOT_FOUND. Opening the folder itself is refused,
  // and a drive-letter path is never found.
  struct Case {
    std::string path;
    int16_t mode;
    HRESULT expected;
  } cases[] = {
      {folder.path() + "/missing.txt", 1, kFileNotFound},
      {folder.path() + "/no/such/x.txt", 17, kPathNotFound},
      {folder.path(), 1, com::E_ACCESSDENIED},
      {"C:\\data\\x.txt", 1, kPathNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Failure(f.get(), u"Open", {Str(U(c.path)), Variant::I2(c.mode)}), c.expected) << c.path;
  // With its second argument false, Create refuses a file that already exists.
  EXPECT_EQ(Failure(f.get(), u"Create", {Str(U(name)), Variant::Bool(false)}),
            com::HRESULT_FROM_WIN32(com::ERROR_FILE_EXISTS));
  // The bit 16, together with write, makes a file that did not exist before.
  Do(f.get(), u"Open", {Str(U(folder.path() + "/new.txt")), Variant::I2(2 | 16)});
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/new.txt"));
  // A lookup that misses with the exact case finds the file in another.
  folder.Write("Sub/Data.TXT", "cased");
  // The case differs in both the directory part and the file part.
  Do(f.get(), u"Open", {Str(U(folder.path() + "/sub/data.txt"))});
  EXPECT_EQ(Utf8(Do(f.get(), u"ReadText")), "cased");
}

TEST(FileStream, ApplicationPathsStayInTheFolderAndAreReadOnly) {
  AppFolder app;
  app.folder.Write("data/x.txt", "packaged");
  app.folder.Write("rel.txt", "relative");
  ComPtr<com::IDispatch> f = Create(u"Velmar.File");
  // Five spellings of the same packaged file: rooted with backslashes, rooted with ".." segments
  // that cannot climb above the folder, the velmar: scheme in either case, and relative.
  for (std::u16string path : {u"\\data\\x.txt", u"\\..\\..\\data\\x.txt", u"velmar:/data/x.txt", u"VELMAR:/data/x.txt",
                              u"data/x.txt"}) {
    Do(f.get(), u"Open", {Str(path)});
    EXPECT_EQ(Utf8(Do(f.get(), u"ReadText")), "packaged") << com::Utf16ToUtf8(path);
  }
  // A rooted or velmar: path can only be read: opening it for write (2) or read-write (3), or
  // creating through it, gives E_INVALIDARG.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(u"velmar:/data/x.txt"), Variant::I2(2)}), com::E_INVALIDARG);
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(u"\\data\\x.txt"), Variant::I2(3)}), com::E_INVALIDARG);
  EXPECT_EQ(Failure(f.get(), u"Create", {Str(u"\\data\\y.txt")}), com::E_INVALIDARG);
  // The ".." segments stop at the application folder, so this looks for etc/passwd inside it and
  // finds nothing.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(u"\\..\\..\\etc\\passwd")}), kFileNotFound);
  // A relative path is taken from the application folder, and may be written.
  Do(f.get(), u"Create", {Str(u"made.txt")});
  Do(f.get(), u"WriteText", {Str(u"m")});
  Do(f.get(), u"Close");
  // The relative name lands in the folder root.
  EXPECT_EQ(app.folder.Read("made.txt"), "m");
  // StreamFromValue goes through the file stream: a list loads from a path.
  ComPtr<com::IDispatch> list = Create(u"Velmar.List");
  Do(list.get(), u"Add", {Str(u"v")});
  Do(list.get(), u"Save", {Str(u"list.bin")});
  ComPtr<com::IDispatch> back = Create(u"Velmar.List");
  // Save took a relative name and Load takes the rooted form of the same file, which is allowed
  // because it only reads.
  Do(back.get(), u"Load", {Str(u"\\list.bin")});
  EXPECT_EQ(Get(back.get(), u"Count").lVal, 1);
}

// ---- URLs ------------------------------------------------------------------------

int FreePort() {
  // The address is zeroed, so the port is zero and the kernel picks a free loopback port.
  // getsockname reports which one, and the socket is closed so the server can bind it.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return ntohs(a.sin_port);
}

// Opens a new socket on each call and closes it again. The result is true only if a connect to
// loopback on that port succeeds, which is used both to wait for the server and to check it is
// running.
bool CanConnect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A small Python HTTP server on 127.0.0.1: the files of a folder, plus
// redirects to a file: URL and to a local file and a 500 with a body; with a
// certificate it speaks TLS. Requests are logged to a file; the process is
// stopped by its id.
constexpr char kServerScript[] = R"(
import functools, http.server, ssl, sys
port, root, cert = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        moves = {"/to-file": "file:///etc/passwd", "/to-hello": "/hello.txt"}
        if self.path in moves:
            self.send_response(302)
            self.send_header("Location", moves[self.path])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/error500":
            body = b"the error page"
            self.send_response(500)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=root))
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert)
    server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)";

// Runs kServerScript in a child process for the lifetime of the object. The constructor waits
// until the port accepts connections, and the destructor ends and reaps the child.
class LocalHttpServer {
 public:
  // port_ is declared before log_, so it is already set when the log name is built from it. The
  // log lies beside the served root, not inside it.
  explicit LocalHttpServer(const std::string& root, const std::string& certificate = "")
      : port_(FreePort()), log_(root + "/../server" + std::to_string(port_) + ".log") {
    pid_ = ::fork();
    if (pid_ == 0) {
      // In the child, stderr is sent to the log file. http.server writes its request lines there,
      // which is what Log searches.
      FILE* log = std::fopen(log_.c_str(), "w");
      if (log) ::dup2(fileno(log), 2);
      std::string port = std::to_string(port_);
      ::execlp("python3", "python3", "-c", kServerScript, port.c_str(), root.c_str(), certificate.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Polls at most 100 times every 50 ms, about five seconds. The constructor returns even if the
    // server never answers, so tests check CanConnect themselves.
    for (int i = 0; i < 100 && !CanConnect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~LocalHttpServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  std::string Url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Reads the whole log again on each call, so a test can compare a snapshot taken before some
  // calls with the log taken after them.
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  int port_;
  std::string log_;
  pid_t pid_ = -1;
};

TEST(UrlStream, DownloadsOnlyWhenAskedAndFailsOnErrors) {
  // The test is skipped, not failed, where python3 is absent.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  ::setenv("no_proxy", "127.0.0.1", 1);
  ScratchFolder folder;
  // The two lines are 9 bytes each, "line one" plus LF, which is the Size of 18 checked below.
  folder.Write("site/hello.txt", "line one\nline two\n");
  folder.Write("site/sub/index.html", "<p>in sub</p>");
  LocalHttpServer server(folder.path() + "/site");
  ASSERT_TRUE(CanConnect(server.port()));

  ComPtr<com::IDispatch> f = Create(u"Velmar.File");
  Do(f.get(), u"Open", {Str(U(server.Url("/hello.txt")))});
  // A URL opens as Type 3.
  EXPECT_EQ(Get(f.get(), u"Type").iVal, 3);
  EXPECT_EQ(Utf8(Do(f.get(), u"ReadLine")), "line one");
  EXPECT_EQ(Get(f.get(), u"Size").dblVal, 18);
  // "/sub" redirects to "/sub/".
  Do(f.get(), u"Open", {Str(U(server.Url("/sub")))});
  EXPECT_EQ(Utf8(Do(f.get(), u"ReadText")), "<p>in sub</p>");

  // Redirects are followed within http and https only.
  Do(f.get(), u"Open", {Str(U(server.Url("/to-hello")))});
  EXPECT_EQ(Utf8(Do(f.get(), u"ReadLine")), "line one");
  // The redirect target is a file: URL, which is refused just like opening one directly.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(U(server.Url("/to-file")))}), com::E_ACCESSDENIED);
  // An error status fails the open rather than giving the error page.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(U(server.Url("/error500")))}), INET_E_DOWNLOAD_FAILURE);
  // A 404 from the server is reported as file-not-found.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(U(server.Url("/missing.txt")))}), kFileNotFound);
  // A failed open leaves the object at Type 2, the value a stream reports before any Open.
  EXPECT_EQ(Get(f.get(), u"Type").iVal, 2);
  // URLs can only be read, so mode 3 (read and write) is refused.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(U(server.Url("/hello.txt"))), Variant::I2(3)}), com::E_INVALIDARG);
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(u"file:///etc/passwd")}), com::E_ACCESSDENIED);
  // A second free port has no listener, so the connect is refused.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(U("http://127.0.0.1:" + std::to_string(FreePort()) + "/x"))}),
            com::HRESULT_FROM_WIN32(com::ERROR_CONNECTION_REFUSED));

  // A URL given as a value is refused and reaches no server.
  ComPtr<com::IDispatch> list = Create(u"Velmar.List");
  // The "?load" and "/save" markers would show up in the log if either call reached the server.
  std::string before = server.Log();
  EXPECT_EQ(Failure(list.get(), u"Load", {Str(U(server.Url("/hello.txt?load")))}), com::E_ACCESSDENIED);
  EXPECT_EQ(Failure(list.get(), u"Save", {Str(U(server.Url("/save")))}), com::E_ACCESSDENIED);
  ComPtr<com::IDispatch> s = Create(u"Velmar.Stream");
  Do(s.get(), u"Open");
  // A URL given as a value to CopyFrom is refused too, even for a scheme the server does not
  // speak.
  EXPECT_EQ(Failure(s.get(), u"CopyFrom", {Str(u"ftp://127.0.0.1/x")}), com::E_ACCESSDENIED);
  EXPECT_EQ(server.Log().find("load"), std::string::npos);
  EXPECT_EQ(server.Log().find("/save"), std::string::npos);
}

TEST(UrlStream, TlsPeersAreVerified) {
  if (std::system("command -v python3 >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 or openssl missing";
  ::setenv("no_proxy", "127.0.0.1", 1);
  ScratchFolder folder;
  folder.Write("site/hello.txt", "secret");
  std::string pem = folder.path() + "/server.pem";
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + pem +
                     ".key -out " + pem + " >/dev/null 2>&1 && cat " + pem + ".key >> " + pem;
  ASSERT_EQ(std::system(make.c_str()), 0);
  LocalHttpServer server(folder.path() + "/site", pem);
  ASSERT_TRUE(CanConnect(server.port()));
  // A certificate nobody vouches for ends the download before any request.
  ComPtr<com::IDispatch> f = Create(u"Velmar.File");
  // The certificate is not trusted, so the open fails.
  EXPECT_EQ(Failure(f.get(), u"Open", {Str(U(server.Url("/hello.txt", "https")))}), INET_E_DOWNLOAD_FAILURE);
  // No request line reached the log, so the handshake failed before any GET was sent.
  EXPECT_EQ(server.Log().find("GET"), std::string::npos);
}

// ---- Pipes -------------------------------------------------------------------------

TEST(PipeLine, PairAcrossThreads) {
  ComPtr<com::IDispatch> a = Create(u"Velmar.PipeLine");
  // Before Open there is no pipe, so members report E_HANDLE, and a buffer size of 0 is refused.
  EXPECT_EQ(Failure(a.get(), u"dataAvailable", {}, com::DISPATCH_PROPERTYGET), com::E_HANDLE);
  EXPECT_EQ(Failure(a.get(), u"Open", {Variant::I4(0)}), com::E_INVALIDARG);
  // Open returns the other end of the pair as a dispatch object. Whatever is written on a is read
  // on b, and the reverse.
  Variant other = Do(a.get(), u"Open", {Variant::I4(10)});  // one chunk: writers must wait for readers
  ASSERT_EQ(other.vt, com::VT_DISPATCH);
  ComPtr<com::IDispatch> b(other.pdispVal);

  Do(a.get(), u"WriteLine", {Str(u"hi")});
  // "hi" plus CR LF is 4 bytes. ReadLine takes the line end as well, which leaves 0.
  EXPECT_EQ(Get(b.get(), u"dataAvailable").lVal, 4);
  EXPECT_EQ(Utf8(Do(b.get(), u"ReadLine")), "hi");
  EXPECT_EQ(Get(b.get(), u"dataAvailable").lVal, 0);

  // 200 lines through a one-chunk buffer, written on another thread.
  std::thread writer([&] {
    // Each line is "line N" plus 50 dots plus CR LF, more than the 10-byte buffer holds, so each
    // write has to wait for the reader.
    for (int i = 0; i < 200; ++i) Do(a.get(), u"WriteLine", {Str(U("line " + std::to_string(i) + std::string(50, '.')))});
  });
  bool same = true;
  // The results are gathered into one flag so that a mismatch does not flood the output with 200
  // failures.
  for (int i = 0; i < 200; ++i) same &= Utf8(Do(b.get(), u"ReadLine")) == "line " + std::to_string(i) + std::string(50, '.');
  writer.join();
  EXPECT_TRUE(same);

  // The other direction while a reader waits; the waiting thread's stream
  // answers other threads with ERROR_BUSY.
  std::string got;
  std::thread reader([&] { got = Utf8(Do(a.get(), u"ReadLine")); });
  // Gives the reader thread time to block on a before the main thread uses the same stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Failure(a.get(), u"EOS", {}, com::DISPATCH_PROPERTYGET), com::HRESULT_FROM_WIN32(com::ERROR_BUSY));
  // Writing on b wakes the reader that is blocked on a.
  Do(b.get(), u"WriteLine", {Str(u"back")});
  reader.join();
  EXPECT_EQ(got, "back");
}

TEST(PipeLine, ReleasedEndEndsReadsAndBreaksWrites) {
  ComPtr<com::IDispatch> a = Create(u"Velmar.PipeLine");
  Variant other = Do(a.get(), u"Open", {Variant::I4(4096)});
  ComPtr<com::IDispatch> b(other.pdispVal);
  // Clearing the Variant drops its reference, so b is the last holder and b.reset() really
  // releases that end.
  other.Clear();
  Do(b.get(), u"WriteText", {Str(u"left over")});
  // A reader blocked on a, then b goes away: it gets what is there, then the end.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    b.reset();
  });
  // The nine characters written before the release are still delivered after it.
  EXPECT_EQ(Utf8(Do(a.get(), u"ReadText", {Variant::I4(9)})), "left over");
  EXPECT_EQ(Failure(a.get(), u"ReadLine"), kEof);  // waits for the release, not for ever
  releaser.join();
  // Once b is gone, a write on a fails with BROKEN_PIPE, and EOS is true.
  EXPECT_EQ(Failure(a.get(), u"WriteText", {Str(u"x")}), com::HRESULT_FROM_WIN32(com::ERROR_BROKEN_PIPE));
  EXPECT_TRUE(Get(a.get(), u"EOS").boolVal);

  // Closing an end is the same as releasing it; a writer blocked on a full
  // buffer is woken.
  Variant third = Do(a.get(), u"Open", {Variant::I4(1)});
  ComPtr<com::IDispatch> c(third.pdispVal);
  third.Clear();
  HRESULT blocked = com::S_OK;
  // 5000 bytes cannot fit in a 1-byte buffer, so this write blocks until c is closed.
  std::thread writer([&] { blocked = Failure(a.get(), u"Write", {ByteArrayValue(std::vector<uint8_t>(5000, 1))}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Do(c.get(), u"Close");
  writer.join();
  EXPECT_EQ(blocked, com::HRESULT_FROM_WIN32(com::ERROR_BROKEN_PIPE));
  // A closed end answers like an unopened one, with E_HANDLE.
  EXPECT_EQ(Failure(c.get(), u"dataAvailable", {}, com::DISPATCH_PROPERTYGET), com::E_HANDLE);
}

// ---- Serial ports --------------------------------------------------------------------

TEST(CommStream, SettingsReachThePeerOfAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  RegisterLibraryClasses();
  auto comm = com::ComPtr<CommStream>::Attach(new CommStream);
  com::IDispatch* d = comm.get();
  // Before OpenDevice, settings can be neither read nor set (E_HANDLE).
  EXPECT_EQ(Failure(d, u"Config", {Str(u"9600,n,8,1")}), com::E_HANDLE);
  EXPECT_EQ(Failure(d, u"BaudRate", {}, com::DISPATCH_PROPERTYGET), com::E_HANDLE);
  // Even parity, 7 data bits, 2 stop bits and XON/XOFF, which read back below as Parity 2,
  // DataBits 7, StopBits 2 and Handshaking 1.
  Variant mode = Str(u"baud=19200 parity=E data=7 stop=2 xon=on");
  ASSERT_EQ(comm->OpenDevice(name, &mode), com::S_OK);
  struct termios peer;
  ASSERT_EQ(::tcgetattr(master, &peer), 0);
  EXPECT_EQ(::cfgetospeed(&peer), static_cast<speed_t>(B19200));
  // A pseudo-terminal keeps 8 bits without parity whatever it is told, so
  // those two are read back from the object; the rest from the peer.
  EXPECT_TRUE(peer.c_cflag & CSTOPB);
  EXPECT_TRUE(peer.c_iflag & IXON);
  EXPECT_EQ(Get(d, u"Parity").iVal, 2);
  EXPECT_EQ(Get(d, u"DataBits").iVal, 7);
  EXPECT_EQ(Get(d, u"StopBits").iVal, 2);
  EXPECT_EQ(Get(d, u"Handshaking").iVal, 1);

  Do(d, u"Config", {Str(u"96,o,8,1")});
  CallResult r;
  // The statuses go unchecked here; each effect is checked in the peer's settings that follow.
  Call(d, u"BaudRate", kPut, {Variant::I2(2400)}, &r);
  Call(d, u"StopBits", kPut, {Variant::I2(0)}, &r);
  Call(d, u"Handshaking", kPut, {Variant::I2(2)}, &r);
  ASSERT_EQ(::tcgetattr(master, &peer), 0);
  EXPECT_EQ(::cfgetospeed(&peer), static_cast<speed_t>(B2400));
  // StopBits 0 clears CSTOPB. Handshaking 2 sets CRTSCTS and also drops the IXON that xon=on had
  // set.
  EXPECT_TRUE(!(peer.c_cflag & CSTOPB) && (peer.c_cflag & CRTSCTS));
  // The "o" from Config reads back as Parity 1. The 96 baud it gave was overridden by the BaudRate
  // of 2400.
  EXPECT_EQ(Get(d, u"Parity").iVal, 1);
  EXPECT_FALSE(peer.c_iflag & IXON);
  EXPECT_EQ(Get(d, u"BaudRate").iVal, 2400);
  // Each of these values is out of its property's range.
  EXPECT_EQ(Failure(d, u"Parity", {Variant::I2(5)}, kPut), com::E_INVALIDARG);
  EXPECT_EQ(Failure(d, u"StopBits", {Variant::I2(3)}, kPut), com::E_INVALIDARG);
  EXPECT_EQ(Failure(d, u"Handshaking", {Variant::I2(4)}, kPut), com::E_INVALIDARG);
  EXPECT_EQ(Failure(d, u"Config"), com::E_NOTIMPL);
  EXPECT_EQ(Failure(d, u"Config", {Str(u"baud=fast")}), com::E_INVALIDARG);

  // Bytes both ways; a line is read as soon as it has arrived.
  Do(d, u"WriteText", {Str(u"ping")});
  char buffer[16] = {};
  ASSERT_EQ(::read(master, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  ASSERT_EQ(::write(master, "pong\r\n", 6), 6);
  // ReadLine returns "pong" when the CR LF arrives, without waiting for more bytes.
  EXPECT_EQ(Utf8(Do(d, u"ReadLine")), "pong");
  ASSERT_EQ(::write(master, "ab", 2), 2);
  // A total read time-out gives what came in time.
  Call(d, u"ReadTimeout", kPut, {Variant::I4(200)}, &r);
  auto started = std::chrono::steady_clock::now();
  // Only two of the ten bytes asked for arrive, so Read returns them when the 200 ms total timeout
  // ends. The 150 ms lower bound leaves room for timer slack.
  EXPECT_EQ(AsText(Do(d, u"Read", {Variant::I4(10)})), "ab");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_EQ(Get(d, u"ReadTimeout").lVal, 200);

  // The port is for one user at a time.
  auto second = com::ComPtr<CommStream>::Attach(new CommStream);
  // While the first object holds the device, a second open is refused. After Close it succeeds,
  // even with a null mode.
  EXPECT_EQ(second->OpenDevice(name, nullptr), com::E_ACCESSDENIED);
  Do(d, u"Close");
  EXPECT_EQ(second->OpenDevice(name, nullptr), com::S_OK);
  ::close(master);
}

}  // namespace
}  // namespace library
