/*
 * Reads and writes profile files by parsing the whole text into lines that keep their own text and
 * line end, so Text gives back every untouched line byte for byte. A read goes ReadWholeFile, then
 * Parse. A write checks its texts, takes the process-wide lock, follows symbolic links to the real
 * file, reads it, edits one line with Set, writes the result to a temporary file beside it with
 * the old mode, flushes it and renames it into place, then flushes the folder. The lock covers the
 * whole read-modify-write, so two threads never edit the same old text.
 */
#include "os/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include "com/win32_error.h"

namespace os {

namespace {

// Win32 error number behind the "file too large" status the header describes, turned into an
// HRESULT by HRESULT_FROM_WIN32.
constexpr uint32_t kErrorFileTooLarge = 223;

// Only spaces and tabs count: " \tkey = v " gives "key = v".
std::string_view Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// ASCII case folding only: adding 32 maps 'A'..'Z' onto 'a'..'z'; every other byte, UTF-8
// included, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Null means ::rename.
std::atomic<RenameFunction> g_rename{nullptr};

// Every write of the process goes through this lock (rule 3).
std::mutex& WriteLock() {
  // The mutex is never destroyed, so a write made while the process exits still finds it.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Release hands the descriptor out so WriteIniValue can check close's result itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

com::HRESULT ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return com::HresultFromLastErrno();
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return com::HresultFromLastErrno();
  if (S_ISDIR(info.st_mode)) return com::HresultFromErrno(EISDIR);
  // The fstat size refuses large files before reading; the running total below also catches files
  // whose reported size is smaller than what read delivers. On any failure text is left empty.
  if (static_cast<uint64_t>(info.st_size) > kMaxIniFileBytes) return com::HRESULT_FROM_WIN32(kErrorFileTooLarge);
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return com::HresultFromLastErrno();
    }
    if (got == 0) break;
    if (text->size() + static_cast<size_t>(got) > kMaxIniFileBytes) {
      text->clear();
      return com::HRESULT_FROM_WIN32(kErrorFileTooLarge);
    }
    text->append(buffer, static_cast<size_t>(got));
  }
  return com::S_OK;
}

// Retries short writes and EINTR; on false errno is the failed write's.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// The file a write replaces: a symbolic link's final target (a link to a
// file that does not exist yet names that file), else path itself.
std::string WriteTarget(const std::string& path) {
  std::string target = path;
  // Stops after 40 links, so a loop of links ends. readlink failing (not a link, or a missing
  // file) ends the walk at that name. A relative link resolves against the link's folder:
  // "/etc/app.ini" pointing to "conf/app.ini" gives "/etc/conf/app.ini".
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    ssize_t length = ::readlink(target.c_str(), link, sizeof link - 1);
    if (length < 0) break;
    std::string next(link, static_cast<size_t>(length));
    if (next.empty() || next[0] != '/') {
      size_t slash = target.find_last_of('/');
      next = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + next;
    }
    target = std::move(next);
  }
  return target;
}

// "a.ini" gives ".", "/a.ini" gives "/", "/etc/a.ini" gives "/etc".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The mode open(2) would give a new file. The mask is read from /proc:
// reading it with umask(2) would set it for a moment, and another thread
// creating a file then would get the wrong mode.
mode_t CreationMode() {
  // Used when /proc cannot be read, giving 0644. A mask of 027 gives 0640.
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

}  // namespace

IniDocument::Line IniDocument::Classify(std::string text, std::string ending) {
  Line line;
  line.text = std::move(text);
  line.ending = std::move(ending);
  std::string_view trimmed = Trim(line.text);
  // Blank and comment tests come first, so ";[x]" is a comment, not a section.
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return line;
  if (trimmed[0] == '[') {
    size_t close = trimmed.find(']');
    if (close != std::string_view::npos) {
      line.kind = Kind::Section;
      line.name = std::string(Trim(trimmed.substr(1, close - 1)));
      return line;
    }
    // A "[" line without "]" stays Other: neither a section nor a key.
    return line;
  }
  size_t equals = trimmed.find('=');
  line.kind = Kind::Key;
  // A line without "=" is a key with hasValue false: KeyNames lists it, Value never matches it.
  if (equals == std::string_view::npos) {
    line.name = std::string(trimmed);
    return line;
  }
  line.name = std::string(Trim(trimmed.substr(0, equals)));
  line.value = std::string(Trim(trimmed.substr(equals + 1)));
  line.hasValue = true;
  return line;
}

// Only LF splits lines; a CR just before it goes into the ending. "a\r\nb" gives "a" with "\r\n"
// and "b" with "". Text ending in LF adds no empty last line; empty text gives no lines.
IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  size_t start = 0;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      document.lines_.push_back(Classify(std::string(text.substr(start)), ""));
      break;
    }
    const bool crlf = newline > start && text[newline - 1] == '\r';
    const size_t end = crlf ? newline - 1 : newline;
    document.lines_.push_back(
        Classify(std::string(text.substr(start, end - start)), std::string(text.substr(end, newline + 1 - end))));
    start = newline + 1;
  }
  return document;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_)
    if (line.kind == Kind::Section) names.push_back(line.name);
  return names;
}

size_t IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section)) return i;
  return std::string::npos;
}

size_t IniDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
  return i;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  size_t header = FindSection(section);
  if (header == std::string::npos) return names;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Kind::Key) names.push_back(lines_[i].name);
  return names;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Kind::Key && lines_[i].hasValue && SameName(lines_[i].name, key)) return lines_[i].value;
  return std::nullopt;
}

// Added lines copy the first line end in the file, so a CR LF file stays CR LF; "\n" when no line
// has an end.
std::string IniDocument::NewLineEnding() const {
  for (const Line& line : lines_)
    if (!line.ending.empty()) return line.ending;
  return "\n";
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string ending = NewLineEnding();
  // A last line without its end gets one before anything follows it.
  if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = ending;
  std::string keyLine = std::string(key) + "=" + std::string(value);

  size_t header = FindSection(section);
  if (header == std::string::npos) {
    lines_.push_back(Classify("[" + std::string(section) + "]", ending));
    lines_.push_back(Classify(std::move(keyLine), ending));
    return;
  }
  // lastKey starts at the header, so in a section without keys the new key goes right after the
  // header.
  size_t end = SectionEnd(header);
  size_t lastKey = header;
  for (size_t i = header + 1; i < end; ++i) {
    Line& line = lines_[i];
    if (line.kind != Kind::Key) continue;
    // Bare keys move lastKey too, so new keys go after every key line and before any comments or
    // blank lines that close the section.
    lastKey = i;
    if (line.hasValue && SameName(line.name, key)) {
      // The key keeps the spelling it has in the file.
      std::string kept = line.name;
      // The line is rebuilt without the spaces around "=": "Key = old" becomes "Key=new", its line
      // end kept.
      line = Classify(kept + "=" + std::string(value), line.ending);
      return;
    }
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), Classify(std::move(keyLine), ending));
}

std::string IniDocument::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += line.ending;
  }
  return text;
}

com::HRESULT CheckIniWrite(std::string_view section, std::string_view key, std::string_view value) {
  auto hasBreak = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
  // Breaks are checked on the untrimmed texts, since any CR or LF would start a new line in the
  // file.
  if (hasBreak(section) || hasBreak(key) || hasBreak(value)) return com::E_INVALIDARG;
  std::string_view sectionName = Trim(section), keyName = Trim(key);
  if (sectionName.empty() || keyName.empty()) return com::E_INVALIDARG;
  // "]" is refused anywhere in the section, not only after trimming; "=" and ";" stay allowed in
  // the value, which is read as the rest of the line after the first "=".
  if (section.find(']') != std::string_view::npos) return com::E_INVALIDARG;
  if (key.find('=') != std::string_view::npos) return com::E_INVALIDARG;
  // A key read back as a section header or a comment would be another line.
  if (keyName[0] == '[' || keyName[0] == ';' || keyName[0] == '#') return com::E_INVALIDARG;
  return com::S_OK;
}

com::HRESULT ReadIniFile(const std::string& path, IniDocument* document) {
  std::string text;
  com::HRESULT hr = ReadWholeFile(path, &text);
  *document = IniDocument::Parse(text);
  return hr;
}

com::HRESULT WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                           std::string_view value) {
  com::HRESULT hr = CheckIniWrite(section, key, value);
  if (com::FAILED(hr)) return hr;
  std::lock_guard<std::mutex> guard(WriteLock());

  const std::string target = WriteTarget(path);
  std::string text;
  mode_t mode = CreationMode();
  struct stat info;
  // An existing file keeps its permission bits; a missing one gets the mode open would give. Any
  // stat failure other than ENOENT stops the write before anything is created.
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return com::HresultFromErrno(EISDIR);
    mode = info.st_mode & 07777;
    hr = ReadWholeFile(target, &text);
    if (com::FAILED(hr)) return hr;
  } else if (errno != ENOENT) {
    return com::HresultFromLastErrno();
  }
  IniDocument document = IniDocument::Parse(text);
  document.Set(section, key, value);
  const std::string updated = document.Text();

  // Beside the target, so the rename stays on one file system. mkstemp creates the file with mode
  // 0600; fchmod then gives it the chosen mode.
  std::string temporary = target + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) return com::HresultFromLastErrno();
  // errno is passed in as the argument, taken before unlink can change it.
  auto fail = [&](int err) {
    ::unlink(temporary.c_str());
    return com::HresultFromErrno(err);
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!WriteAll(fd.get(), updated) || ::fsync(fd.get()) != 0) return fail(errno);
  // close is checked because a file system may report a write error only there; Release keeps the
  // destructor from closing the descriptor a second time.
  if (::close(fd.Release()) != 0) return fail(errno);
  RenameFunction rename = g_rename.load();
  // On failure the temporary is removed and the target is untouched.
  if ((rename ? rename : &::rename)(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename is durable once the folder's entry is.
  FileDescriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed folder open or fsync is ignored; the rename has already happened.
  if (folder.get() >= 0) ::fsync(folder.get());
  return com::S_OK;
}

void TEST_SetIniRename(RenameFunction rename) { g_rename.store(rename); }

}  // namespace os
