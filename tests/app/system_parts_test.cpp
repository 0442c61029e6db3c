// The System object's parts that need no script: folders, class ids,
// configuration names, fingerprints, terminal answers, named locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/kel_system.h"
#include "app/terminal_choice.h"
#include "app/virtual_folders.h"
#include "core/script_raise.h"
#include "com/guid.h"
#include "library/variant_struct.h"

namespace core {
namespace {

TEST(VirtualFolders, TranslatesOnlyPathsBelowAFolderByWholeSegments) {
  VirtualFolders folders("/srv/app/");
  ASSERT_EQ(folders.Add("data", "/mnt/files"), com::S_OK);
  ASSERT_EQ(folders.Add("\\data\\deep\\", "store"), com::S_OK);
  struct {
    const char* path;
    const char* expected;  // nullptr: no translation
  } const cases[] = {
      {"\\data\\a.txt", "/mnt/files/a.txt"},
      {"\\DATA\\sub\\b.txt", "/mnt/files/sub/b.txt"},
      {"\\data\\sub\\", "/mnt/files/sub/"},
      {"\\data\\deep\\x", "/srv/app/store/x"},  // the deepest folder wins
      {"\\data", nullptr},                      // the folder itself is not mapped
      {"\\data\\", nullptr},
      {"\\database\\a.txt", nullptr},           // whole segments only
      {"\\other\\data\\a.txt", nullptr},
      {"\\a.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<std::string> got = folders.Translate(c.path);
    if (c.expected)
      EXPECT_EQ(got.value_or("<none>"), c.expected);
    else
      EXPECT_FALSE(got.has_value()) << *got;
  }
  EXPECT_EQ(folders.Remove("DATA"), com::S_OK);
  EXPECT_FALSE(folders.Translate("\\data\\a.txt").has_value());
  EXPECT_EQ(folders.Remove("never-added"), com::S_OK);
}

TEST(VirtualFolders, NamesAndDiskPathsAreNormalised) {
  EXPECT_EQ(VirtualFolders::FolderName("data").value_or(""), "\\data");
  EXPECT_EQ(VirtualFolders::FolderName("/a/./b/../c/").value_or(""), "\\a\\c");
  EXPECT_FALSE(VirtualFolders::FolderName("").has_value());
  EXPECT_FALSE(VirtualFolders::FolderName("\\").has_value());
  EXPECT_FALSE(VirtualFolders::FolderName(std::string(300, 'x')).has_value());

  const std::string app = "/srv/app/";
  EXPECT_EQ(VirtualFolders::DiskFolder("/mnt/x", app), "/mnt/x/");
  EXPECT_EQ(VirtualFolders::DiskFolder("/mnt/x/", app), "/mnt/x/");
  EXPECT_EQ(VirtualFolders::DiskFolder("files", app), "/srv/app/files/");
  EXPECT_EQ(VirtualFolders::DiskFolder("\\files\\sub", app), "/srv/app/files/sub/");
  EXPECT_EQ(VirtualFolders::DiskFolder("../up/./x/..", app), "/srv/up/");
  EXPECT_EQ(VirtualFolders::DiskFolder("/../..", app), "/");
  // A long path still ends in "/": a file name appended after it can never
  // name a sibling of the folder.
  std::string longPath = "/" + std::string(300, 'l');
  EXPECT_EQ(VirtualFolders::DiskFolder(longPath, app), longPath + "/");

  VirtualFolders folders(app);
  EXPECT_EQ(folders.Add("", "/x"), com::E_INVALIDARG);
  ASSERT_EQ(folders.Add("Data", "/one"), com::S_OK);
  ASSERT_EQ(folders.Add("DATA", "/two"), com::S_OK);  // the same folder, replaced
  EXPECT_EQ(folders.dictionary()->size(), 1u);
  EXPECT_EQ(folders.Translate("\\data\\f").value_or(""), "/two/f");
}

TEST(SystemObject, StructureClassIdIsTheMd5OfTheFieldNames) {
  // MD5 of "x\0\0\0y\0\0\0" (UTF-16LE names with their zero), computed apart.
  std::vector<std::u16string> names = library::StructureFieldNames(u" Y, x ,,");
  ASSERT_EQ(names, (std::vector<std::u16string>{u"x", u"y"}));
  EXPECT_EQ(com::FormatGuid(StructureClassId(names)), "{94659465-D512-F1D8-DD01-0C6847FCC77E}");
  EXPECT_EQ(StructureClassId(library::StructureFieldNames(u"x,y")), StructureClassId(names));
  EXPECT_FALSE(StructureClassId(library::StructureFieldNames(u"x,z")) == StructureClassId(names));
}

TEST(SystemObject, ConfigFileTakesOnlyTheFileNamesLastDot) {
  EXPECT_EQ(ConfigFileFor("/opt/v1.2/app"), "/opt/v1.2/app.ini");
  EXPECT_EQ(ConfigFileFor("/opt/v1.2/app.bin"), "/opt/v1.2/app.ini");
  EXPECT_EQ(ConfigFileFor("/srv/main.tar.kel"), "/srv/main.tar.ini");
  EXPECT_EQ(ConfigFileFor("/srv/.hidden"), "/srv/.ini");
}

TEST(SystemObject, FingerprintTextGroupsTheDigest) {
  pkg::Md5Digest digest;
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(FingerprintText(digest), "0011223344-5566-7788-99AA-BBCCDDEEFF");
}

TEST(TerminalChoice, AnswersNameAButtonByNameOrUniqueFirstLetter) {
  struct {
    int32_t style;
    const char* answer;
    int32_t button;
  } const cases[] = {
      {4, "yes", 6}, {4, " N ", 7}, {4, "y\r", 6}, {4, "maybe", 0}, {4, "", 0},
      {3, "cancel", 2}, {2, "i", 5}, {2, "RETRY", 4}, {1, "o", 1},
      {6, "c", 0},  // Cancel and Continue share the letter
      {6, "continue", 11}, {6, "try again", 10}, {6, "t", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(MatchButton(c.style, c.answer), c.button);
  }
}

TEST(TerminalChoice, AsksAgainUntilAnAnswerAndGivesZeroAtTheEnd) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "what\nn\n", 7), 7);
  EXPECT_EQ(AskForButton(4, "Go on?", in[0], out[1]), 7);
  close(in[1]);
  EXPECT_EQ(AskForButton(4, "Again?", in[0], out[1]), 0);
  close(out[1]);
  char shown[256] = {};
  ssize_t got = read(out[0], shown, sizeof shown - 1);
  ASSERT_GT(got, 0);
  EXPECT_NE(std::string(shown).find("Go on?\n[Yes/No] "), std::string::npos);
  close(in[0]);
  close(out[0]);
}

TEST(SystemObject, NamedLocksOnTwoThreads) {
  auto system = com::ComPtr<CKelSystem>::Attach(new CKelSystem(SystemPaths{"/srv/app/main.kel", "/srv/app/"}));
  com::Variant name = com::Variant::Str(u"Shared");
  system->Lock(name);
  system->Lock(com::Variant::Str(u"SHARED"));
  std::atomic<int> tried{-1};
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    tried = system->TryLock(com::Variant::Str(u"shared")) ? 1 : 0;
    system->Lock(name);
    acquired = true;
    system->Unlock(name);
  });
  while (tried < 0) std::this_thread::yield();
  EXPECT_EQ(tried, 0);  // TryLock is false while another thread holds the name
  system->Unlock(name);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);  // still held once
  CKelSystem::ReleaseThreadState();  // the end of this thread's script
  other.join();
  EXPECT_TRUE(acquired);
  // Arrays and unknown objects are no names.
  com::Variant array;
  array.vt = com::VT_ARRAY | com::VT_VARIANT;
  array.parray = nullptr;
  EXPECT_THROW(system->Lock(array), ScriptRaise);
  array.vt = com::VT_EMPTY;
}

}  // namespace
}  // namespace core
