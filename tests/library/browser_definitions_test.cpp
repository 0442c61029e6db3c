// Browser definitions: lookup order, the key rules, defaults, and the
// matcher against hostile user agents.
#include <gtest/gtest.h>

#include <string>

#include "library/browser_definitions.h"
#include "library_test_util.h"

namespace {

using library::BrowserDefinitions;
using library::WildcardMatch;

constexpr std::string_view kSmallFile =
    "; comment\r\n"
    "browser=Before\r\n"
    "[IE 6.0]\r\n"
    "browser=IE\r\n"
    "MajorVer=6\r\n"
    "MinorVer=0\r\n"
    "Version=6.0\r\n"
    "CSS=2x\r\n"
    "Frames=TRUE\r\n"
    "Tables=false\r\n"
    "Platform=Win32\r\n"
    "\r\n"
    "[Mozilla/4.0*]\r\n"
    "browser=Old\r\n"
    "[Mozilla/4.0 (compatible; MSIE 6.0*]\r\n"
    "parent=IE 6.0\r\n"
    "Cookies=true\r\n"
    "  [Opera #.*]  \r\n"
    "browser=Opera\r\n"
    "MajorVer=0\r\n"
    "[Mozilla/4.0 (compatible; MSIE 6.0; exact)]\r\n"
    "browser=Exact\r\n"
    "=ignored\r\n";

TEST(BrowserDefinitions, LookupOrderAndKeys) {
  auto store = BrowserDefinitions::Parse(kSmallFile);
  const auto* ie = store->Find("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  EXPECT_EQ(ie->name, "Mozilla/4.0 (compatible; MSIE 6.0*");
  EXPECT_EQ(ie->browser, "IE");
  EXPECT_EQ(ie->type, "IE 6");
  EXPECT_EQ(ie->version, "6.0");
  EXPECT_EQ(ie->platform, "Win32");
  EXPECT_EQ(ie->cssVersion, 2);
  EXPECT_TRUE(ie->flags[library::kBrowserFrames]);
  EXPECT_FALSE(ie->flags[library::kBrowserTables]);
  EXPECT_TRUE(ie->flags[library::kBrowserCookies]);
  EXPECT_EQ(store->Find("Mozilla/4.0 (X11)")->browser, "Old");
  EXPECT_EQ(store->Find("Mozilla/4.0 (compatible; MSIE 6.0; exact)")->browser, "Exact");
  EXPECT_EQ(store->Find("Opera 7.11")->type, "Opera");  // major version 0 adds nothing
  EXPECT_EQ(store->Find("Opera X.11")->name, "*");
  const auto* unknown = store->Find("");
  EXPECT_EQ(unknown->browser, "Unknown Browser");
  EXPECT_EQ(unknown->platform, "Unknown");
  EXPECT_TRUE(unknown->flags[library::kBrowserTables]);
}

TEST(BrowserDefinitions, DefaultsWithoutAFile) {
  auto store = BrowserDefinitions::Parse("");
  EXPECT_EQ(store->wildcardCount(), 1u);
  const auto* d = store->Find("Anything/1.0");
  EXPECT_EQ(d->name, "*");
  EXPECT_EQ(d->type, "Unknown Browser");
  EXPECT_EQ(d->cssVersion, 0);
}

TEST(BrowserDefinitions, WildcardRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},        {"a*", "a", true},          {"a*b", "a", false},     {"a?c", "abc", true},
      {"a?c", "ac", false},   {"#.#", "7.1", true},       {"#.#", "x.1", false},   {"*ab*cd", "xxabyycd", true},
      {"*ab*cd", "abcdx", false}, {"A*", "a", false},    {"a**", "a", true},      {"*a*a*a*a*b", "aaaaaaaaaa", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(BrowserDefinitions, HostileUserAgentStaysLinear) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  std::string agent(200000, 'a');
  EXPECT_FALSE(WildcardMatch(pattern, agent));
  std::string file = "[" + pattern + "]\r\nbrowser=Evil\r\n";
  auto store = BrowserDefinitions::Parse(file);
  EXPECT_EQ(store->Find(agent)->name, "*");
  EXPECT_EQ(store->Find(agent + "b")->browser, "Evil");
}

// The literal-prefix shortcut must find what trying every pattern finds.
TEST(BrowserDefinitions, FastLookupAgreesWithPlain) {
  std::string file;
  for (int i = 0; i < 300; ++i) {
    file += "[Mozilla/" + std::to_string(i % 7) + ".0 (*" + std::to_string(i) + "*)]\r\nbrowser=B" +
            std::to_string(i) + "\r\n";
    file += "[*Agent" + std::to_string(i) + "?]\r\nbrowser=A" + std::to_string(i) + "\r\n";
  }
  auto store = BrowserDefinitions::Parse(file);
  for (int i = 0; i < 400; ++i) {
    std::string agents[] = {"Mozilla/" + std::to_string(i % 9) + ".0 (x" + std::to_string(i) + "y)",
                            "My Agent" + std::to_string(i) + "z", std::to_string(i)};
    for (const std::string& agent : agents) EXPECT_EQ(store->Find(agent), store->FindPlain(agent)) << agent;
  }
}

TEST(BrowserDefinitions, ObjectThroughRequestParser) {
  using namespace library_test;
  auto parser = Create(u"Velmar.RequestParser");
  ASSERT_TRUE(parser);
  Variant cap = Do(parser.get(), u"BrowserCap", {Str(u"Mozilla/5.0 (Test)")});
  ASSERT_EQ(cap.vt, com::VT_DISPATCH);
  // No file space in this process: the defaults.
  EXPECT_EQ(Text(Do(cap.pdispVal, u"Name")), u"Unknown Browser");
  EXPECT_EQ(Text(Do(cap.pdispVal, u"UserAgent")), u"Mozilla/5.0 (Test)");
  EXPECT_EQ(Do(cap.pdispVal, u"Tables").boolVal, com::VARIANT_TRUE);
  EXPECT_EQ(Do(cap.pdispVal, u"CSSVersion").vt, com::VT_I2);
  EXPECT_EQ(Do(cap.pdispVal, u"JavaScript").boolVal, com::VARIANT_FALSE);
}

}  // namespace
