// Velmar.RequestParser from scripts run by the built program: query, form
// and cookie collections, Set-Cookie lines, and browser capabilities read
// from the application's \browscap.ini.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace main_test {
namespace {

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

constexpr char kVbsScript[] = R"vbs(Set c = Shell.Console
Set p = Velmar.CreateObject("Velmar.RequestParser")
Set q = p.ParseQuery("a=1&a=2&b=&n=x+y%21")
c.WriteLine "query " & q.Count & " [" & q("A") & "] [" & q("b") & "] " & q("c").Count & " " & IsEmpty(q("c").Item) & " " & q("n")
For Each k In q
  c.WriteLine "key " & k & " " & q(k).Count
Next
c.WriteLine "raw " & q
crlf = Chr(13) & Chr(10)
body = "--xx" & crlf & "Content-Disposition: form-data; name=""f""; filename=""a.txt""" & crlf & _
       "Content-Type: text/plain" & crlf & crlf & "hello" & crlf & _
       "--xx" & crlf & "Content-Disposition: form-data; name=t" & crlf & crlf & "text value" & crlf & "--xx--" & crlf
Set form = p.ParseMultipart(body)
c.WriteLine "form " & form.Count & " " & form("f").FileName & " " & form("f").Size & " " & form("f").ContentType & " " & form("t") & " " & form("t").Size
c.WriteLine "bytes " & TypeName(form("f").Item) & " " & UBound(form("f").Item)
Set ck = p.ParseCookies("a=1; b=x=1&y=2; c")
c.WriteLine "cookies " & ck.Count & " " & ck("a") & " " & ck("b").HasKeys & " " & ck("b")("x") & " " & ck("b")
Set s = p.ResponseCookie(ck, "s")
s("k") = "v w"
s.Path = "/app"
On Error Resume Next
s.Domain = "x; secure"
c.WriteLine "domain " & Err.Number & " " & Err.Description
Err.Clear
Set x = p.ResponseCookie(q, "s")
c.WriteLine "mismatch " & Hex(Err.Number)
On Error GoTo 0
c.WriteLine Replace(p.SetCookieText(ck), vbCrLf, "|")
Set b = p.BrowserCap("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)")
c.WriteLine "browser " & b.Name & "|" & b.Type & "|" & b.Platform & "|" & b.Cookies & "|" & b.Tables & "|" & b.CSSVersion
Set u = p.BrowserCap("curl/8")
c.WriteLine "unknown " & u.Name & "|" & u.UserAgent
)vbs";

constexpr char kBrowscap[] =
    "[IE 6]\r\nbrowser=IE\r\nMajorVer=6\r\nPlatform=WinXP\r\nCSS=2\r\n"
    "[Mozilla/4.0 (compatible; MSIE 6.0*]\r\nparent=IE 6\r\nCookies=True\r\n";

TEST(RequestParser, CollectionsFromVBScript) {
  ScratchFolder app;
  app.Write("main.kel", kVbsScript);
  app.Write("browscap.ini", kBrowscap);
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(WithoutCr(run.out),
            "query 3 [1, 2] [] 0 True x y!\n"
            "key a 2\n"
            "key b 1\n"
            "key n 1\n"
            "raw a=1&a=2&b=&n=x+y%21\n"
            "form 2 a.txt 5 text/plain text value 0\n"
            "bytes Byte() 4\n"
            "cookies 2 1 True 1 x=1&y=2\n"
            "domain 16389 Invalid Header\n"
            "mismatch D\n"  // the engine reports TYPE_E_TYPEMISMATCH as "Type mismatch"
            "Set-Cookie: s=k=v%20w; path=/app|\n"
            "browser IE|IE 6|WinXP|True|True|2\n"
            "unknown Unknown Browser|curl/8\n");
}

TEST(RequestParser, CollectionsFromJScript) {
  ScratchFolder app;
  app.Write("main.kel", R"js(#language JScript
var c = Shell.Console;
var p = new ActiveXObject("Velmar.RequestParser");
var q = p.ParseQuery("a=1&a=2");
c.WriteLine(q.Count + " " + q("a") + " " + q.Key(1) + " " + q("a")(2));
var ck = p.ParseCookies("z=%41");
p.ResponseCookie(ck, "z").Secure = true;
c.WriteLine(p.SetCookieText(ck).replace(/\r\n/g, "|"));
c.WriteLine(Velmar.Encoding.HtmlFormat("<b onclick='x()'>hi</b><a href='javascript:x'>a</a>"));
)js");
  RunResult run = RunProgram({kRuntime, app.path() + "/main.kel"}, app.path());
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(WithoutCr(run.out), "1 1, 2 a 2\nSet-Cookie: z=A; path=/; secure|\n<b>hi</b><a>a</a>\n");
}

}  // namespace
}  // namespace main_test
