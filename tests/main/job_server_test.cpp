// Black-box runs of Velmar.JobServer with script components as workers, in
// both languages: jobs in order with the shared contents, a failing job, the
// Empty stop value, growth to MaxWorkers, Stop and AutoStop on an endless
// job, locks a job left behind, and worker scripts that are missing or
// broken.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace main_test {
namespace {

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

constexpr char kVbsWorker[] = R"(<component>
<public><method name="OnAccept"/></public>
<script language="VBScript"><![CDATA[
Function OnAccept(job, contents)
  Set system = CreateObject("velmar")
  Select Case job
    Case "fail" : x = 1 / 0
    Case "loop" : Do : Loop
    Case "slow" : system.Sleep 400
    Case "lock" : system.Lock "left"
    Case Else
      system.Lock "log"
      contents("log") = contents("log") & job & ";"
      system.Unlock "log"
  End Select
  OnAccept = 1
End Function
]]></script>
</component>
)";

constexpr char kJsWorker[] = R"(<component>
<public><method name="OnAccept"/></public>
<script language="JScript"><![CDATA[
function OnAccept(job, contents) {
  if (job == "fail") throw new Error("failed");
  contents("js") = (contents("js") || "") + job + ",";
  return 1;
}
]]></script>
</component>
)";

constexpr char kVbsMain[] = R"(Set o = Shell.Console
Set s = CreateObject("Velmar.JobServer")
s.MaxWorkers = 1
s.Create "work\vbs.wsc"
o.WriteLine "ready " & s.Workers & " " & s.idleWorkers
For i = 1 To 5 : s.Add "j" & i : Next
s.Add "fail"
s.Add "lock"
s.Add "j6"
s.Close
o.WriteLine "log " & s("log") & " done " & s.totalWorks & " left " & s.Workers & " " & s.queueWorks
o.WriteLine "lock free " & Velmar.TryLock("left")
s.MaxWorkers = 3
s.Create "work\vbs.wsc"
For i = 1 To 6 : s.Add "slow" : Next
Velmar.Sleep 700
o.WriteLine "grew " & (s.Workers > 1 And s.Workers <= 3)
s.Close
s.Create "work\vbs.wsc"
s.Add Empty
Velmar.Sleep 300
o.WriteLine "empty " & s.totalWorks
s.Add "loop"
Velmar.Sleep 300
s.Stop
o.WriteLine "stopped " & s.queueWorks
s.Add "loop"
Velmar.Sleep 300
s.AutoStop = True
s.Close
o.WriteLine "closed " & s.Workers
On Error Resume Next
s.Create "work\missing.wsc"
o.WriteLine Err.Description : Err.Clear
s.Create "work\broken.wsc"
o.WriteLine Err.Description : Err.Clear
)";

constexpr char kVbsExpected[] = R"(ready 1 1
log j1;j2;j3;j4;j5;j6; done 8 left 0 0
lock free True
grew True
empty 14
stopped 0
closed 0
File not found : \work\missing.wsc
File "\work\broken.wsc", Line 4 : Expected expression
)";

TEST(JobServer, VBScriptWorkers) {
  ScratchFolder app;
  app.Write("work/vbs.wsc", kVbsWorker);
  app.Write("work/broken.wsc",
            "<component><public><method name=\"OnAccept\"/></public>\n<script language=\"VBScript\"><![CDATA[\n"
            "x = 1\ny = 1 /\n]]></script></component>");
  app.Write("main.kel", kVbsMain);
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path(), "", 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), kVbsExpected) << run.err;
}

TEST(JobServer, JScriptWorkersFromJScript) {
  ScratchFolder app;
  app.Write("js.wsc", kJsWorker);
  app.Write("main.kel", R"(#language JScript
var s = new ActiveXObject("Velmar.JobServer");
s.Create("js.wsc", 128);
for (var i = 1; i <= 3; i++) s.Add(i);
s.Add("fail");
s.Add(4);
s.Close();
Shell.Console.WriteLine(s("js") + " " + s.totalWorks);
)");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path(), "", 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), "1,2,3,4, 5\n") << run.err;
}

// A TCP server whose worker component answers each line; the main script
// is its own client through Velmar.Socket.
TEST(TcpServer, ScriptWorkersAnswerConnections) {
  ScratchFolder app;
  app.Write("echo.wsc", R"(<component>
<public><method name="OnAccept"/></public>
<script language="VBScript"><![CDATA[
Function OnAccept(socket, contents)
  line = socket.ReadLine
  If line = "" Then Exit Function
  socket.WriteLine "echo " & line
  OnAccept = 1
End Function
]]></script>
</component>
)");
  app.Write("jsecho.wsc", R"(<component>
<public><method name="OnAccept"/></public>
<script language="JScript"><![CDATA[
function OnAccept(socket, contents) {
  var line = socket.ReadLine();
  if (line == "") return 0;
  socket.WriteLine("js " + line);
  return 1;
}
]]></script>
</component>
)");
  app.Write("main.kel", R"(Set o = Shell.Console
For Each worker In Array("echo.wsc", "jsecho.wsc")
  Set s = CreateObject("Velmar.TcpServer")
  o.WriteLine "create " & s.Create("127.0.0.1", 0, worker) & " " & (s.LocalPort > 0)
  s.Start
  Set c = CreateObject("Velmar.Socket")
  o.WriteLine "connect " & c.Connect("127.0.0.1", s.LocalPort)
  c.WriteLine "one" : o.WriteLine c.ReadLine
  c.WriteLine "two" : o.WriteLine c.ReadLine
  c.Close
  s.Close
  o.WriteLine "jobs " & s.totalWorks
Next
)");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path(), "", 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out),
            "create 0 True\nconnect 0\necho one\necho two\njobs 2\n"
            "create 0 True\nconnect 0\njs one\njs two\njobs 2\n")
      << run.err;
}

}  // namespace
}  // namespace main_test
