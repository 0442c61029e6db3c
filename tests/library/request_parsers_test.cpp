// The request collections from scripts' side (through Velmar.RequestParser)
// and the parsers against malformed and hostile input.
#include <gtest/gtest.h>

#include <string>

#include "com/datetime.h"
#include "library/library_error.h"
#include "library/request_dictionary.h"
#include "library/request_parsers.h"
#include "library_test_util.h"

namespace {

using namespace library_test;

ComPtr<com::IDispatch> ObjectOf(const Variant& v) {
  if (v.vt != com::VT_DISPATCH || !v.pdispVal) return {};
  v.pdispVal->AddRef();
  return ComPtr<com::IDispatch>::Attach(v.pdispVal);
}

Variant Get(com::IDispatch* object, std::u16string_view name, std::vector<Variant> args = {}) {
  return Do(object, name, std::move(args));
}

int32_t CountOf(com::IDispatch* object) { return Get(object, u"Count").lVal; }

class RequestParserTest : public ::testing::Test {
 protected:
  ComPtr<com::IDispatch> parser_ = Create(u"Velmar.RequestParser");

  ComPtr<com::IDispatch> Parse(std::u16string_view member, Variant arg) {
    return ObjectOf(Do(parser_.get(), member, {std::move(arg)}));
  }
};

TEST_F(RequestParserTest, QueryStringValueLists) {
  ASSERT_TRUE(parser_);
  auto query = Parse(u"ParseQuery", Str(u"a=1&a=2&b="));
  ASSERT_TRUE(query);
  EXPECT_EQ(CountOf(query.get()), 2);
  EXPECT_EQ(Text(Get(query.get(), u"Item")), u"a=1&a=2&b=");  // the raw text
  auto a = ObjectOf(Get(query.get(), u"Item", {Str(u"A")}));
  EXPECT_EQ(Text(Get(a.get(), u"Item")), u"1, 2");
  EXPECT_EQ(Text(Get(a.get(), u"Item", {Variant::I4(2)})), u"2");
  auto b = ObjectOf(Get(query.get(), u"Item", {Str(u"b")}));
  EXPECT_EQ(CountOf(b.get()), 1);
  EXPECT_EQ(Text(Get(b.get(), u"Item")), u"");
  auto c = ObjectOf(Get(query.get(), u"Item", {Str(u"c")}));
  EXPECT_EQ(CountOf(c.get()), 0);
  EXPECT_EQ(Get(c.get(), u"Item").vt, com::VT_EMPTY);
  EXPECT_EQ(Text(Get(query.get(), u"Key", {Variant::I4(1)})), u"a");
  EXPECT_EQ(Text(Get(query.get(), u"Key", {Str(u"B")})), u"b");
  EXPECT_EQ(Status(query.get(), u"Key", {Variant::I4(3)}), com::DISP_E_BADINDEX);
  EXPECT_EQ(Status(query.get(), u"Item", {Variant::I2(0)}), com::DISP_E_BADINDEX);
  EXPECT_TRUE(Get(query.get(), u"Exists", {Variant::I2(2)}).boolVal);
  EXPECT_FALSE(Get(query.get(), u"Exists", {Str(u"c")}).boolVal);
  Variant keys = Get(query.get(), u"Keys");
  ASSERT_EQ(keys.vt, com::VT_ARRAY | com::VT_VARIANT);
  ASSERT_EQ(keys.parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(Text(static_cast<com::VARIANT*>(keys.parray->pvData)[1]), u"b");
  Variant items = Get(query.get(), u"Items");
  ASSERT_EQ(items.vt, com::VT_ARRAY | com::VT_VARIANT);
  EXPECT_EQ(static_cast<com::VARIANT*>(items.parray->pvData)[0].vt, com::VT_DISPATCH);
}

TEST_F(RequestParserTest, QueryNamesAndDecoding) {
  struct Case {
    std::u16string query;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;  // key, joined value
  };
  const Case cases[] = {
      {u"=x&y", {{u"y", u""}}},
      {u"a&b=1", {{u"a&b", u"1"}}},
      {u"n=a+b%41%u4E2D%", {{u"n", u"a bA\u4e2d%"}}},
      {u"%41%4=%zz&&=&k", {{u"A%4", u"%zz"}, {u"&", u""}, {u"k", u""}}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    auto query = Parse(u"ParseQuery", Str(c.query));
    ASSERT_EQ(CountOf(query.get()), static_cast<int32_t>(c.pairs.size())) << std::string(c.query.begin(), c.query.end());
    for (size_t i = 0; i < c.pairs.size(); ++i) {
      EXPECT_EQ(Text(Get(query.get(), u"Key", {Variant::I4(static_cast<int32_t>(i + 1))})), c.pairs[i].first);
      auto list = ObjectOf(Get(query.get(), u"Item", {Str(c.pairs[i].first)}));
      EXPECT_EQ(Text(Get(list.get(), u"Item")), c.pairs[i].second);
    }
  }
}

std::string Part(const std::string& boundary, const std::string& headers, const std::string& content) {
  return "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

Variant Bytes(const std::string& s) { return ByteArrayValue(std::vector<uint8_t>(s.begin(), s.end())); }

TEST_F(RequestParserTest, MultipartFileAndField) {
  std::string body = Part("xyz", "Content-Disposition: form-data; name=\"up\"; filename=\"C:\\d\\a.bin\"\r\n"
                                 "Content-Type: application/octet-stream",
                          std::string("ab\0\r\ncd", 7)) +
                     Part("xyz", "Content-Disposition: form-data; name=text", "hello world") + "--xyz--\r\n";
  auto form = Parse(u"ParseMultipart", Bytes(body));
  ASSERT_TRUE(form);
  EXPECT_EQ(CountOf(form.get()), 2);
  auto up = ObjectOf(Get(form.get(), u"Item", {Str(u"UP")}));
  EXPECT_EQ(Get(up.get(), u"Size").lVal, 7);
  EXPECT_EQ(Text(Get(up.get(), u"FileName")), u"C:\\d\\a.bin");
  EXPECT_EQ(Text(Get(up.get(), u"ContentType")), u"application/octet-stream");
  std::vector<uint8_t> content = BytesOfArray(Get(up.get(), u"Item"));
  EXPECT_EQ(std::string(content.begin(), content.end()), std::string("ab\0\r\ncd", 7));
  auto item = ObjectOf(Get(up.get(), u"Item", {Variant::I4(1)}));
  EXPECT_EQ(Get(item.get(), u"Size").lVal, 7);
  auto text = ObjectOf(Get(form.get(), u"Item", {Str(u"text")}));
  EXPECT_EQ(Text(Get(text.get(), u"Item")), u"hello world");
  EXPECT_EQ(Get(text.get(), u"Size").lVal, 0);
  // The same body as a string goes through the thread's code page.
  auto again = Parse(u"ParseMultipart", Str(u"--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n\u00e9\r\n--b--"));
  auto t = ObjectOf(Get(again.get(), u"Item", {Str(u"t")}));
  EXPECT_EQ(Text(Get(t.get(), u"Item")), u"\u00e9");
  EXPECT_EQ(Status(parser_.get(), u"ParseMultipart", {Variant::Date(1.0)}), com::TYPE_E_TYPEMISMATCH);
}

TEST_F(RequestParserTest, MultipartRepeatedName) {
  std::string body = Part("q", "Content-Disposition: form-data; name=\"f\"; filename=\"a\"", "1") +
                     Part("q", "Content-Disposition: form-data; name=\"f\"; filename=\"b\"", "22") + "--q--";
  auto form = Parse(u"ParseMultipart", Bytes(body));
  auto f = ObjectOf(Get(form.get(), u"Item", {Str(u"f")}));
  EXPECT_EQ(CountOf(f.get()), 2);
  EXPECT_EQ(Text(Get(f.get(), u"FileName")), u"");
  EXPECT_EQ(Get(f.get(), u"Size").lVal, 0);
  EXPECT_EQ(Status(f.get(), u"Item"), com::DISP_E_PARAMNOTOPTIONAL);
  auto missing = ObjectOf(Get(form.get(), u"Item", {Str(u"zz")}));
  EXPECT_EQ(CountOf(missing.get()), 0);
  EXPECT_EQ(Get(missing.get(), u"Item").vt, com::VT_EMPTY);
}

// Malformed bodies keep what could be read.
TEST(MultipartParser, MalformedBodies) {
  const std::string good = Part("b", "Content-Disposition: form-data; name=\"a\"", "1");
  struct Case {
    const char* what;
    std::string body;
    size_t keys;
  };
  const Case cases[] = {
      {"no leading --", "xx" + good.substr(2) + "--b--", 0},
      {"cut off before a boundary", good + Part("b", "Content-Disposition: form-data; name=\"c\"", "2").substr(0, 50), 1},
      {"boundary ends the data", good + "--b", 0},
      {"unterminated quote ends the parse",
       good + Part("b", "Content-Disposition: form-data; name=\"c", "2") + good + "--b--", 1},
      {"quote does not run past its line",
       good + "--b\r\nContent-Disposition: form-data; name=\"c\r\nX: \"\r\n\r\n2\r\n--b--", 1},
      {"filename without =", good + Part("b", "Content-Disposition: form-data; name=c; filename", "2") + "--b--", 1},
      {"not form-data", Part("b", "Content-Disposition: attachment; name=c", "2") + "--b--", 0},
      {"empty name skipped", Part("b", "Content-Disposition: form-data; name=\"\"", "2") + good + "--b--", 1},
      {"boundary line over 72 bytes", "--" + std::string(71, 'z') + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" +
                                          std::string(71, 'z') + "--",
       0},
      {"boundary not at a line start is content",
       "--b\r\nContent-Disposition: form-data; name=a\r\n\r\nx--b\r\n--b--", 1},
      {"one byte", "-", 0},
  };
  for (const Case& c : cases) {
    auto* dictionary = new library::RequestDictionary();
    EXPECT_EQ(library::ParseMultipart(dictionary, c.body, 65001), com::S_OK) << c.what;
    EXPECT_EQ(dictionary->size(), c.keys) << c.what;
    dictionary->Release();
  }
}

TEST(MultipartParser, HostileSizes) {
  // A 200 KB boundary adds nothing and is not searched for.
  std::string huge = "--" + std::string(200 * 1024, 'B');
  std::string body = huge + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n" + huge + "--";
  auto* dictionary = new library::RequestDictionary();
  library::ParseMultipart(dictionary, body, 65001);
  EXPECT_EQ(dictionary->size(), 0u);
  dictionary->Release();
  // 20,000 parts, each its own name.
  std::string many;
  for (int i = 0; i < 20000; ++i)
    many += Part("k", "Content-Disposition: form-data; name=\"n" + std::to_string(i) + "\"", "v");
  many += "--k--";
  dictionary = new library::RequestDictionary();
  library::ParseMultipart(dictionary, many, 65001);
  EXPECT_EQ(dictionary->size(), 20000u);
  dictionary->Release();
  // A body of boundary look-alikes that never complete.
  const std::string boundary = "--" + std::string(70, 'k');
  std::string lookalikes = boundary + "\r\nContent-Disposition: form-data; name=a\r\n\r\n";
  for (int i = 0; i < 20000; ++i) lookalikes += "\n" + boundary.substr(0, 71) + "x";
  dictionary = new library::RequestDictionary();
  library::ParseMultipart(dictionary, lookalikes, 65001);
  EXPECT_EQ(dictionary->size(), 0u);
  dictionary->Release();
}

TEST_F(RequestParserTest, CookiesAndSubKeys) {
  auto cookies = Parse(u"ParseCookies", Str(u"a=1; b=x=1&y=2; c"));
  ASSERT_TRUE(cookies);
  EXPECT_EQ(CountOf(cookies.get()), 2);
  auto a = ObjectOf(Get(cookies.get(), u"Item", {Str(u"a")}));
  EXPECT_EQ(Text(Get(a.get(), u"Item")), u"1");
  EXPECT_FALSE(Get(a.get(), u"HasKeys").boolVal);
  auto b = ObjectOf(Get(cookies.get(), u"Item", {Str(u"B")}));
  EXPECT_TRUE(Get(b.get(), u"HasKeys").boolVal);
  EXPECT_EQ(Text(Get(b.get(), u"Item", {Str(u"x")})), u"1");
  EXPECT_EQ(Text(Get(b.get(), u"Item", {Variant::I4(2)})), u"2");
  EXPECT_EQ(Text(Get(b.get(), u"Item")), u"x=1&y=2");
  EXPECT_EQ(Get(b.get(), u"Item", {Str(u"nope")}).vt, com::VT_EMPTY);
  EXPECT_EQ(Text(Get(b.get(), u"Key", {Variant::I4(1)})), u"x");
  EXPECT_EQ(CountOf(b.get()), 2);
  Variant values = Get(b.get(), u"Items");
  ASSERT_EQ(values.vt, com::VT_ARRAY | com::VT_VARIANT);
  EXPECT_EQ(Text(static_cast<com::VARIANT*>(values.parray->pvData)[1]), u"2");
  auto writer = ObjectOf(Do(parser_.get(), u"ResponseCookie", {Obj(cookies.get()), Str(u"b")}));
  EXPECT_TRUE(Get(writer.get(), u"HasKeys").boolVal);
  Variant names = Get(writer.get(), u"Keys");
  EXPECT_EQ(Text(static_cast<com::VARIANT*>(names.parray->pvData)[0]), u"x");
  auto c = ObjectOf(Get(cookies.get(), u"Item", {Str(u"c")}));  // the shared empty cookie
  EXPECT_EQ(Text(Get(c.get(), u"Item")), u"");
  // A repeated name keeps the later value; a name without value is dropped.
  auto again = Parse(u"ParseCookies", Str(u"k=1;lone; k=%41+b"));
  EXPECT_EQ(CountOf(again.get()), 1);
  EXPECT_EQ(Text(Get(ObjectOf(Get(again.get(), u"Item", {Str(u"k")})).get(), u"Item")), u"A b");
}

TEST(CookieParser, HundredThousandPairs) {
  std::string header;
  for (int i = 0; i < 100000; ++i) header += "c" + std::to_string(i % 50000) + "=" + std::to_string(i) + "; ";
  auto* dictionary = new library::RequestDictionary();
  library::ParseCookies(dictionary, header, 65001);
  EXPECT_EQ(dictionary->size(), 50000u);
  dictionary->Release();
  std::string subKeys = "big=";
  for (int i = 0; i < 100000; ++i) subKeys += "k" + std::to_string(i) + "=v&";
  dictionary = new library::RequestDictionary();
  library::ParseCookies(dictionary, subKeys, 65001);
  EXPECT_EQ(dictionary->size(), 1u);
  dictionary->Release();
}

TEST_F(RequestParserTest, SetCookieLines) {
  auto cookies = Parse(u"ParseCookies", Str(u"t=a%20b; u=1"));
  auto s = ObjectOf(Do(parser_.get(), u"ResponseCookie", {Obj(cookies.get()), Str(u"s")}));
  ASSERT_TRUE(s);
  CallResult r;
  Call(s.get(), u"Item", kPut, {Str(u"k"), Str(u"v w")}, &r);
  EXPECT_EQ(r.hr, com::S_OK);
  EXPECT_EQ(Text(Do(parser_.get(), u"SetCookieText", {Obj(cookies.get())})), u"Set-Cookie: s=k=v%20w; path=/\r\n");
  // The new cookie is visible on the request side too.
  EXPECT_EQ(CountOf(cookies.get()), 3);
  auto t = ObjectOf(Do(parser_.get(), u"ResponseCookie", {Obj(cookies.get()), Str(u"t")}));
  Call(t.get(), u"Secure", kPut, {Variant::Bool(true)}, &r);
  com::SYSTEMTIME st{2026, 12, 0, 13, 10, 5, 9, 0};
  com::DATE date = 0;
  com::SystemTimeToVariantTime(&st, &date);
  Call(t.get(), u"Expires", kPut, {Variant::Date(date)}, &r);
  Call(t.get(), u"Domain", kPut, {Str(u"example.org")}, &r);
  EXPECT_EQ(Text(Do(parser_.get(), u"SetCookieText", {Obj(cookies.get())})),
            u"Set-Cookie: t=a%20b; expires=Sun, 13 Dec 2026 10:05:09 GMT; domain=example.org; path=/; secure\r\n"
            u"Set-Cookie: s=k=v%20w; path=/\r\n");
  EXPECT_EQ(Text(Do(parser_.get(), u"ResponseCookie", {Obj(cookies.get())})), u"t=a%20b; u=1");
}

TEST_F(RequestParserTest, CookieAttributesCannotAddHeaders) {
  auto cookies = Parse(u"ParseCookies", Str(u"u=1"));
  auto u = ObjectOf(Do(parser_.get(), u"ResponseCookie", {Obj(cookies.get()), Str(u"u")}));
  for (std::u16string_view member : {u"Domain", u"Path"}) {
    for (std::u16string_view bad : {u"a; secure", u"a\r\nSet-Cookie: x=1", u"a\nb", u"a\x01"}) {
      CallResult r;
      Call(u.get(), member, kPut, {Str(bad)}, &r);
      EXPECT_EQ(r.hr, com::DISP_E_EXCEPTION);
      EXPECT_EQ(r.info.wCode, library::kLibraryErrorCode);
      EXPECT_EQ(r.description(), u"Invalid Header");
    }
  }
  EXPECT_EQ(Text(Do(parser_.get(), u"SetCookieText", {Obj(cookies.get())})), u"");
  CallResult r;
  Call(u.get(), u"Item", kPut, {Str(u"a;b c")}, &r);
  EXPECT_EQ(Text(Do(parser_.get(), u"SetCookieText", {Obj(cookies.get())})), u"Set-Cookie: u=a%3Bb%20c; path=/\r\n");
}

TEST_F(RequestParserTest, CookieDictionaryRequired) {
  auto query = Parse(u"ParseQuery", Str(u"a=1"));
  EXPECT_EQ(Status(parser_.get(), u"ResponseCookie", {Obj(query.get()), Str(u"a")}), com::TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(Status(parser_.get(), u"SetCookieText", {Obj(parser_.get())}), com::TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(Status(parser_.get(), u"SetCookieText", {Str(u"x")}), com::TYPE_E_TYPEMISMATCH);
}

}  // namespace
