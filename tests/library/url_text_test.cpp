// The URL escaping the request parsers and cookies use, in several code pages.
#include <gtest/gtest.h>

#include "library/url_text.h"

namespace {

using library::UrlDecodeBytes;
using library::UrlEncodeBytes;

TEST(UrlText, DecodeRules) {
  struct Case {
    std::string in;
    uint32_t codePage;
    std::u16string out;
  };
  const Case cases[] = {
      {"a+b%41%u4E2D%", 65001, u"a bA\u4e2d%"},
      {"%C3%A9%e9", 65001, u"\u00e9\ufffd"},  // a lone byte that is not UTF-8
      {"%E9", 1252, u"\u00e9"},
      {"%u00e9x%u12", 1252, u"\u00e9x%u12"},
      {"%%41%4", 65001, u"%A%4"},
      {"%82%A0", 932, u"\u3042"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecodeBytes(c.in, c.codePage), c.out) << c.in;
}

TEST(UrlText, EncodeRules) {
  EXPECT_EQ(UrlEncodeBytes("a b+c/d", 65001), "a%20b%2Bc/d");
  EXPECT_EQ(UrlEncodeBytes("*-._:@~;&=\r", 65001), "*-._:@%7E%3B%26%3D%0D");
  EXPECT_EQ(UrlEncodeBytes("\xC3\xA9", 65001), "%C3%A9");
  // Both bytes of a double-byte character stay as they are.
  EXPECT_EQ(UrlEncodeBytes("\x82\xA0 \x81\x40", 932), "\x82\xA0%20\x81\x40");
}

}  // namespace
