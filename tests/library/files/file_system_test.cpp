// The file-system object through IDispatch on a scratch folder that stands
// for the application folder: path mapping and the string members as
// tables, letter-case fallback, attributes and the read-only delete, the
// Win32 errors of each operation, moves that never replace (and delayed
// ones done by the next start), listings, change notification, a sparse
// 5 GiB file and temporary names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../library_test_util.h"
#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/files/delayed_moves.h"
#include "library/files/file_system.h"
#include "library/files/script_path.h"
#include "library/simple_dictionary.h"

namespace library {
namespace {

namespace fs = std::filesystem;
using library_test::CallResult;
using library_test::Str;
using library_test::Text;
using com::Variant;

com::HRESULT Win32(uint32_t error) { return com::HRESULT_FROM_WIN32(error); }

class FileSystemTest : public testing::Test {
 protected:
  FileSystemTest() {
    root_ = fs::temp_directory_path() / ("velmar-fs-" + std::to_string(getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "app");
    app_ = (root_ / "app").string();
    movesFile_ = app_ + "/main.rename";
    object_ = com::ComPtr<FileSystem>::Attach(new FileSystem(app_, movesFile_));
  }
  ~FileSystemTest() override {
    // Read-only entries must not stop the clean-up.
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  com::IDispatch* object() { return static_cast<com::IDispatch*>(object_.get()); }

  Variant Call(std::u16string_view name, std::vector<Variant> args) {
    CallResult r;
    library_test::Call(object(), name, library_test::kMethod, std::move(args), &r);
    if (r.hr == com::DISP_E_EXCEPTION && r.info.scode) return Variant::Error(r.info.scode);
    return r.hr == com::S_OK ? r.value : Variant::Error(r.hr);
  }
  com::HRESULT Status(std::u16string_view name, std::vector<Variant> args) {
    Variant result = Call(name, std::move(args));
    return result.vt == com::VT_ERROR ? result.scode : com::S_OK;
  }
  std::string Utf8(std::u16string_view name, std::vector<Variant> args) { return com::Utf16ToUtf8(Text(Call(name, std::move(args)))); }
  Variant Get(const Variant& object, std::u16string_view name) {
    CallResult r;
    library_test::Call(object.pdispVal, name, com::DISPATCH_PROPERTYGET, {}, &r);
    return r.value;
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((fs::path(app_) / relative).parent_path());
    std::ofstream(fs::path(app_) / relative, std::ios::binary) << text;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(fs::path(app_) / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& relative) { return fs::exists(fs::symlink_status(fs::path(app_) / relative)); }

  fs::path root_;
  std::string app_;
  std::string movesFile_;
  com::ComPtr<FileSystem> object_;
};

TEST_F(FileSystemTest, MapPathTakesScriptPathsFromTheApplicationFolder) {
  const std::string parent = root_.string();
  struct {
    const char16_t* path;
    std::string expected;
  } const cases[] = {
      {u"data\\x.txt", app_ + "/data/x.txt"},
      {u"\\data\\x.txt", app_ + "/data/x.txt"},
      {u"data/sub/../x.txt", app_ + "/data/x.txt"},
      {u"..\\x.txt", parent + "/x.txt"},  // relative paths keep their meaning
      {u"\\..\\..\\etc\\passwd", app_ + "/etc/passwd"},  // an application path never leaves
      {u"\\..", app_},
      {u"velmar:/a\\..\\..\\b", app_ + "/b"},
      {u"\\/etc", app_ + "/etc"},
      {u"\\C:\\x", app_ + "/C:/x"},
      {u"/etc/passwd", "/etc/passwd"},
      {u"D:\\y", "D:\\y"},
      {u"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {u"", app_},
      {u"\\", app_},
      {u"data\\", app_ + "/data"},
      {u"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(u"MapPath", {Str(c.path)}), c.expected) << com::Utf16ToUtf8(c.path);
  ScriptPaths withSlash(app_ + "/");
  EXPECT_EQ(withSlash.Map("x"), app_ + "/x");
}

TEST_F(FileSystemTest, StringMembersNeverLookAtTheDisk) {
  struct {
    const char16_t* member;
    const char16_t* path;
    const char16_t* name;  // BuildPath only
    const char16_t* expected;
  } const cases[] = {
      {u"BuildPath", u"C:\\a", u"..\\b", u"C:\\b"},
      {u"BuildPath", u"C:\\", u"", u"C:\\"},
      {u"BuildPath", u"/home/x", u"y/../z", u"/home/x/z"},
      {u"BuildPath", u"a", u"b", u"a\\b"},
      {u"BuildPath", u"\\a", u"..\\..\\b", u"\\b"},
      {u"BuildPath", u"data/", u"", u"data"},
      {u"GetExtensionName", u"a.b.c", nullptr, u"c"},
      {u"GetExtensionName", u"C:\\my.dir\\file", nullptr, u""},
      {u"GetBaseName", u"C:\\my.dir\\file", nullptr, u"file"},
      {u"GetBaseName", u"a.b.c", nullptr, u"a.b"},
      {u"GetFileName", u"C:\\a\\b.txt", nullptr, u"b.txt"},
      {u"GetFileName", u"C:b.txt", nullptr, u"b.txt"},
      {u"GetFileName", u"/x/dir/", nullptr, u"dir"},
      {u"GetParentFolderName", u"C:\\a\\b", nullptr, u"C:\\a"},
      {u"GetParentFolderName", u"C:\\a", nullptr, u"C:\\"},
      {u"GetParentFolderName", u"/x", nullptr, u"/"},
      {u"GetParentFolderName", u"a/b/", nullptr, u"a"},
      {u"GetParentFolderName", u"a", nullptr, u""},
  };
  for (const auto& c : cases) {
    std::vector<Variant> args{Str(c.path)};
    if (c.name) args.push_back(Str(c.name));
    EXPECT_EQ(Text(Call(c.member, args)), c.expected) << com::Utf16ToUtf8(c.member) << " " << com::Utf16ToUtf8(c.path);
  }
}

TEST_F(FileSystemTest, LookupsThatMissTryLetterCaseAndGiveStoredNames) {
  Write("Data/Sub/File.TXT", "hello");
  Variant file = Call(u"GetFile", {Str(u"\\DATA\\sub\\file.txt")});
  ASSERT_EQ(file.vt, com::VT_DISPATCH);
  EXPECT_EQ(Text(Get(file, u"Path")), u"\\DATA\\sub\\file.txt");
  EXPECT_EQ(com::Utf16ToUtf8(Text(Get(file, u"AbsolutePath"))), app_ + "/Data/Sub/File.TXT");
  EXPECT_EQ(Text(Get(file, u"Name")), u"File.TXT");
  EXPECT_EQ(Get(file, u"Size").dblVal, 5.0);
  EXPECT_EQ(Get(file, u"Attributes").iVal, 0x20);
  EXPECT_EQ(Text(Get(file, u"Type")), u"TXT File");
  EXPECT_EQ(Text(Get(file, u"ContentType")), u"text/plain");
  EXPECT_EQ(Utf8(u"GetFullPathName", {Str(u"data/SUB")}), app_ + "/Data/Sub");
  EXPECT_TRUE(Call(u"FileExists", {Str(u"data")}).boolVal);   // a folder counts
  EXPECT_TRUE(Call(u"IsFolder", {Str(u"DATA")}).boolVal);
  EXPECT_FALSE(Call(u"IsFolder", {Str(u"data\\sub\\file.txt")}).boolVal);
  // A new name whose only difference is letter case is the existing entry.
  EXPECT_EQ(Status(u"CreateFolder", {Str(u"data\\SUB")}), Win32(com::ERROR_ALREADY_EXISTS));
  Variant folder = Call(u"GetFolder", {Str(u"data")});
  EXPECT_EQ(Get(folder, u"Attributes").iVal, 0x10);
  EXPECT_EQ(Text(Get(folder, u"ContentType")), u"");
}

TEST_F(FileSystemTest, FailuresAreTheWin32ErrorsScriptsKnow) {
  Write("dir/full/x", "x");
  Write("a.txt", "a");
  struct {
    const char16_t* member;
    std::vector<Variant> args;
    com::HRESULT expected;
  } const cases[] = {
      {u"GetFile", {Str(u"missing.txt")}, Win32(com::ERROR_FILE_NOT_FOUND)},
      {u"GetFile", {Str(u"nodir\\missing.txt")}, Win32(com::ERROR_PATH_NOT_FOUND)},
      {u"GetFile", {Str(u"C:\\windows\\win.ini")}, Win32(com::ERROR_PATH_NOT_FOUND)},
      {u"GetFolder", {Str(u"a.txt")}, Win32(com::ERROR_DIRECTORY)},
      {u"GetFullPathName", {Str(u"missing")}, Win32(com::ERROR_FILE_NOT_FOUND)},
      {u"CopyFile", {Str(u"a.txt"), Str(u"nodir\\b.txt")}, Win32(com::ERROR_PATH_NOT_FOUND)},
      {u"CopyFile", {Str(u"missing"), Str(u"b.txt")}, Win32(com::ERROR_FILE_NOT_FOUND)},
      {u"CopyFile", {Str(u"dir"), Str(u"b.txt")}, Win32(com::ERROR_ACCESS_DENIED)},
      {u"CopyFile", {Str(u"a.txt"), Str(u"dir\\full\\x"), Variant::Bool(false)}, Win32(com::ERROR_FILE_EXISTS)},
      {u"CreateFolder", {Str(u"dir")}, Win32(com::ERROR_ALREADY_EXISTS)},
      {u"CreateFolder", {Str(u"nodir\\new")}, Win32(com::ERROR_PATH_NOT_FOUND)},
      {u"DeleteFolder", {Str(u"dir\\full")}, Win32(com::ERROR_DIR_NOT_EMPTY)},
      {u"DeleteFolder", {Str(u"a.txt")}, Win32(com::ERROR_DIRECTORY)},
      {u"DeleteFolder", {Str(u"missing")}, Win32(com::ERROR_FILE_NOT_FOUND)},
      {u"DeleteFile", {Str(u"dir")}, Win32(com::ERROR_ACCESS_DENIED)},
      {u"MoveFile", {Str(u"a.txt"), Str(u"dir\\full\\x")}, Win32(com::ERROR_ALREADY_EXISTS)},
      {u"MoveFile", {Str(u"missing"), Str(u"b")}, Win32(com::ERROR_FILE_NOT_FOUND)},
      {u"RemovePackage", {Str(u"p")}, com::E_NOTIMPL},
  };
  for (const auto& c : cases) EXPECT_EQ(Status(c.member, c.args), c.expected) << com::Utf16ToUtf8(c.member);
  // Nothing was replaced or half-written on the way.
  EXPECT_EQ(Read("dir/full/x"), "x");
  EXPECT_EQ(Read("a.txt"), "a");
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_FALSE(Call(u"FileExists", {Str(u"\\..\\..\\etc\\passwd")}).boolVal);
}

TEST_F(FileSystemTest, ReadOnlyIsTheOwnersWriteBitAndDeleteRespectsIt) {
  Write("ro.txt", "keep");
  Write(".hidden", "h");
  ASSERT_EQ(Status(u"SetFileAttributes", {Str(u"ro.txt"), Variant::I2(1)}), com::S_OK);
  struct stat st;
  ASSERT_EQ(::stat((app_ + "/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(Get(Call(u"GetFile", {Str(u"ro.txt")}), u"Attributes").iVal, 0x21);
  EXPECT_EQ(Get(Call(u"GetFile", {Str(u".hidden")}), u"Attributes").iVal, 0x22);

  EXPECT_EQ(Status(u"DeleteFile", {Str(u"ro.txt")}), Win32(com::ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read("ro.txt"), "keep");
  EXPECT_EQ(Status(u"CopyFile", {Str(u".hidden"), Str(u"ro.txt")}), Win32(com::ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read("ro.txt"), "keep");
  EXPECT_EQ(Status(u"DeleteFile", {Str(u"ro.txt"), Variant::Bool(true)}), com::S_OK);
  EXPECT_FALSE(Exists("ro.txt"));

  Write("rw.txt", "x");
  ASSERT_EQ(Status(u"SetFileAttributes", {Str(u"rw.txt"), Variant::I2(1)}), com::S_OK);
  ASSERT_EQ(Status(u"SetFileAttributes", {Str(u"rw.txt"), Variant::I2(0)}), com::S_OK);
  ASSERT_EQ(::stat((app_ + "/rw.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Status(u"DeleteFile", {Str(u"RW.TXT")}), com::S_OK);
}

TEST_F(FileSystemTest, CopyAndMoveNeverReplaceUnlessAsked) {
  Write("a.txt", "new");
  Write("b.txt", "old");
  EXPECT_EQ(Status(u"CopyFile", {Str(u"a.txt"), Str(u"b.txt"), Variant::Bool(false)}), Win32(com::ERROR_FILE_EXISTS));
  EXPECT_EQ(Read("b.txt"), "old");
  EXPECT_EQ(Status(u"CopyFile", {Str(u"a.txt"), Str(u"b.txt")}), com::S_OK);
  EXPECT_EQ(Read("b.txt"), "new");
  EXPECT_EQ(Status(u"CopyFile", {Str(u"a.txt"), Str(u"c.txt")}), com::S_OK);
  EXPECT_EQ(Read("c.txt"), "new");

  EXPECT_EQ(Status(u"MoveFile", {Str(u"a.txt"), Str(u"b.txt")}), Win32(com::ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Status(u"MoveFile", {Str(u"a.txt"), Str(u"d.txt")}), com::S_OK);
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Read("d.txt"), "new");
  // A new letter case for the same file is a rename, not a clash.
  EXPECT_EQ(Status(u"MoveFile", {Str(u"d.txt"), Str(u"D.TXT")}), com::S_OK);
  EXPECT_TRUE(Exists("D.TXT"));
  // Folders move too.
  Write("dir/x", "x");
  EXPECT_EQ(Status(u"MoveFile", {Str(u"dir"), Str(u"dir2")}), com::S_OK);
  EXPECT_EQ(Read("dir2/x"), "x");
  EXPECT_EQ(Status(u"CreateFolder", {Str(u"made")}), com::S_OK);
  EXPECT_EQ(Status(u"DeleteFolder", {Str(u"made")}), com::S_OK);
}

TEST_F(FileSystemTest, AMoveToAnotherFileSystemCopiesThenDeletes) {
  struct stat here, shm;
  if (::stat(app_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system to move to";
  Write("far.txt", "across");
  std::string target = "/dev/shm/velmar-move-" + std::to_string(getpid());
  ::unlink(target.c_str());
  ASSERT_EQ(Status(u"MoveFile", {Str(u"far.txt"), Str(com::Utf8ToUtf16(target))}), com::S_OK);
  EXPECT_FALSE(Exists("far.txt"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "across");
  Write("far.txt", "second");
  EXPECT_EQ(Status(u"MoveFile", {Str(u"far.txt"), Str(com::Utf8ToUtf16(target))}), Win32(com::ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read("far.txt"), "second");
  ::unlink(target.c_str());
}

TEST_F(FileSystemTest, DelayedMovesWaitForTheNextStartAndNeverReplace) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  Write("c.txt", "c");
  EXPECT_EQ(Status(u"MoveFile", {Str(u"a.txt"), Str(u"b.txt"), Variant::Bool(true)}), com::S_OK);
  EXPECT_EQ(Status(u"MoveFile", {Str(u"c.txt"), Str(u"later\\c.txt"), Variant::Bool(true)}), com::S_OK);
  EXPECT_EQ(Read("b.txt"), "b");  // nothing moved yet
  std::ifstream in(movesFile_);
  std::string recorded(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(recorded.find("[Rename]"), std::string::npos);
  EXPECT_NE(recorded.find(app_ + "/b.txt=" + app_ + "/a.txt"), std::string::npos);
  // A path that is no disk path cannot be put off.
  EXPECT_EQ(Status(u"MoveFile", {Str(u"a.txt"), Str(u"C:\\x"), Variant::Bool(true)}), Win32(com::ERROR_PATH_NOT_FOUND));

  fs::create_directories(app_ + "/later");
  EXPECT_EQ(CarryOutDelayedMoves(movesFile_), 1);  // b.txt is still there: not replaced
  EXPECT_EQ(Read("b.txt"), "b");
  EXPECT_EQ(Read("a.txt"), "a");
  EXPECT_EQ(Read("later/c.txt"), "c");
  EXPECT_FALSE(Exists("main.rename"));
  EXPECT_EQ(CarryOutDelayedMoves(movesFile_), 0);
  EXPECT_EQ(DelayedMovesFileFor("/opt/v1.2/app"), "/opt/v1.2/app.rename");
  EXPECT_EQ(DelayedMovesFileFor("/opt/app/main.kel"), "/opt/app/main.rename");
}

TEST_F(FileSystemTest, FoldersListOnceSortedWithoutHiddenSubfolders) {
  for (const char* name : {".git/x", "b/x", "A/x", "B.txt", "a.txt", ".profile"}) Write(name, "x");
  Variant folder = Call(u"GetFolder", {Str(u"\\")});
  ASSERT_EQ(folder.vt, com::VT_DISPATCH);
  Variant subFolders = Get(folder, u"SubFolders");
  ASSERT_EQ(Get(subFolders, u"Count").lVal, 2);
  CallResult item;
  library_test::Call(subFolders.pdispVal, u"Item", com::DISPATCH_PROPERTYGET, {Variant::I4(1)}, &item);
  EXPECT_EQ(Text(Get(item.value, u"Path")), u"\\A");
  EXPECT_EQ(com::Utf16ToUtf8(Text(Get(item.value, u"AbsolutePath"))), app_ + "/A");
  library_test::Call(subFolders.pdispVal, u"Item", com::DISPATCH_PROPERTYGET, {Variant::I4(2)}, &item);
  EXPECT_EQ(Text(Get(item.value, u"Path")), u"\\b");
  Variant files = Get(folder, u"Files");
  ASSERT_EQ(Get(files, u"Count").lVal, 3);  // hidden files are files
  std::u16string order;
  for (int32_t i = 1; i <= 3; ++i) {
    library_test::Call(files.pdispVal, u"Item", com::DISPATCH_PROPERTYGET, {Variant::I4(i)}, &item);
    order += Text(Get(item.value, u"Name")) + u" ";
  }
  EXPECT_EQ(order, u".profile a.txt B.txt ");
}

TEST_F(FileSystemTest, IsModifiedSeesChangesAnywhereBelowTheFolder) {
  Write("w/deep/er/x", "x");
  Variant folder = Call(u"GetFolder", {Str(u"w")});
  EXPECT_FALSE(Get(folder, u"IsModified").boolVal);
  // A listed folder watches from its first question.
  Variant subFolders = Get(folder, u"SubFolders");
  CallResult deep;
  library_test::Call(subFolders.pdispVal, u"Item", com::DISPATCH_PROPERTYGET, {Variant::I4(1)}, &deep);
  EXPECT_FALSE(Get(deep.value, u"IsModified").boolVal);
  Write("w/deep/er/x", "changed");
  EXPECT_TRUE(Get(folder, u"IsModified").boolVal);
  EXPECT_TRUE(Get(deep.value, u"IsModified").boolVal);
  EXPECT_TRUE(Get(folder, u"IsModified").boolVal);  // it stays true
  Variant untouched = Call(u"GetFolder", {Str(u"w")});
  EXPECT_FALSE(Get(untouched, u"IsModified").boolVal);
}

TEST_F(FileSystemTest, SizeIsTheWhole64BitSize) {
  int fd = ::open((app_ + "/sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const off_t fiveGiB = off_t{5} << 30;
  bool sized = ::ftruncate(fd, fiveGiB) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "the file system refuses a sparse 5 GiB file";
  EXPECT_EQ(Get(Call(u"GetFile", {Str(u"sparse.bin")}), u"Size").dblVal, 5368709120.0);
}

TEST_F(FileSystemTest, TempNamesAreNewPrivateFiles) {
  std::string first = Utf8(u"GetTempName", {Str(u"\\")});
  std::string second = Utf8(u"GetTempName", {Str(u"\\")});
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(path.rfind(app_ + "/~", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  std::string system = Utf8(u"GetTempName", {});
  EXPECT_NE(system.find("/~"), std::string::npos);
  ::unlink(system.c_str());
  EXPECT_EQ(Status(u"GetTempName", {Str(u"nodir")}), Win32(com::ERROR_FILE_NOT_FOUND));
}

TEST_F(FileSystemTest, LoadPackageEmptiesThePackagesAndReturnsNothing) {
  Variant packages = Call(u"Packages", {});
  ASSERT_EQ(packages.vt, com::VT_DISPATCH);
  object_->packages().Set(u"one", Variant::I4(1));
  object_->packages().Set(u"two", Variant::I4(2));
  Variant loaded = Call(u"LoadPackage", {Str(u"x.pkg"), Str(u"x")});
  EXPECT_EQ(loaded.vt, com::VT_DISPATCH);
  EXPECT_EQ(loaded.pdispVal, nullptr);
  EXPECT_EQ(Get(packages, u"Count").lVal, 0);
}

}  // namespace
}  // namespace library
