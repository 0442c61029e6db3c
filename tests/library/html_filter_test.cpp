// The HTML filter: exact output for the tag rules and the safety mends, and
// bounded work on hostile nesting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "com/codepage.h"
#include "library/html_filter.h"

namespace {

using library::FilterHtml;

// One filter expectation: a label for failure messages, the input and the exact output required.
struct FilterCase {
  const char* what;
  std::string input;
  std::string output;
};

void ExpectCases(const std::vector<FilterCase>& cases) {
  // Outputs must match byte for byte, line breaks included, and a failure names the case and its
  // input.
  for (const FilterCase& c : cases) EXPECT_EQ(FilterHtml(c.input), c.output) << c.what << ": " << c.input;
}

// Block tags come out on their own lines with CRLF, missing end tags of rows and cells are added,
// and tags outside their allowed parents or unknown to the filter are dropped while their text
// stays.
TEST(HtmlFilter, TagAndTextRules) {
  ExpectCases({
      {"blank after a bold word kept", "<b>bold</b> more text", "<b>bold</b> more text"},
      {"leading white space dropped", "  \r\n lead  word", "lead word"},
      {"script removed", "a<script>x()</script>b", "ab"},
      {"script in capitals with attributes", "a<SCRIPT type=x>x</Script >b", "ab"},
      {"unterminated script swallows the rest", "a<script>x", "a"},
      {"comment removed", "a<!-- c -->b", "ab"},
      {"unterminated comment swallows the rest", "a<!-- c b", "a"},
      {"<!-- followed by a name byte is a tag", "a<!--x>b", "ab"},
      {"td outside a table dropped", "<td>x</td>", "x"},
      {"table rows and cells closed",
       "<table><tr><td>a</td><td>b</table>",
       "<table>\r\n<tr>\r\n<td>a</td>\r\n<td>b</td>\r\n</tr>\r\n</table>"},
      {"unknown tags vanish, text stays", "<form action=x>in</form><iframe src=x>f</iframe>", "inf"},
      {"title and its words dropped", "<title>T words</title> <b>x</b>", "<b>x</b>"},
      {"p is not a container; b closed at the end", "<p>a</p> <b>b", "<p>a <b>b</b>"},
      {"tags lower-cased, attributes re-quoted", "<B ALIGN=left>x</B>", "<b align=\"left\">x</b>"},
      {"single quotes around a double quote", "<img alt='a\"b'>", "<img alt='a\"b'>"},
      {"attribute without value dropped", "<td><table><tr><td nowrap>x",
       "<table>\r\n<tr>\r\n<td>x</td>\r\n</tr>\r\n</table>"},
      {"double equals drops the attribute", "<b title==x>y</b>", "<b>y</b>"},
      {"preformatted white space kept", "<pre>a  b\n c</pre>d", "<pre>a  b\n c</pre>\r\nd"},
      {"br breaks the line", "a<br>b", "a<br>\r\nb"},
      {"end tag of an unopened tag ignored", "a</b>c", "ac"},
      {"li without an open list", "<ul><li>a<li>b</ul>", "<ul>\r\n<li>a\r\n<li>b\r\n</ul>"},
  });
}

// Dangerous hrefs and handlers are dropped, unquoted values are re-quoted, and style keeps only
// allowed properties, lower-cased, each ending in a semicolon.
TEST(HtmlFilter, AttributesAndStyles) {
  ExpectCases({
      {"javascript href, handler and unquoted title",
       "<a href='javascript:x' onclick=y title=t>l</a>", "<a title=\"t\">l</a>"},
      {"only listed style properties",
       "<div style=\"color: red; position: absolute\">x</div>", "<div style=\"color: red;\">x</div>"},
      {"style property names lower-cased", "<b style='COLOR:blue'>x</b>", "<b style=\"color:blue;\">x</b>"},
      {"a style with nothing kept is not written", "<b style='position:fixed'>x</b>", "<b>x</b>"},
      {"http href kept", "<a href=\"http://e.org/?a=1&amp;b=2\">l</a>", "<a href=\"http://e.org/?a=1&amp;b=2\">l</a>"},
      {"relative src kept", "<img src=\"pics/a.png\">", "<img src=\"pics/a.png\">"},
      {"mailto kept", "<a href=\"mailto:a@b.c\">m</a>", "<a href=\"mailto:a@b.c\">m</a>"},
  });
}

// Each of these would let script run in a browser if the filter wrote the
// text as the tag rules alone say.
TEST(HtmlFilter, HostileMarkupIsInert) {
  // A < that does not start a kept tag comes out as &lt;, and markup inside attribute values is
  // escaped as well. A URL whose scheme, once references, blanks and control bytes are resolved,
  // is script-capable loses the whole attribute.
  ExpectCases({
      {"lone < written as a reference", "a < b", "a &lt; b"},
      {"<? cannot open a bogus comment", "<?x <b title=\"-->\">y</b>", "&lt;?x <b title=\"--&gt;\">y</b>"},
      {"</3 cannot open a bogus comment", "</3 <b>", "&lt;/3 <b></b>"},
      {"textarea breakout through a value",
       "<div><textarea><b title=\"</textarea><img src=x onerror=alert(1)>\">x</b></textarea></div>",
       "<div>\r\n<textarea><b title=\"&lt;/textarea&gt;&lt;img src=x onerror=alert(1)&gt;\">x</b></textarea>\r\n</div>"},
      {"markup in a style value", "<b style=\"color:red</style><script>\">x</b>",
       "<b style=\"color:red&lt;/style&gt;&lt;script&gt;;\">x</b>"},
      {"entity-spelled scheme", "<a href='&#106;avascript:x'>l</a>", "<a>l</a>"},
      {"hex entity scheme", "<a href='&#x6A;avascript&#58;x'>l</a>", "<a>l</a>"},
      {"named colon", "<a href='javascript&colon;x'>l</a>", "<a>l</a>"},
      {"leading blank", "<a href=' javascript:x'>l</a>", "<a>l</a>"},
      {"leading control byte", "<a href='\x01javascript:x'>l</a>", "<a>l</a>"},
      {"tab inside the scheme", "<img src='java\tscript:x'>", "<img>"},
      {"entity tab inside the scheme", "<img src='java&Tab;script:x'>", "<img>"},
      {"mixed case", "<a href='JaVaScRiPt:x'>l</a>", "<a>l</a>"},
      {"vbscript", "<a href='vbscript:msgbox'>l</a>", "<a>l</a>"},
      {"data", "<img src='data:text/html;base64,PHNjcmlwdD4='>", "<img>"},
      {"lowsrc", "<img lowsrc='javascript:x'>", "<img>"},
      {"background", "<table background='javascript:x'><tr><td>a</table>",
       "<table>\r\n<tr>\r\n<td>a</td>\r\n</tr>\r\n</table>"},
      {"embed src", "<embed src='javascript:x'>", "<embed>"},
      {"unknown reference before the scheme", "<a href='java&foo;script:x'>l</a>", "<a>l</a>"},
      {"style backslash", "<b style='color:\\72 ed'>x</b>", "<b>x</b>"},
      {"style comment", "<b style='color:red/**/'>x</b>", "<b>x</b>"},
      {"style expression", "<b style='width:EXPRESSION(alert(1))'>x</b>", "<b>x</b>"},
      {"style reference", "<b style='width:&#92;65xpression(1)'>x</b>", "<b>x</b>"},
      {"svg and handlers", "<svg onload=alert(1)><b onmouseover=x>y</b></svg>", "<b>y</b>"},
      {"unterminated quote at the end", "<b title=\"x", "<b></b>"},
  });
}

// Each word and its blank take 10 columns, so eight words end at column 79 (8 times 10, minus 1).
TEST(HtmlFilter, WordsWrapNearColumn78) {
  std::string input;
  for (int i = 0; i < 16; ++i) input += "abcdefghi ";
  // Eight words reach column 79; the next blank falls past 78 and breaks.
  std::string line = "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi";
  EXPECT_EQ(FilterHtml(input), line + "\r\n" + line);
  std::string longWord(200, 'x');
  // A word longer than a line is never split; the break comes at the next blank after it.
  EXPECT_EQ(FilterHtml("a " + longWord + " b"), "a " + longWord + "\r\nb");
}

// Of 100000 opening tags only 256 are kept, and those 256 are closed at the end of the input.
TEST(HtmlFilter, NestingStopsAt256OpenTags) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "<b>";
  input += "x";
  std::string out = FilterHtml(input);
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "<b>";
  expected += "x";
  for (int i = 0; i < 256; ++i) expected += "</b>";
  EXPECT_EQ(out, expected);
  // Crossed table parts make the stack walks work hardest.
  std::string tables;
  for (int i = 0; i < 20000; ++i) tables += "<table><tr><td><div><tbody><th>";
  // Only non-empty output is checked; the bound on work is that the call returns.
  EXPECT_FALSE(FilterHtml(tables).empty());
}

// Four threads each filter the same input 2000 times. Every thread counts mismatches in its own
// slot, so no counter is written by two threads.
TEST(HtmlFilter, CallsRunInParallel) {
  const std::string input = "<table><tr><td><b style='color:red'>x</b> y<td><a href='http://a'>z</a></table>";
  // The reference output is computed once, before any thread starts.
  const std::string expected = FilterHtml(input);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i)
        if (FilterHtml(input) != expected) ++mismatches[t];
    });
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// HtmlFormat takes and returns UTF-16. Non-ASCII letters and CJK characters must come through
// unchanged while the tag is lower-cased.
TEST(HtmlFilter, ScriptFacingFormConvertsUtf16) {
  std::u16string out;
  ASSERT_EQ(library::HtmlFormat(u"<B>\u00e9t\u00e9 \u4e2d</B>", &out), com::S_OK);
  EXPECT_EQ(out, u"<b>\u00e9t\u00e9 \u4e2d</b>");
}

}  // namespace
