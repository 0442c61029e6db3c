// Black-box runs of Velmar.FileSystem and Velmar.Encoding from both script
// languages: the shared objects, errors as scripts see them, application
// paths that try to leave the folder, and a delayed move that the next
// start of the program carries out before its main script.
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace main_test {
namespace {

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

constexpr char kVbsScript[] = R"(Set c = Shell.Console
Set e = Velmar.Encoding
Set fs = Velmar.FileSystem
c.WriteLine "shared " & (e Is CreateObject("Velmar.Encoding")) & " " & (fs Is CreateObject("Velmar.FileSystem"))
c.WriteLine e.Base64Encode("abc") & " " & e.HexEncode(e.StrToBin(ChrW(233), 65001)) & " " & e.UrlEncode("a b+c/d")
c.WriteLine e.BinToStr(e.Inflate(e.Deflate(e.StrToBin("round trip", 65001))), 65001)
c.WriteLine fs.FileExists("\..\..\etc\passwd") & " " & (fs.MapPath("\..\..\etc\passwd") = Velmar.ApplicationPath & "etc/passwd")
c.WriteLine fs.GetFile("DATA\NOTE.TXT").Name & " " & fs.GetFolder("\").SubFolders(1).Name
On Error Resume Next
Set f = fs.GetFile("missing.txt")
c.WriteLine "missing " & Hex(Err.Number) & " " & Err.Description : Err.Clear
x = e.Inflate(e.HexDecode("FFFF"))
c.WriteLine "corrupt " & Hex(Err.Number) : Err.Clear
x = e.CsvDecode("""open")
c.WriteLine "csv " & Hex(Err.Number) : Err.Clear
)";

constexpr char kVbsExpected[] =
    "shared True True\n"
    "YQBiAGMA C3A9 a%20b%2Bc/d\n"
    "round trip\n"
    "False True\n"
    "note.txt Data\n"
    "missing 80070002 The system cannot find the file specified.\n"
    "corrupt 5\n"  // E_INVALIDARG, as VBScript numbers it
    "csv 80070103\n";

TEST(FileSystemAndEncoding, VBScriptReachesBothThroughTheSystemObject) {
  ScratchFolder app;
  app.Write("main.kel", kVbsScript);
  app.Write("Data/note.txt", "n");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), kVbsExpected) << run.err;
}

TEST(FileSystemAndEncoding, JScriptReachesBothThroughTheSystemObject) {
  ScratchFolder app;
  app.Write("main.kel", R"(#language JScript
var c = Shell.Console, e = Velmar.Encoding, fs = Velmar.FileSystem;
c.WriteLine(e.HtmlEncode("<a href='x'>") + " " + e.FormatMessage("%2-%1", "a", "b"));
c.WriteLine(fs.BuildPath("/srv/app", "../x") + " " + fs.GetBaseName("a.b.c"));
try { fs.DeleteFolder("nothing"); } catch (x) { c.WriteLine("deletefolder " + (x.number >>> 0).toString(16)); }
)");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), "&lt;a href='x'&gt; b-a\n/srv/x a.b\ndeletefolder 80070002\n") << run.err;
}

TEST(FileSystemAndEncoding, ADelayedMoveIsDoneByTheNextStart) {
  ScratchFolder app;
  app.Write("a.txt", "moved");
  app.Write("b.txt", "in the way");
  app.Write("main.kel", R"(Set fs = Velmar.FileSystem
If fs.FileExists("a.txt") And fs.FileExists("b.txt") Then
  fs.MoveFile "a.txt", "b.txt", True
  fs.DeleteFile "b.txt"
  Shell.Console.WriteLine "scheduled " & fs.FileExists("a.txt")
Else
  Shell.Console.WriteLine "moved " & fs.FileExists("a.txt") & " " & fs.FileExists("b.txt")
End If
)");
  RunResult first = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(WithoutCr(first.out), "scheduled True\n") << first.err;
  EXPECT_TRUE(app.Exists("main.rename"));
  RunResult second = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(WithoutCr(second.out), "moved False True\n") << second.err;
  EXPECT_EQ(app.Read("b.txt"), "moved");
  EXPECT_FALSE(app.Exists("main.rename"));
}

}  // namespace
}  // namespace main_test
