// Black-box runs of the built program: the command-line forms, packaged
// applications, the Arguments numbering and the exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "program_runner.h"

namespace main_test {
namespace {

// Prints every argument on its own line, then the count.
constexpr char kShowArguments[] =
    "Dim a, c\r\n"
    "Set c = Shell.Console\r\n"
    "For Each a In Shell.Arguments\r\n"
    "  c.WriteLine \"[\" & a & \"]\"\r\n"
    "Next\r\n"
    "c.WriteLine Shell.Arguments.Count\r\n";

TEST(CommandLine, Forms) {
  struct Case {
    std::vector<std::string> words;
    bool packaged;
    std::string path;
    std::vector<std::string> left;
    bool debug;
    bool service;
  };
  const Case cases[] = {
      {{"velmar2"}, false, "", {"velmar2"}, false, false},
      {{"velmar2", "-RUN", "app.kel", "a"}, false, "app.kel", {"app.kel", "a"}, false, false},
      {{"velmar2", "-debug", "app.kel"}, false, "app.kel", {"app.kel"}, true, false},
      {{"velmar2", "-run"}, false, "-run", {"-run"}, false, false},
      {{"velmar2", "app.kel", "x"}, false, "app.kel", {"app.kel", "x"}, false, false},
      // A package that names its main script keeps every word.
      {{"app", "-debug", "x"}, true, "", {"app", "-debug", "x"}, false, false},
      {{"app", "-dispatch", "svc"}, true, "", {"app", "-dispatch", "svc"}, false, true},
      // The script path form consumes the program, leaving path, switch, name.
      {{"velmar2", "app.kel", "-Dispatch", "svc"}, false, "app.kel", {"app.kel", "-Dispatch", "svc"}, false, true},
      {{"velmar2", "-run", "app.kel", "-Dispatch", "svc"}, false, "app.kel", {"app.kel", "-Dispatch", "svc"}, false,
       true},
  };
  for (const Case& c : cases) {
    core::CommandLine line = core::ParseCommandLine(c.words, c.packaged);
    std::string name = core::JoinCommandLine(c.words);
    EXPECT_EQ(line.scriptPath, c.path) << name;
    EXPECT_EQ(line.words, c.left) << name;
    EXPECT_EQ(line.stepDebug, c.debug) << name;
    EXPECT_EQ(line.serviceRun, c.service) << name;
    if (c.service) {
      EXPECT_EQ(line.serviceName, "svc") << name;
    }
  }
  EXPECT_EQ(core::JoinCommandLine({"a", "b c", ""}), "a \"b c\" \"\"");
}

TEST(RunModes, VersionAndHelp) {
  RunResult version = RunProgram({kRuntime, "--version"}, "/");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Velmar Version 2.8 Build 4128\n");
  RunResult help = RunProgram({kRuntime, "--help"}, "/");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: velmar2"), std::string::npos);
}

TEST(RunModes, RunFormMakesTheScriptFolderCurrentAndNumbersFromOne) {
  ScratchFolder folder;
  folder.Write("app/app.kel", std::string(kShowArguments) +
                                  "c.WriteLine Shell.Arguments(1) & \"|\" & Shell.Arguments(2)\r\n"
                                  "Shell.Execute \"touch here.txt\", 16\r\n"
                                  "c.WriteLine Shell.Execute(\"sh -c \"\"exit 7\"\"\", 17)\r\n");
  RunResult run = RunProgram({kRuntime, "-run", "app/app.kel", "a", "b"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[app/app.kel]\r\n[a]\r\n[b]\r\n3\r\napp/app.kel|a\r\n7\r\n");
  EXPECT_TRUE(folder.Exists("app/here.txt"));
  EXPECT_EQ(run.err, "");

  // The plain path form consumes only the program.
  run = RunProgram({kRuntime, "app/app.kel", "-debug"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[app/app.kel]\r\n[-debug]\r\n2\r\napp/app.kel|-debug\r\n7\r\n");
}

TEST(RunModes, PackagedApplicationKeepsAllWords) {
  ScratchFolder folder;
  folder.Write("src/main.kel", "#include lib/show.kel\r\nShow\r\n");
  folder.Write("src/lib/show.kel", "Sub Show\r\n" + std::string(kShowArguments) + "End Sub\r\n");
  ASSERT_TRUE(PackApplication(folder.path() + "/src", folder.path() + "/app"));
  // -debug does not start a debugger in a packaged application: it is an argument.
  RunResult run = RunProgram({folder.path() + "/app", "-debug", "x"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[" + folder.path() + "/app]\r\n[-debug]\r\n[x]\r\n3\r\n");
}

TEST(RunModes, HelloExample) {
  ScratchFolder folder;
  ASSERT_TRUE(PackApplication(VELMAR_TESTS_DIR "/../examples/hello", folder.path() + "/hello"));
  RunResult run = RunProgram({folder.path() + "/hello", "ask"}, folder.path(), "Ann\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Hello, Velmar!"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Hello, Ann!"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Goodbye."), std::string::npos) << run.out;
}

TEST(RunModes, EndOfRunStatusAndEvents) {
  const std::string events =
      "Sub OnScriptEnd\r\n  Shell.Console.WriteLine \"end\"\r\nEnd Sub\r\n"
      "Sub OnScriptError\r\n  Shell.Console.WriteLine \"error\"\r\nEnd Sub\r\n"
      "Sub After\r\n  Shell.Console.WriteLine \"after\"\r\nEnd Sub\r\n";
  struct Case {
    const char* code;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"Shell.Console.WriteLine \"run\"\r\n", 0, "run\r\nend\r\n"},
      {"Shell.Quit 0\r\nAfter\r\n", 0, "end\r\n"},
      {"Shell.Quit 4\r\nAfter\r\n", 4, "error\r\n"},
      // Halt ends the process at once: no end event, nothing after it.
      {"Shell.Halt 3\r\nAfter\r\n", 3, ""},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    folder.Write("q.kel", events + c.code);
    RunResult run = RunProgram({kRuntime, "q.kel"}, folder.path());
    EXPECT_EQ(run.status, c.status) << c.code;
    EXPECT_EQ(run.out, c.out) << c.code;
    EXPECT_EQ(run.err, "") << c.code;
  }
}

TEST(RunModes, BrokenPipeIsAnErrorNotASignal) {
  ScratchFolder folder;
  folder.Write("w.kel", "Do\r\n  Shell.Console.WriteLine String(1000, \"x\")\r\nLoop\r\n");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    execl(kRuntime.c_str(), kRuntime.c_str(), "w.kel", nullptr);
    _exit(127);
  }
  close(out[1]);
  close(out[0]);  // nobody reads: the program's writes fail
  int raw = 0;
  waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
}

}  // namespace
}  // namespace main_test

namespace main_test {
namespace {

TEST(ShellObject, MembersWithoutADesktop) {
  ScratchFolder folder;
  folder.Write("s.kel",
               "Set c = Shell.Console\r\n"
               "c.WriteLine Shell.MsgBox(\"not shown\", \"caption\")\r\n"
               "c.WriteLine (Shell.Service Is Nothing)\r\n"
               "On Error Resume Next\r\n"
               "Shell.AppActivate \"Editor\"\r\n"
               "c.WriteLine Err.Description\r\n"
               "Err.Clear\r\n"
               "Shell.Shutdown False\r\n"  // E_NOTIMPL, which the engine reports as 445

               "c.WriteLine Hex(Err.Number)\r\n"
               "Err.Clear\r\n"
               "Shell.Arguments 9\r\n"
               "c.WriteLine (Err.Number <> 0)\r\n");
  RunResult run = RunProgram({kRuntime, "s.kel"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\r\nTrue\r\nApplication not found : Editor\r\n1BD\r\nTrue\r\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace main_test
