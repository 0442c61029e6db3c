// Change notification for a folder and everything below it (inotify).
//
// The watch covers names, sizes, attributes and last-write times of every
// entry in the subtree as it was when the watch began. Once a change has
// been seen the answer stays "changed" and the watch is dropped, so new
// folders never need watches of their own.
//
// When the subtree cannot be watched whole (the system's watch or instance
// limits, or more than kMaxFolders folders) the watch answers "changed"
// from the start: a caller may do needless work, but never misses a change.
//
// Not thread-safe: the owner guards it.
#pragma once

#include <cstddef>
#include <string>

namespace os {

class TreeWatch {
 public:
  static constexpr size_t kMaxFolders = 4096;

  explicit TreeWatch(const std::string& folder);
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  // Whether anything changed since the watch began; never waits.
  bool Changed();

 private:
  void Stop();

  int fd_ = -1;
  bool changed_ = false;
};

}  // namespace os
