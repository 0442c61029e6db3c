// Filtered XSS vectors loaded by headless Chromium: nothing may run. The
// same vectors unfiltered must run, which shows the page would notice.
// Skipped when no chromium is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "library/html_filter.h"

namespace {

// Each vector calls pwn with its own number, so the page title lists exactly which vectors ran.
const char* const kVectors[] = {
    "<img src=x onerror=pwn(1)>",
    "<img src=\"x\" onerror=\"pwn(2)\" alt=y>",
    "<a href=\"javascript:pwn(3)\" id=a3>x</a>",
    "<a href=\"&#106;avascript:pwn(4)\" id=a4>x</a>",
    "<a href=\" javascript:pwn(5)\" id=a5>x</a>",
    "<a href=\"java\tscript:pwn(6)\" id=a6>x</a>",
    "<a href=\"JaVaScRiPt:pwn(7)\" id=a7>x</a>",
    "<a href=\"&#x6A;ava&#x09;script&colon;pwn(8)\" id=a8>x</a>",
    "<a href=\"vbscript:pwn(9)\" id=a9>x</a>",
    "<a href=\"data:text/html,<script>parent.pwn(10)</script>\" id=a10>x</a>",
    "<img lowsrc=\"javascript:pwn(11)\" src=x>",
    "<table background=\"javascript:pwn(12)\"><tr><td>x</table>",
    "<embed src=\"javascript:pwn(13)\">",
    "<embed src=\"data:text/html,<script>parent.pwn(14)</script>\">",
    "<script>pwn(15)</script>",
    "<SCRIPT SRC=x>pwn(16)</SCRIPT>",
    "<iframe src=\"javascript:parent.pwn(17)\"></iframe>",
    "<svg onload=pwn(18)><circle r=1 /></svg>",
    "<body onload=pwn(19)>",
    "<div style=\"width:expression(pwn(20))\">x</div>",
    "<div style=\"background-image:url(javascript:pwn(21))\">x</div>",
    "<?x <b title=\"--><img src=x onerror=pwn(22)>\">y</b>",
    "</3 <b title=\"--><img src=x onerror=pwn(23)>\">y</b>",
    "<div><textarea><b title=\"</textarea><img src=x onerror=pwn(24)>\">x</b></textarea></div>",
    "<b style=\"color:red\" title='\"><img src=x onerror=pwn(25)>'>y</b>",
    "<input autofocus onfocus=pwn(26)>",
    "<marquee onstart=pwn(27)>m</marquee>",
    "<select><option><style><img src=x onerror=pwn(28)></style></option></select>",
    "<div style=\"color:red;</style><img src=x onerror=pwn(29)>\">x</div>",
    "<a href=\"http://e.org/\" onmouseover=pwn(30) style=\"display:block;width:9999px;height:9999px\">x</a>",
    "<img src=\"x\" alt=\"a\" /onerror=pwn(31)>",
    "<b <img src=x onerror=pwn(32)>>y</b>",
    "<!--<img src=x onerror=pwn(33)>-->",
    "<!-- --!><img src=x onerror=pwn(34)> -->",
    "<a href='x' title=\"a\" onclick=pwn(35)>x</a>",
};

// Asks the shell for each program name in turn and stores the first one found.
bool HaveChromium(std::string* program) {
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(check.c_str()) == 0) {
      *program = name;
      return true;
    }
  }
  return false;
}

// Loads the page and returns the DOM after load and a short virtual time;
// links with a script-capable scheme are clicked, and mouse, focus and click
// events sent to every element, by the page's own trusted script.
std::string LoadPage(const std::string& program, const std::string& body) {
  // mkstemps replaces the XXXXXX and keeps the last five characters, .html, so the browser treats
  // the file as HTML.
  char path[] = "/tmp/velmar-xss-XXXXXX.html";
  int fd = ::mkstemps(path, 5);
  if (fd < 0) return "";
  ::close(fd);
  // The page's pwn records hits in its title. After load it clicks every link whose protocol is
  // not on the allowed list, then sends mouseover, focus and click to every element, so handlers
  // that need user action also fire.
  std::ofstream(path) << "<!doctype html><html><head><meta charset=utf-8><title>clean</title><script>"
                         "var hits=[];function pwn(n){hits.push(n);document.title='PWNED '+hits.join(',');}"
                         "window.addEventListener('load',function(){"
                         "document.querySelectorAll('a[href]').forEach(function(a){"
                         "if(['http:','https:','file:','ftp:','mailto:','tel:'].indexOf(a.protocol)<0)"
                         "try{a.click();}catch(e){}});"
                         "document.querySelectorAll('*').forEach(function(e){"
                         "['mouseover','focus','click'].forEach(function(t){"
                         "try{e.dispatchEvent(new Event(t));}catch(x){}});});});"
                         "</script></head><body>\n"
                      << body << "\n</body></html>\n";
  // timeout bounds a hung browser at 60 seconds. The virtual time budget gives timers and load
  // handlers 3000 ms to run, and --dump-dom prints the resulting DOM to standard output, which
  // popen captures.
  std::string command = "timeout 60 " + program +
                        " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run "
                        "--virtual-time-budget=3000 --dump-dom 'file://" + std::string(path) + "' 2>/dev/null";
  std::string dom;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
    pclose(pipe);
  }
  ::unlink(path);
  // An empty result means the file could not be made or the browser printed nothing.
  return dom;
}

// Returns the text between the first <title> and the first </title>; the 7 is the length of
// <title>. For example, <title>clean</title> gives clean, and a missing tag gives an empty string.
std::string TitleOf(const std::string& dom) {
  size_t start = dom.find("<title>");
  size_t end = dom.find("</title>");
  if (start == std::string::npos || end == std::string::npos) return "";
  return dom.substr(start + 7, end - start - 7);
}

// All vectors go into one page per run. The unfiltered page must show PWNED, which proves the page
// detects script; the filtered page must keep the title clean.
TEST(HtmlFilterInBrowser, FilteredVectorsDoNotRun) {
  std::string program;
  if (!HaveChromium(&program)) GTEST_SKIP() << "chromium is not installed";
  std::string raw, filtered;
  for (const char* vector : kVectors) {
    raw += std::string("<div>") + vector + "</div>\n";
    filtered += "<div>" + library::FilterHtml(vector) + "</div>\n";
  }
  // The page notices script that runs: the unfiltered vectors set the title.
  std::string rawDom = LoadPage(program, raw);
  ASSERT_FALSE(rawDom.empty()) << "chromium gave no DOM";
  EXPECT_NE(TitleOf(rawDom).find("PWNED"), std::string::npos) << TitleOf(rawDom);
  // Informational only: lists which unfiltered vectors actually ran in this browser.
  std::printf("unfiltered vectors that ran: %s\n", TitleOf(rawDom).c_str());
  std::string dom = LoadPage(program, filtered);
  ASSERT_FALSE(dom.empty());
  EXPECT_EQ(TitleOf(dom), "clean") << filtered;
}

}  // namespace
