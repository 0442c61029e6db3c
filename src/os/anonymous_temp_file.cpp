#include "os/anonymous_temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace os {

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  struct stat info;
  if (tmpdir && *tmpdir && ::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode)) return tmpdir;
  return "/tmp";
}

int OpenAnonymousTempFile(const std::string& folder) {
  std::string where = folder.empty() ? TemporaryFolder() : folder;
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only a file system without O_TMPFILE falls back to a named file; any
  // other failure (no such folder, no permission) is the caller's answer.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  std::string pattern = where + (where.ends_with('/') ? "~XXXXXX" : "/~XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return -1;
  ::unlink(name.data());
  return fd;
}

}  // namespace os
