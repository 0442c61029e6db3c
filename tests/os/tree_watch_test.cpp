// The subtree change watch: changes at any depth are seen, a quiet tree is
// not "changed", and a tree too large to watch whole answers "changed" so
// that no change can be missed.
#include "os/tree_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace os {
namespace {

namespace fs = std::filesystem;

class TreeWatchTest : public testing::Test {
 protected:
  TreeWatchTest() : root_(fs::temp_directory_path() / ("velmar-watch-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "b");
  }
  ~TreeWatchTest() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(TreeWatchTest, SeesChangesOfEveryKindAtAnyDepth) {
  struct {
    const char* what;
    void (*change)(const fs::path& root);
  } const cases[] = {
      {"new file deep down", [](const fs::path& r) { std::ofstream(r / "a" / "b" / "new") << "x"; }},
      {"removed folder", [](const fs::path& r) { fs::remove(r / "a" / "b"); }},
      {"renamed folder", [](const fs::path& r) { fs::rename(r / "a", r / "c"); }},
      {"attributes", [](const fs::path& r) { fs::permissions(r / "a" / "b", fs::perms::owner_all); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "b");
    TreeWatch watch(root_.string());
    EXPECT_FALSE(watch.Changed());
    c.change(root_);
    EXPECT_TRUE(watch.Changed());
    EXPECT_TRUE(watch.Changed());
  }
}

TEST_F(TreeWatchTest, ATreeTooLargeToWatchAnswersChanged) {
  for (size_t i = 0; i <= TreeWatch::kMaxFolders; ++i) fs::create_directory(root_ / ("d" + std::to_string(i)));
  TreeWatch watch(root_.string());
  EXPECT_TRUE(watch.Changed());
}

}  // namespace
}  // namespace os
