// Black-box runs of the System object ("Velmar") and the Shell members of
// its issue: scripts in both languages that use every member, library
// packages, configuration files read back by Python, server credentials
// made by the openssl tool, a packaged application in a dotted folder, and
// the terminal behaviour of Sleep and MsgBox.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "program_runner.h"

namespace main_test {
namespace {

// Console lines end in CR LF; the expectations below are written with LF.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Asks the shell whether the name resolves; command -v accepts plain names and absolute paths
// alike, output is discarded and only the exit status counts.
bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Every member in VBScript; each line of output is checked below.
constexpr char kVbsMembers[] = R"(Set c = Shell.Console
Velmar("k") = 5
Velmar.Contents("j") = "x"
c.WriteLine "values " & Velmar("k") & Velmar.Contents("j") & Velmar.Contents.Count & Velmar.Item("K")
For Each k In Velmar
  c.WriteLine "key " & k
Next
Velmar.AddFolder "files", "data"
c.WriteLine "folder " & (Velmar.Folders("\FILES") = Velmar.ApplicationPath & "data/") & " " & Velmar.Folders.Count
Set s = Velmar.CreateObject("Velmar.Script")
s.Load "\files\sub\inc.kel"
s.SetGlobalObjects
s.Run
Velmar.RemoveFolder "FILES"
Velmar.RemoveFolder "never"
c.WriteLine "removed " & Velmar.Folders.Count
Velmar.Lock "A"
Velmar.Lock "a"
c.WriteLine "trylock " & Velmar.TryLock("A")
Velmar.Unlock "a" : Velmar.Unlock "a" : Velmar.Unlock "a" : Velmar.Unlock "nobody"
On Error Resume Next
Set e = Velmar.Encoding
c.WriteLine "encoding " & Err.Number : Err.Clear
Set e = Velmar.SysInfo
c.WriteLine "sysinfo " & Err.Number : Err.Clear
Set e = Velmar.FileSystem
c.WriteLine "filesystem " & Err.Number : Err.Clear
On Error GoTo 0
c.WriteLine "scripts " & Velmar.Scripts.Count & " " & Velmar.Scripts(1).Name
c.WriteLine "version " & Velmar.Version
c.WriteLine "name " & (Velmar.ApplicationName = Velmar.ApplicationPath & "main.kel") & " " & Right(Velmar.ApplicationPath, 1)
c.WriteLine "script " & Velmar.ScriptName
c.WriteLine "mappath " & (Velmar.MapPath("data\x.txt") = Velmar.ApplicationPath & "data/x.txt") & " " & (Velmar.MapPath("") = Velmar.ApplicationPath)
On Error Resume Next
x = Velmar.MapPath(String(300, "a"))
c.WriteLine "longpath " & Err.Number : Err.Clear
On Error GoTo 0
c.WriteLine "configfile " & (Velmar.ConfigFile = Velmar.ApplicationPath & "main.ini")
Velmar.Config("Section", "Key") = "value one"
Velmar.Config("section", "empty") = ""
Velmar.Config("other", "n") = 42
c.WriteLine "config " & Velmar.Config("SECTION", "key") & "|" & Join(Velmar.Config(), ",") & "|" & Join(Velmar.Config("section"), ",") & "|" & Velmar.Config("none", "x") & "|"
On Error Resume Next
Velmar.Config("s", "k") = "two" & vbLf & "[lines]"
c.WriteLine "configbreak " & Err.Number : Err.Clear
Velmar.Config(Array(1), "k") = "v"
c.WriteLine "configarray " & Err.Number : Err.Clear
On Error GoTo 0
Velmar.ConfigFile = "other.ini"
Velmar.Config("s", "k") = "v"
c.WriteLine "relativeconfig " & Velmar.Config("s", "k")
Velmar.RegisterClass "Point", "y, X"
Set p = Velmar.CreateObject("Point")
p.x = 3 : p.Y = 4
c.WriteLine "point " & (p.x * p.y)
On Error Resume Next
Set o = Velmar.CreateObject("No.Such.Class")
c.WriteLine "create " & (Err.Number <> 0) : Err.Clear
Set o = Velmar.LoadObject("x.wsc")
c.WriteLine "loadobject " & Err.Number : Err.Clear
Velmar.RegisterClass "x.wsc"
c.WriteLine "registerfile " & Err.Number : Err.Clear
Velmar.LoadLibrary "missing.lib"
c.WriteLine "missinglib " & Err.Number : Err.Clear
On Error GoTo 0
Velmar.LoadLibrary "lib.pkg", "\lib"
Set lp = Velmar.CreateObject("LibPoint")
lp.b = 2
c.WriteLine "library " & Velmar("fromlib") & " " & lp.b
Velmar.Sleep 0
c.WriteLine "progids " & CreateObject("velmar").Version & " " & (CreateObject("shell").Arguments.Count > 0)
c.WriteLine "done"
)";

// One line per WriteLine in kVbsMembers, in script order. "values 5x25" shows Item("K") finds the
// key k written lower-case, and the keys enumerate in insertion order. "included" comes from
// data/sub/inc.kel loaded through the \files alias. "removed 0" shows RemoveFolder matches "FILES"
// regardless of case, and removing an unknown name raises nothing, since that line runs without On
// Error. Two Locks, then TryLock, on "A" and "a" from one script all succeed, and the extra Unlock
// calls raise no error.
constexpr char kVbsExpected[] =
    "values 5x25\n"
    "key k\n"
    "key j\n"
    "folder True 1\n"
    "included \\files\\sub\\inc.kel\n"
    "removed 0\n"
    "trylock True\n"
    "encoding 0\n"
    "sysinfo 429\n"
    "filesystem 0\n"
    "scripts 1 \\main.kel\n"
    "version Velmar Version 2.8 Build 4128\n"
    "name True /\n"
    "script \\main.kel\n"
    "mappath True True\n"
    "longpath 5\n"
    "configfile True\n"
    "config value one|Section,other|Key,empty||\n"
    "configbreak 5\n"
    "configarray 13\n"
    "relativeconfig v\n"
    "point 12\n"
    "create True\n"
    "loadobject 16389\n"
    "registerfile 16389\n"
    "missinglib 429\n"
    "library from the library 2\n"
    "progids Velmar Version 2.8 Build 4128 True\n"
    "done\n";

// The same members from JScript, where assignments go through methods.
constexpr char kJsMembers[] = R"(#language JScript
var c = Shell.Console;
Velmar.Contents.Add("k", 5);
c.WriteLine("values " + Velmar("k") + Velmar.Item("k") + Velmar.Contents.Count);
for (var e = new Enumerator(Velmar); !e.atEnd(); e.moveNext()) c.WriteLine("key " + e.item());
Velmar.AddFolder("files", "data");
c.WriteLine("folder " + (Velmar.Folders("\\files") == Velmar.ApplicationPath + "data/"));
Velmar.RemoveFolder("files");
Velmar.Lock("A");
c.WriteLine("trylock " + Velmar.TryLock("a"));
Velmar.Unlock("a"); Velmar.Unlock("a");
try { c.WriteLine("encoding " + (Velmar.Encoding === Velmar.Encoding)); } catch (x) { c.WriteLine("encoding " + (x.number & 0xFFFF)); }
try { Velmar.SysInfo; } catch (x) { c.WriteLine("sysinfo " + (x.number & 0xFFFF)); }
try { c.WriteLine("filesystem " + Velmar.FileSystem.GetExtensionName("a.b")); } catch (x) { c.WriteLine("filesystem " + (x.number & 0xFFFF)); }
c.WriteLine("scripts " + Velmar.Scripts.Count);
c.WriteLine("version " + Velmar.Version);
c.WriteLine("name " + (Velmar.ApplicationName == Velmar.ApplicationPath + "main.kel"));
c.WriteLine("script " + Velmar.ScriptName);
c.WriteLine("mappath " + (Velmar.MapPath("a\\b") == Velmar.ApplicationPath + "a/b"));
Velmar.ConfigFile = "js.ini";
c.WriteLine("config " + Velmar.Config("s", "k") + " " + new VBArray(Velmar.Config()).toArray().join(","));
Velmar.RegisterClass("Pair", "a,b");
var p = Velmar.CreateObject("Pair");
p.a = 1; p.b = 2;
c.WriteLine("pair " + (p.a + p.b));
try { Velmar.LoadObject("x.wsc"); } catch (x) { c.WriteLine("loadobject " + (x.number >>> 0).toString(16)); }
try { Velmar.CreateObject("No.Such.Class"); } catch (x) { c.WriteLine("create failed"); }
Velmar.LoadLibrary("lib.pkg", "\\lib");
c.WriteLine("library " + Velmar("fromlib"));
Velmar.Sleep(1);
c.WriteLine("done");
)";

// "values 551" has Velmar("k") and Item("k") both 5 and one entry counted. The catch blocks mask
// with 0xFFFF so codes compare with the VBScript run, giving 429 for SysInfo in both. "config v s"
// reads js.ini, which the test wrote with CR LF endings, and lists its single section. In 800a4005
// the low 16 bits are 0x4005, which is 16389, the code the VBScript run printed for LoadObject.
constexpr char kJsExpected[] =
    "values 551\n"
    "key k\n"
    "folder true\n"
    "trylock true\n"
    "encoding true\n"
    "sysinfo 429\n"
    "filesystem b\n"
    "scripts 1\n"
    "version Velmar Version 2.8 Build 4128\n"
    "name true\n"
    "script \\main.kel\n"
    "mappath true\n"
    "config v s\n"
    "pair 3\n"
    "loadobject 800a4005\n"
    "create failed\n"
    "library from the library\n"
    "done\n";

// Packs a library whose main.kel sets Velmar("fromlib") and registers the class LibPoint, writing
// lib.pkg into the application folder; the library's own scratch folder is removed when the
// function returns, after packing. A failed ASSERT returns from this helper only.
void WriteLibrary(const ScratchFolder& app) {
  ScratchFolder library;
  library.Write("main.kel",
                "Velmar(\"fromlib\") = \"from the library\"\r\n"
                "Velmar.RegisterClass \"LibPoint\", \"a,b\"\r\n");
  RunResult packed = RunProgram({kPackTool, "--library", library.path(), "-o", app.path() + "/lib.pkg"}, app.path());
  ASSERT_EQ(packed.status, 0) << packed.err;
}

// Besides the output, checks what Config wrote: main.ini keeps sections in first-write order with
// the first spelling of each name, stores 42 as text, and ends lines with LF. The rejected value
// containing a line break left main.ini without an s section. After ConfigFile is set to the
// relative "other.ini", writes go to that file in the application folder, and no s.ini appears
// there.
TEST(SystemObject, VBScriptUsesEveryMember) {
  ScratchFolder app;
  app.Write("main.kel", kVbsMembers);
  app.Write("data/sub/inc.kel", "Shell.Console.WriteLine \"included \" & Velmar.ScriptName\r\n");
  WriteLibrary(app);
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), kVbsExpected) << run.err;
  EXPECT_EQ(app.Read("main.ini"), "[Section]\nKey=value one\nempty=\n[other]\nn=42\n");
  EXPECT_EQ(app.Read("other.ini"), "[s]\nk=v\n");
  EXPECT_FALSE(app.Exists("s.ini"));

  // Python's configparser reads what Config wrote.
  if (HaveTool("/usr/bin/python3")) {
    // configparser lower-cases option names by default, so ['Section']['key'] finds Key; the empty
    // value prints as an empty string, and print's separating spaces give the two spaces around
    // it.
    RunResult read = RunProgram({"/usr/bin/python3", "-c",
                                 "import configparser; p = configparser.ConfigParser(); p.read('main.ini'); "
                                 "print(p['Section']['key'], '|', p['Section']['empty'], '|', p['other']['n'])"},
                                app.path());
    EXPECT_EQ(read.out, "value one |  | 42\n") << read.err;
  }
}

// js.ini is written before the run so Config reads a file the script never wrote.
TEST(SystemObject, JScriptUsesEveryMember) {
  ScratchFolder app;
  app.Write("main.kel", kJsMembers);
  app.Write("js.ini", "[s]\r\nk=v\r\n");
  WriteLibrary(app);
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), kJsExpected) << run.err;
}

// Packs three libraries: one with a syntax error, one that sets a value and then divides by zero,
// and one holding only a data file; a text file that is not a package sits beside them. The errors
// from the first two name the script under its mount folder with the line number in brackets, the
// text file raises 429, and the package with no script mounts with no error so its files load
// under \p.
TEST(SystemObject, LibraryPackagesAndTheirErrors) {
  ScratchFolder app;
  ScratchFolder broken, failing, plain;
  broken.Write("main.kel", "x = (\r\n");
  failing.Write("main.kel", "Velmar(\"a\") = 1\r\nx = 1 / 0\r\n");
  plain.Write("data.txt", "only files\r\n");
  // folder is a pointer, so path() refers to the scratch folders declared above, which outlive the
  // loop.
  for (auto [folder, name] : {std::pair{&broken, "broken.pkg"}, {&failing, "failing.pkg"}, {&plain, "plain.pkg"}}) {
    RunResult packed = RunProgram({kPackTool, "--library", folder->path(), "-o", app.path() + "/" + name}, app.path());
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  app.Write("not-a-package.pkg", "just text\n");
  app.Write("main.kel", R"(Set c = Shell.Console
On Error Resume Next
Velmar.LoadLibrary "broken.pkg", "\b"
c.WriteLine Err.Description : Err.Clear
Velmar.LoadLibrary "failing.pkg", "\f"
c.WriteLine Err.Description : Err.Clear
Velmar.LoadLibrary "not-a-package.pkg"
c.WriteLine Err.Number : Err.Clear
Velmar.LoadLibrary "plain.pkg", "\p"
c.WriteLine Err.Number
Set s = Velmar.CreateObject("Velmar.Script")
s.Load "\p\data.txt"
c.WriteLine "mounted " & Err.Number
)");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // Substring searches are used because the syntax-error wording after "[1]: " is not fixed by
  // this test.
  EXPECT_NE(WithoutCr(run.out).find("\\b\\main.kel[1]: "), std::string::npos) << run.out;
  EXPECT_NE(WithoutCr(run.out).find("\\f\\main.kel[2]: Division by zero"), std::string::npos) << run.out;
  // This one check covers three lines: 429 for the text file, 0 for plain.pkg, and an error-free
  // load of \p\data.txt.
  EXPECT_NE(WithoutCr(run.out).find("\n429\n0\nmounted 0\n"), std::string::npos) << run.out;
}

// The application is packed into an executable named app inside a folder named v1.2; the expected
// config file is app.ini beside that executable, so the dot in the folder name does not cut the
// name.
TEST(SystemObject, PackagedApplicationInADottedFolder) {
  ScratchFolder work;
  work.Write("src/main.kel",
             "Shell.Console.WriteLine Velmar.ConfigFile\r\n"
             "Velmar.Config(\"s\", \"k\") = \"packed\"\r\n"
             "Shell.Console.WriteLine Velmar.Config(\"s\", \"k\")\r\n");
  // Creates the dotted folder before packing into it; the single quotes keep the path as one shell
  // word.
  ASSERT_EQ(system(("mkdir -p '" + work.path() + "/v1.2'").c_str()), 0);
  ASSERT_TRUE(PackApplication(work.path() + "/src", work.path() + "/v1.2/app"));
  // The packed program runs directly, with no runtime argument, from the work folder.
  RunResult run = RunProgram({work.path() + "/v1.2/app"}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), work.path() + "/v1.2/app.ini\npacked\n");
  EXPECT_TRUE(work.Exists("v1.2/app.ini"));
}

// Each run of main.kel loads main.kel again into a new script object and adds one to
// Velmar("depth"), whose empty starting value gives 1. The run started from level 64 is refused,
// and level 64 reports it. Back at level 1 the shared depth is 64, and the script swaps its
// child's Source for code that tries to Close its own running object and set that object's Source;
// both attempts raise "The script is running."
TEST(SystemObject, ScriptsCannotUnloadThemselvesAndNestOnlySoDeep) {
  ScratchFolder app;
  app.Write("main.kel", R"(Set c = Shell.Console
n = Velmar("depth") + 1
Velmar("depth") = n
Set s = Velmar.CreateObject("Velmar.Script")
s.Load "\main.kel"
s.SetGlobalObjects
On Error Resume Next
s.Run
If Err.Number <> 0 Then c.WriteLine "at " & n & ": " & Err.Description
On Error GoTo 0
If n = 1 Then
  c.WriteLine "depth " & Velmar("depth")
  Set Velmar("self") = s
  s.Source = "On Error Resume Next" & vbCrLf & _
             "Velmar(""self"").Close" & vbCrLf & "Shell.Console.WriteLine ""close: "" & Err.Description" & vbCrLf & _
             "Velmar(""self"").Source = ""x = 1""" & vbCrLf & "Shell.Console.WriteLine ""source: "" & Err.Description"
  s.SetGlobalObjects
  s.Run
End If
)");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out),
            "at 64: Scripts are nested too deeply.\n"
            "depth 64\n"
            "close: The script is running.\n"
            "source: The script is running.\n");
}

// Makes two self-signed RSA key and certificate pairs. LoadPrivateKey returns 0 for a matching
// pair and -1 for a key that does not match, a missing file, or arguments given in the wrong
// order; absolute paths from MapPath behave like relative names.
TEST(ShellObject, LoadPrivateKeyWithKeysMadeByOpenssl) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "no openssl tool";
  ScratchFolder app;
  // -nodes writes the key without encryption, so no passphrase is needed to load it.
  auto make = [&](const std::string& name) {
    std::string command = "cd '" + app.path() + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" +
                          name + " -keyout " + name + ".key -out " + name + ".crt >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(make("one"));
  ASSERT_TRUE(make("two"));
  app.Write("main.kel",
            "Set c = Shell.Console\r\n"
            "c.WriteLine Shell.LoadPrivateKey(\"one.key\", \"one.crt\")\r\n"
            "c.WriteLine Shell.LoadPrivateKey(\"two.key\", \"one.crt\")\r\n"
            "c.WriteLine Shell.LoadPrivateKey(\"missing.key\", \"one.crt\")\r\n"
            "c.WriteLine Shell.LoadPrivateKey(\"one.crt\", \"one.key\")\r\n"
            "c.WriteLine Shell.LoadPrivateKey(Velmar.MapPath(\"two.key\"), Velmar.MapPath(\"two.crt\"))\r\n");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), "0\n-1\n-1\n-1\n0\n");
}

// Drives the console shell on a pseudo-terminal. MsgBox prompts with [Yes/No] and asks again after
// an answer that is neither, so "perhaps" brings a second prompt and "N" gives 7. The nap script
// takes a lock and sleeps without end; Ctrl-C must return to the prompt within 5 seconds without
// running its last line.
TEST(ShellObject, MsgBoxAsksOnTheTerminalAndSleepEndsOnCtrlC) {
  // Without a package the console shell runs scripts from the program's own
  // folder, so the runtime is copied beside them.
  ScratchFolder app;
  std::filesystem::copy_file(kRuntime, app.path() + "/velmar2");
  // owner_all includes execute permission, so the copy can be started.
  std::filesystem::permissions(app.path() + "/velmar2", std::filesystem::perms::owner_all);
  app.Write("ask.kel", "Shell.Console.WriteLine \"answer \" & Shell.MsgBox(\"Go on?\", \"Question\", 4)\r\n");
  app.Write("nap.kel",
            "Velmar.Lock \"held\"\r\n"
            "Shell.Console.WriteLine \"sleeping\"\r\n"
            "Velmar.Sleep -1\r\n"
            "Shell.Console.WriteLine \"not reached\"\r\n");
  app.Write("check.kel", "Shell.Console.WriteLine \"free \" & Velmar.TryLock(\"held\")\r\n");
  // Starting from / means only the program's own folder can supply the scripts.
  TerminalSession shell({app.path() + "/velmar2"}, "/");
  shell.ReadUntil("#");
  shell.Type("ask\n");
  shell.ReadUntil("[Yes/No] ");
  shell.Type("perhaps\n");
  shell.ReadUntil("[Yes/No] ");
  shell.Type("N\n");
  EXPECT_NE(shell.ReadUntil("#").find("answer 7"), std::string::npos);

  shell.Type("nap\n");
  ASSERT_NE(shell.ReadUntil("sleeping", 10000).find("sleeping"), std::string::npos);
  auto start = std::chrono::steady_clock::now();
  // Character 0x03 is Ctrl-C; the terminal turns it into an interrupt for the running command.
  shell.Type("\x03");
  std::string report = shell.ReadUntil("#");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(report.find("not reached"), std::string::npos) << report;
  // The interrupted command's lock went with it.
  shell.Type("check\n");
  EXPECT_NE(shell.ReadUntil("#").find("free True"), std::string::npos);
  shell.Type("exit\n");
  EXPECT_EQ(shell.Wait(), 0);
}

}  // namespace
}  // namespace main_test
