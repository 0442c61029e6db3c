// Black-box runs of script components: component files in both languages
// used from main scripts in both languages, every member kind, the default
// member, missing arguments, errors of loading, of Init and of members,
// pooling, RegisterClass with CreateObject, components made for the main
// thread and called from the script's thread (and the other way round), and
// an application whose components are only in its package.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace main_test {
namespace {

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// One component per language with the same public face: a property on a
// variable, a property with accessors, a read-only property, a method with two
// parameters, a default member, a failing member, and a member whose function
// does not exist. Text outside the CDATA section is not code.
constexpr char kVbsComponent[] = R"(<?xml version="1.0"?>
<component>
<?component pool="false"?>
<registration progid="Test.Counter" classid="{12345678-1234-1234-1234-123456789ABC}"/>
<public>
  <property name="Total" internalName="t"/>
  <property name="p"><get/><put/></property>
  <property name="Label" get="ReadLabel"/>
  <method name="Add"><parameter name="a"/><parameter name="b"/></method>
  <method name="Value" dispid="0"/>
  <method name="Fail"/>
  <method name="Keep"><parameter name="o"/></method>
  <method name="Drop"/>
  <method name="Unwritten"/>
</public>
Shell.Console.WriteLine "text outside the code"
<script language="VBScript"><![CDATA[
Dim t : t = 10
Dim pv, kept
Function get_p() : get_p = "p=" & pv : End Function
Sub put_p(v) : pv = v : End Sub
Function ReadLabel() : ReadLabel = "label" : End Function
Function Add(a, b) : Add = a & "+" & VarType(b) : End Function
Function Value() : Value = "default" : End Function
Sub Fail()
  x = 1 / 0
End Sub
Sub Keep(o) : Set kept = o : End Sub
Sub Drop() : Set kept = Nothing : End Sub
]]></script>
</component>
)";

constexpr char kJsComponent[] = R"(<component>
<?component pool="true"?>
<public>
  <property name="Total" internalName="t"/>
  <property name="p"><get internalName="readP"/><put internalName="writeP"/></property>
  <method name="Add" internalName="plus"><parameter name="a"/><parameter name="b"/></method>
  <method name="Item" dispid="0"><parameter name="i"/></method>
  <method name="Fail"/>
  <method name="Call"><parameter name="o"/></method>
</public>
<script language="JScript"><![CDATA[
var t = 1, pv = "none";
function readP() { return "p=" + pv; }
function writeP(v) { pv = v; }
function plus(a, b) { return a + "+" + b; }
function Item(i) { return "item" + i; }
function Fail() { throw new Error("js failed"); }
function Call(o) { return o.Total; }
t = 5;
]]></script>
</component>
)";

constexpr char kVbsMain[] = R"(Set o = Shell.Console
Set c = Velmar.LoadObject("comp\counter.wsc")
o.WriteLine c.Total & " " & c.total
c.Total = 7 : c.p = 5
o.WriteLine c.Total & " " & c.p & " " & c.Label
o.WriteLine c.Add(1) & " " & c.Add(1, 2) & " " & c() & " " & c
On Error Resume Next
c.Fail
o.WriteLine Err.Number & " " & Err.Source & " " & Err.Description : Err.Clear
c.Nope
o.WriteLine Err.Number & " " & Err.Description : Err.Clear
c.Unwritten
o.WriteLine Err.Number & " " & Err.Description : Err.Clear
c.Fail
o.WriteLine "again " & Err.Number & " " & Err.Description : Err.Clear
On Error GoTo 0
Set j = Velmar.LoadObject("comp\js.wsc")
j.Total = 8
o.WriteLine j.Total & " " & Velmar.LoadObject("comp\JS.wsc").Total & " " & j(3) & " " & j.Add("a")
Velmar.RegisterClass "comp\counter.wsc"
Set d = CreateObject("Test.Counter")
Set e = Velmar.CreateObject("Test.Counter")
d.Total = 1
o.WriteLine "created " & d.Total & " " & e.Total
Set m = Velmar.LoadObject("comp\counter.wsc", True)
m.Total = 99 : m.p = "main"
o.WriteLine "main " & m.Total & " " & m.p & " " & m.Add(3) & " " & m
On Error Resume Next
m.Fail
o.WriteLine "main " & Err.Number & " " & Err.Description : Err.Clear
Set mj = Velmar.LoadObject("comp\js.wsc", 1)
o.WriteLine "main js " & mj.Call(m)
r = mj.Call(c)
o.WriteLine "main js " & Hex(Err.Number) & " " & Err.Source & " " & Err.Description : Err.Clear
On Error GoTo 0
m.Keep c
Set c = Nothing
m.Drop
o.WriteLine "dropped " & d.Total
)";

constexpr char kVbsExpected[] = R"(10 10
7 p=5 label
1+10 1+2 default default
11 Microsoft VBScript runtime error Division by zero
438 Object doesn't support this property or method
438 Object doesn't support this property or method
again 11 Division by zero
8 8 item3 a+undefined
created 1 10
main 99 p=main 3+10 default
main 11 Division by zero
main js 99
main js D Microsoft JScript runtime error Cannot use an instance of a script object across the different thread.
dropped 1
)";

constexpr char kJsMain[] = R"(#language JScript
var o = Shell.Console;
var c = Velmar.LoadObject("comp/js.wsc");
o.WriteLine(c.Total + " " + c.total + " " + c.p);
c.p = "x"; c.Total = 2;
o.WriteLine(c.Total + " " + c.p + " " + c.Add(1, 2) + " " + c(4));
try { c.Fail(); } catch (e) { o.WriteLine((e.number >>> 0).toString(16) + " " + e.description); }
try { c.nope(); } catch (e) { o.WriteLine((e.number >>> 0).toString(16) + " " + e.description); }
var v = Velmar.LoadObject("comp/counter.wsc");
o.WriteLine(v.Add("a", "b") + " " + v.Total);
var m = Velmar.LoadObject("comp/js.wsc", true);
o.WriteLine("main " + m.Total + " " + m.Call(v === null ? null : Velmar.LoadObject("comp/counter.wsc", true)));
try { m.Fail(); } catch (e) { o.WriteLine("main " + e.description); }
o.WriteLine("nested " + Velmar.LoadObject("comp/nested.wsc", true).Load());
Velmar.RegisterClass("comp/counter.wsc");
o.WriteLine("activex " + new ActiveXObject("Test.Counter").Label);
)";

constexpr char kJsExpected[] = R"(5 5 p=none
2 p=x 1+2 item4
800a139e js failed
800a01b6 Object doesn't support this property or method
a+8 10
main 5 10
main js failed
nested 10
activex label
)";

// Pooled, so it has the System object; made for the main thread, its member
// asks for another main-thread component from the main thread itself.
constexpr char kNestedComponent[] = R"(<component>
<?component pool="on"?>
<public><method name="Load"/></public>
<script language="VBScript"><![CDATA[
Function Load() : Load = Velmar.LoadObject("counter.wsc", True).Total : End Function
]]></script>
</component>
)";

void WriteComponents(const ScratchFolder& app) {
  app.Write("comp/counter.wsc", kVbsComponent);
  app.Write("comp/js.wsc", kJsComponent);
  app.Write("comp/nested.wsc", kNestedComponent);
}

TEST(ScriptComponents, UsedFromVBScript) {
  ScratchFolder app;
  WriteComponents(app);
  app.Write("main.kel", kVbsMain);
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(WithoutCr(run.out), kVbsExpected) << run.err;
}

TEST(ScriptComponents, UsedFromJScript) {
  ScratchFolder app;
  WriteComponents(app);
  app.Write("main.kel", kJsMain);
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(WithoutCr(run.out), kJsExpected) << run.err;
}

TEST(ScriptComponents, LoadErrorsNameTheFileAndLine) {
  ScratchFolder app;
  WriteComponents(app);
  app.Write("bad/xml.wsc", "<component>\n<public>\n<method name=\"a\"/>\n</publik>\n</component>\n");
  app.Write("bad/noscript.wsc", "<component><public><method name=\"a\"/></public></component>");
  app.Write("bad/nolanguage.wsc",
            "<component><public><method name=\"a\"/></public><script><![CDATA[x=1]]></script></component>");
  app.Write("bad/nopublic.wsc", "<component><script language=\"VBScript\"><![CDATA[x=1]]></script></component>");
  app.Write("bad/nomembers.wsc",
            "<component><public></public><script language=\"VBScript\"><![CDATA[x=1]]></script></component>");
  app.Write("bad/syntax.wsc",
            "<component>\n<public><method name=\"a\"/></public>\n<script language=\"VBScript\"><![CDATA[\n"
            "x = 1\ny = 1 /\n]]></script></component>");
  app.Write("bad/init.wsc",
            "<component>\n<public><method name=\"a\"/></public>\n<script language=\"JScript\"><![CDATA[\n"
            "var x = 1;\nnoSuchFunction();\n]]></script></component>");
  app.Write("main.kel", R"(On Error Resume Next
For Each f In Array("xml", "noscript", "nolanguage", "nopublic", "nomembers", "syntax", "init", "absent")
  Set x = Velmar.LoadObject("bad\" & f & ".wsc")
  Shell.Console.WriteLine f & ": " & Err.Number & " " & Err.Description
  Err.Clear
Next
Velmar.RegisterClass "comp\js.wsc"
Shell.Console.WriteLine "register: " & Err.Description : Err.Clear
Set s = CreateObject("Velmar.ScriptObject")
Shell.Console.WriteLine s.Load("bad\xml.wsc") & " " & s.GetLastError().Line
Set f = s.LoadObject("comp\counter.wsc")
Shell.Console.WriteLine s.ClassID & " " & s.ProgID & " " & f.Total & " " & s.Object.Total
Set n = CreateObject("Velmar.ScriptObject")
Shell.Console.WriteLine n.Init() & " " & TypeName(n.LoadObject("bad\init.wsc")) & " " & n.GetLastError().Line
)");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out),
            "xml: 16389 File \"\\bad\\xml.wsc\", Line 4 : The end tag does not match the start tag : public\n"
            "noscript: 16389 File \"\", Line 0 : \n"
            "nolanguage: 16389 File \"\", Line 0 : \n"
            "nopublic: 16389 File \"\", Line 0 : \n"
            "nomembers: 16389 File \"\", Line 0 : \n"
            "syntax: 16389 File \"\\bad\\syntax.wsc\", Line 5 : Expected expression\n"
            "init: 16389 File \"\\bad\\init.wsc\", Line 5 : 'noSuchFunction' is undefined\n"
            "absent: 16389 File not found : \\bad\\absent.wsc\n"
            "register: There are no components with registration info : \\comp\\js.wsc\n"
            "500 4\n"
            "{12345678-1234-1234-1234-123456789ABC} Test.Counter 10 10\n"
            "500 Nothing 5\n")
      << run.err;
}

TEST(ScriptComponents, PackagedApplicationLoadsItsComponentsFromThePackage) {
  ScratchFolder work;
  work.Write("src/comp/counter.wsc", kVbsComponent);
  work.Write("src/main.kel",
             "Velmar.RegisterClass \"\\comp\\counter.wsc\"\r\n"
             "Shell.Console.WriteLine Velmar.LoadObject(\"comp\\counter.wsc\").Add(2, 3) & \" \" & "
             "CreateObject(\"Test.Counter\").Total & \" \" & Velmar.LoadObject(\"comp\\counter.wsc\", True).Label\r\n");
  ASSERT_TRUE(PackApplication(work.path() + "/src", work.path() + "/app"));
  RunResult run = RunProgram({work.path() + "/app"}, work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutCr(run.out), "2+2 10 label\n");
}

}  // namespace
}  // namespace main_test
