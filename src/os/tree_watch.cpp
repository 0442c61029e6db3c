#include "os/tree_watch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace os {
namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsFolderEntry(const std::string& folder, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::lstat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TreeWatch::TreeWatch(const std::string& folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    changed_ = true;
    return;
  }
  std::vector<std::string> pending{folder};
  size_t watched = 0;
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    if (::inotify_add_watch(fd_, current.c_str(), kEvents) < 0) {
      // A folder this process may not read cannot change what it sees;
      // running out of watches means changes could go unseen.
      if (errno == EACCES || errno == ENOENT) continue;
      changed_ = true;
      break;
    }
    if (++watched > kMaxFolders) {
      changed_ = true;
      break;
    }
    std::unique_ptr<DIR, DirCloser> dir(::opendir(current.c_str()));
    if (!dir) continue;
    while (dirent* entry = ::readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (IsFolderEntry(current, entry)) pending.push_back(current == "/" ? "/" + std::string(name) : current + "/" + std::string(name));
    }
  }
  if (changed_) Stop();
}

TreeWatch::~TreeWatch() { Stop(); }

void TreeWatch::Stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TreeWatch::Changed() {
  if (changed_) return true;
  alignas(inotify_event) char buffer[4096];
  ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got > 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    changed_ = true;
    Stop();
  }
  return changed_;
}

}  // namespace os
