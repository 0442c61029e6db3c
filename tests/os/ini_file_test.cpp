#include "os/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace os {
namespace {

namespace fs = std::filesystem;

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "|") + name;
  return text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class IniFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmar-ini-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    TEST_SetIniRename(nullptr);
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

struct ReadCase {
  const char* text;
  const char* sections;       // SectionNames joined by "|"
  const char* keysOfS;        // KeyNames("s")
  const char* valueOfSK;      // Value("s", "k"), or "<none>"
};

TEST(IniDocument, ReadsTheLineFormat) {
  const ReadCase cases[] = {
      {"", "", "", "<none>"},
      {"[s]\nk=v\n", "s", "k", "v"},
      {"[s]\r\nk=v\r\n", "s", "k", "v"},                                  // CR LF
      {"  [ S ]  \n  K  =  v w  \n", "S", "K", "v w"},                   // spaces and case
      {"k=top\n[s]\nx=1\n", "s", "x", "<none>"},                         // before any section: none
      {"[s]\n; k=comment\n# k=too\n\nk=\n", "s", "k", ""},               // comments; empty value
      {"[s]\nk=a=b\nlone\n", "s", "k|lone", "a=b"},                      // a line without "="
      {"[s]\nk=1\n[t]\nk=2\n[S]\nk=3\n", "s|t|S", "k", "1"},            // the first section counts
      {"[s]\nk=1\nK=2\n", "s", "k|K", "1"},                              // the first key counts
      {"[broken\nk=1\n[s]\nk=2", "s", "k", "2"},                         // unclosed header; no last LF
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    IniDocument document = IniDocument::Parse(c.text);
    EXPECT_EQ(Join(document.SectionNames()), c.sections);
    EXPECT_EQ(Join(document.KeyNames("s")), c.keysOfS);
    EXPECT_EQ(document.Value("S", "k").value_or("<none>"), c.valueOfSK);
  }
}

TEST(IniDocument, SetChangesOneLineAndKeepsTheRest) {
  struct SetCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  const SetCase cases[] = {
      {"", "s", "k", "v", "[s]\nk=v\n"},
      {"; top\n[s]\nK = old ; kept\n\n[t]\n", "S", "k", "new", "; top\n[s]\nK=new\n\n[t]\n"},
      {"[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "c", "3", "[s]\r\na=1\r\nc=3\r\n\r\n[t]\r\nb=2\r\n"},
      {"[s]\na=1", "t", "k", "", "[s]\na=1\n[t]\nk=\n"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.before);
    IniDocument document = IniDocument::Parse(c.before);
    document.Set(c.section, c.key, c.value);
    EXPECT_EQ(document.Text(), c.after);
  }
}

TEST(IniDocument, LongValuesAndListsComeWhole) {
  IniDocument document;
  const std::string value(40000, 'v');
  document.Set("s", "k", value);
  for (int i = 0; i < 5000; ++i) document.Set("s", "key" + std::to_string(i), "x");
  IniDocument reread = IniDocument::Parse(document.Text());
  EXPECT_EQ(reread.Value("s", "k"), value);
  EXPECT_EQ(reread.KeyNames("s").size(), 5001u);
}

TEST(IniDocument, RefusesTextThatWouldAddLines) {
  EXPECT_EQ(CheckIniWrite("s", "k", "v"), com::S_OK);
  EXPECT_EQ(CheckIniWrite("s", "k", "a=b ] [c]"), com::S_OK);
  for (auto [section, key, value] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"s\n[x]", "k", "v"}, {"s", "k\r", "v"}, {"s", "k", "v\nx=1"}, {"s]x", "k", "v"}, {"s", "k=1", "v"},
           {"", "k", "v"}, {"s", " ", "v"}, {"s", "[x]", "v"}, {"s", ";k", "v"}}) {
    SCOPED_TRACE(std::string(section) + "/" + key + "/" + value);
    EXPECT_EQ(CheckIniWrite(section, key, value), com::E_INVALIDARG);
  }
}

TEST_F(IniFolder, WriteCreatesReplacesAndRefusesWithoutTouchingTheFile) {
  const fs::path file = folder_ / "app.ini";
  ASSERT_EQ(WriteIniValue(file, "s", "k", "v"), com::S_OK);
  ASSERT_EQ(WriteIniValue(file, "s", "k", "w"), com::S_OK);
  EXPECT_EQ(ReadText(file), "[s]\nk=w\n");
  EXPECT_EQ(WriteIniValue(file, "s", "k", "x\n[evil]"), com::E_INVALIDARG);
  EXPECT_EQ(ReadText(file), "[s]\nk=w\n");

  IniDocument document;
  EXPECT_EQ(ReadIniFile(file, &document), com::S_OK);
  EXPECT_EQ(document.Value("s", "k"), "w");
  EXPECT_NE(ReadIniFile(folder_ / "missing.ini", &document), com::S_OK);
  EXPECT_TRUE(document.SectionNames().empty());
  // Nothing but the file is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(IniFolder, NewFileTakesTheProcessMask) {
  mode_t previous = umask(027);
  EXPECT_EQ(WriteIniValue(folder_ / "new.ini", "s", "k", "v"), com::S_OK);
  umask(previous);
  EXPECT_EQ(fs::status(folder_ / "new.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFolder, WriteKeepsModeAndWritesThroughASymlink) {
  const fs::path target = folder_ / "real.ini";
  const fs::path link = folder_ / "link.ini";
  WriteText(target, "[s]\na=1\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink("real.ini", link);
  ASSERT_EQ(WriteIniValue(link, "s", "b", "2"), com::S_OK);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(target), "[s]\na=1\nb=2\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFolder, WriteThatCannotBeDoneReportsTheSystemError) {
  fs::create_directory(folder_ / "folder.ini");
  EXPECT_TRUE(com::FAILED(WriteIniValue(folder_ / "folder.ini", "s", "k", "v")));
  EXPECT_TRUE(com::FAILED(WriteIniValue(folder_ / "no" / "such.ini", "s", "k", "v")));
  if (geteuid() != 0) {  // root writes anywhere
    fs::create_directory(folder_ / "locked");
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(com::FAILED(WriteIniValue(folder_ / "locked" / "a.ini", "s", "k", "v")));
  }
}

TEST_F(IniFolder, FailedRenameLeavesTheOldFileWhole) {
  const fs::path file = folder_ / "app.ini";
  WriteText(file, "; keep me\n[s]\nk=old\n");
  TEST_SetIniRename([](const char*, const char*) {
    errno = EIO;
    return -1;
  });
  EXPECT_TRUE(com::FAILED(WriteIniValue(file, "s", "k", "new")));
  TEST_SetIniRename(nullptr);
  EXPECT_EQ(ReadText(file), "; keep me\n[s]\nk=old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(IniFolder, TwoThreadsWritingDifferentKeysLoseNothing) {
  const fs::path file = folder_ / "app.ini";
  constexpr int kWrites = 100;
  auto writer = [&](std::string prefix) {
    for (int i = 0; i < kWrites; ++i)
      ASSERT_EQ(WriteIniValue(file, "s", prefix + std::to_string(i), std::to_string(i)), com::S_OK);
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  IniDocument document;
  ASSERT_EQ(ReadIniFile(file, &document), com::S_OK);
  EXPECT_EQ(document.KeyNames("s").size(), 2u * kWrites);
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(document.Value("s", "a" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(document.Value("s", "b" + std::to_string(i)), std::to_string(i));
  }
}

TEST_F(IniFolder, OversizedFileIsNotRead) {
  const fs::path file = folder_ / "big.ini";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[s]\nk=v\n";
    out.seekp(static_cast<std::streamoff>(kMaxIniFileBytes) + 1);
    out << 'x';
  }
  IniDocument document;
  EXPECT_TRUE(com::FAILED(ReadIniFile(file, &document)));
  EXPECT_TRUE(document.SectionNames().empty());
  EXPECT_TRUE(com::FAILED(WriteIniValue(file, "s", "k", "w")));
}

}  // namespace
}  // namespace os
