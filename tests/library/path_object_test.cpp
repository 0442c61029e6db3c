#include "library/path_object.h"

#include <gtest/gtest.h>

namespace library {
namespace {

TEST(PathObject, CombinesByTheRule) {
  struct {
    const char* base;  // combined onto a "\" root first
    const char* text;
    const char* expected;
    size_t root;
  } const cases[] = {
      {"", "a\\b", "\\a\\b", 1},
      {"", "  a/./b//c", "\\a\\b\\c", 1},
      {"", "a\\..\\..\\..\\b", "\\b", 1},           // ".." never leaves the root
      {"", "a\\b\\..", "\\a\\", 1},
      {"x", "\\y", "\\x\\y", 1},                    // one backslash: relative here
      {"x", "/etc/passwd", "/etc/passwd", 1},       // "/": an absolute disk path
      {"x", "/a/../../b/", "/b/", 1},
      {"x", "C:\\win\\..\\..", "C:\\", 3},          // a drive
      {"x", "\\\\server\\share\\..\\..", "\\\\server\\", 9},
      {"x", "http://host/a/../b", "http://host/b", 12},
      {"x", "velmar:a\\b", "velmar:a/b", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PathObject path = PathObject::Root('\\');
    path.Combine(c.base);
    path.Combine(c.text);
    EXPECT_EQ(path.text(), c.expected);
    EXPECT_EQ(path.rootLength(), c.root);
  }
}

TEST(PathObject, DropsATrailingSeparatorButNotTheRoot) {
  PathObject path = PathObject::Root('/');
  path.Combine("a/");
  path.DropTrailingSeparator();
  EXPECT_EQ(path.text(), "/a");
  PathObject root = PathObject::Root('/');
  root.DropTrailingSeparator();
  EXPECT_EQ(root.text(), "/");
}

}  // namespace
}  // namespace library
