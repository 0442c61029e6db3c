// The function library's text and date work below the interpreter, and the
// RegExp object as foreign code sees it through IDispatch (a large subject,
// the replacement forms, errors as EXCEPINFO).
#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "com/date_text.h"
#include "com/datetime.h"
#include "com/variant_convert.h"
#include "engines/vbscript/builtins_date.h"
#include "engines/vbscript/builtins_math.h"
#include "engines/vbscript/builtins_string.h"
#include "engines/vbscript/regexp.h"
#include "test_host.h"

namespace vbs_test {
namespace {

using com::Variant;
using namespace vbs::builtin;

struct ReplaceCase {
  const char16_t* text;
  const char16_t* find;
  const char16_t* with;
  size_t start;
  int32_t count;
  bool textCompare;
  const char16_t* expected;
};

TEST(LibraryText, ReplaceCases) {
  const ReplaceCase cases[] = {
      {u"aXbXc", u"X", u"-", 0, -1, false, u"a-b-c"},
      {u"aXbXc", u"x", u"-", 0, -1, false, u"aXbXc"},
      {u"aXbXc", u"x", u"--", 0, -1, true, u"a--b--c"},
      {u"aXbXc", u"X", u"-", 2, -1, false, u"b-c"},   // the result starts at start
      {u"aXbXc", u"X", u"-", 0, 1, false, u"a-bXc"},
      {u"aaaa", u"aa", u"b", 0, -1, false, u"bb"},     // no overlapping matches
      {u"abc", u"", u"-", 0, -1, false, u"abc"},
      {u"abc", u"b", u"x", 3, -1, false, u""},         // start past the end
      {u"abc", u"abcd", u"x", 0, -1, false, u"abc"},
      {u"aaa", u"aa", u"b", 0, -1, false, u"ba"},
      {u"abABab", u"AB", u"-", 0, 2, true, u"--ab"},   // counted, longer find, text compare
      {u"xaxbx", u"x", u"", 1, 2, false, u"ab"},
      // Pieces longer than the short-copy loop handles.
      {u"aaaaaaaaaaaaaaaaaaaaaaaaa|bbbbbbbbbbbbbbbbbbbbbbbbb", u"|", u"--------------------", 0, -1, false, u"aaaaaaaaaaaaaaaaaaaaaaaaa--------------------bbbbbbbbbbbbbbbbbbbbbbbbb"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceText(c.text, c.find, c.with, c.start, c.count, c.textCompare), c.expected) << Utf8(c.text);
}

TEST(LibraryText, SplitKeepsEmptyPiecesAndHonoursTheLimit) {
  auto pieces = SplitText(u",a,,b,", u",", -1, false);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], u"");
  EXPECT_EQ(pieces[2], u"");
  EXPECT_EQ(pieces[3], u"b");
  EXPECT_EQ(SplitText(u"a--b--c", u"--", 2, false).back(), u"b--c");
  EXPECT_TRUE(SplitText(u"", u",", -1, false).empty());
  EXPECT_TRUE(SplitText(u"a", u",", 0, false).empty());
  EXPECT_EQ(SplitText(u"aXbxc", u"x", -1, true).size(), 3u);
}

TEST(LibraryText, EscapeRoundTripsEveryCodeUnit) {
  std::u16string all;
  for (char32_t c = 1; c < 0x10000; c += 97) all.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(UnescapeText(EscapeText(all)), all);
  EXPECT_EQ(EscapeText(u"a b\u00e9\u20ac"), u"a%20b%E9%u20AC");
  // Incomplete escapes stay as they are.
  EXPECT_EQ(UnescapeText(u"%u12%4%"), u"%u12%4%");
}

TEST(LibraryText, FoldingAndAnsiCodes) {
  EXPECT_EQ(FoldText(u"ABC\u00c0\u0391\u0410\u0100"), u"abc\u00e0\u03b1\u0430\u0101");
  const std::u16string upper = u"ABZ\u00c0\u00de\u0178\u0391\u03a9\u0400\u0410\u042f\u0100\u0139\u0147\u014a\u0176\u017d";
  std::u16string lower;
  for (char16_t c : upper) lower.push_back(FoldCase(c));
  EXPECT_EQ(lower, u"abz\u00e0\u00fe\u00ff\u03b1\u03c9\u0450\u0430\u044f\u0101\u013a\u0148\u014b\u0177\u017e");
  for (size_t i = 0; i < upper.size(); ++i) EXPECT_EQ(UpperCase(lower[i]), upper[i]) << i;
  EXPECT_EQ(UpperCase(u'\u00f7'), u'\u00f7');
  EXPECT_EQ(UpperCase(u'\u03c2'), u'\u03a3');
  EXPECT_EQ(AnsiCodeOf(u'\u20ac'), 128);
  EXPECT_EQ(AnsiCodeOf(u'\u0178'), 159);
  EXPECT_EQ(AnsiCodeOf(u'\u3042'), '?');
  EXPECT_EQ(FindText(u"aab", u"ab", 0), 1u);
  EXPECT_EQ(FindText(u"ab", u"abc", 0), std::u16string_view::npos);
}

com::DATE Day(int y, int m, int d) { return static_cast<com::DATE>(com::DayNumberFromCivil(y, m, d)); }

TEST(LibraryDates, AddClampsTheDayAndRefusesLeavingTheRange) {
  com::DATE out;
  ASSERT_TRUE(AddToDate(DateInterval::kMonth, 1, Day(2000, 1, 31), &out));
  EXPECT_EQ(out, Day(2000, 2, 29));
  ASSERT_TRUE(AddToDate(DateInterval::kHour, -1, 0.0, &out));
  EXPECT_NEAR(com::DateToContinuous(out), -1.0 / 24, 1e-9);  // 12/29/1899 11:00 PM
  EXPECT_FALSE(AddToDate(DateInterval::kDay, 1, Day(9999, 12, 31), &out));
  EXPECT_FALSE(AddToDate(DateInterval::kYear, -1, Day(100, 6, 1), &out));
  ASSERT_TRUE(AddToDate(DateInterval::kSecond, 86400, Day(100, 1, 1), &out));
  EXPECT_EQ(out, Day(100, 1, 2));
}

TEST(LibraryDates, DifferencesCountBoundaries) {
  EXPECT_EQ(DateDifference(DateInterval::kYear, Day(1999, 12, 31), Day(2000, 1, 1), 1), 1);
  EXPECT_EQ(DateDifference(DateInterval::kHour, Day(2000, 1, 1) + 1.0 / 24 - 1e-9, Day(2000, 1, 1) + 1.0 / 24, 1), 0);
  EXPECT_EQ(DateDifference(DateInterval::kWeek, Day(2000, 1, 1), Day(2000, 1, 2), 1), 1);
  EXPECT_EQ(DateDifference(DateInterval::kWeek, Day(2000, 1, 1), Day(2000, 1, 2), 2), 0);
  EXPECT_EQ(DateDifference(DateInterval::kDay, Day(100, 1, 1), Day(9999, 12, 31), 1), 3615899);
  // Across day zero, where DATE's fraction changes direction.
  EXPECT_EQ(DateDifference(DateInterval::kHour, com::ContinuousToDate(-0.5), 0.25, 1), 18);
}

struct WeekCase {
  int y, m, d, firstDay, firstWeek, week;
};

TEST(LibraryDates, WeekOfYearRules) {
  const WeekCase cases[] = {
      {2005, 1, 1, 1, 1, 1},  {2005, 1, 1, 2, 2, 53}, {2005, 1, 3, 2, 2, 1},  {2005, 1, 1, 1, 3, 52},
      {2008, 12, 31, 2, 2, 1}, {2004, 12, 31, 2, 2, 53}, {2000, 12, 31, 1, 1, 54}, {2001, 1, 1, 2, 3, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DatePartOf(DateInterval::kWeek, Day(c.y, c.m, c.d), c.firstDay, c.firstWeek), c.week)
        << c.y << "-" << c.m << "-" << c.d << " " << c.firstDay << "/" << c.firstWeek;
}

TEST(LibraryMath, RndFollowsTheClassicGenerator) {
  EXPECT_FLOAT_EQ(NextRandom(true, -1.0f), 0.224007f);
  float again = NextRandom(true, -1.0f);
  EXPECT_FLOAT_EQ(again, 0.224007f);
  float next = NextRandom(false, 0);
  EXPECT_EQ(NextRandom(true, 0.0f), next);  // Rnd(0) repeats the last number
  EXPECT_GE(next, 0.0f);
  EXPECT_LT(next, 1.0f);
}

// --- RegExp through IDispatch ----------------------------------------------

class RegExp {
 public:
  RegExp() : object_(com::ComPtr<com::IDispatch>::Attach(vbs::CreateRegExpObject())) {}
  com::DISPID Id(const char16_t* name) {
    com::DISPID id = com::DISPID_UNKNOWN;
    com::LPCOLESTR names[] = {name};
    EXPECT_EQ(object_->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK) << Utf8(name);
    return id;
  }
  void Put(const char16_t* name, Variant value) {
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{&value, &named, 1, 1};
    ASSERT_EQ(object_->Invoke(Id(name), com::IID_NULL, 0, com::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                              nullptr),
              com::S_OK);
  }
  // Arguments first to last.
  com::HRESULT Call(const char16_t* name, std::vector<Variant> args, Variant* result, com::EXCEPINFO* info = nullptr) {
    std::reverse(args.begin(), args.end());
    com::DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
    return object_->Invoke(Id(name), com::IID_NULL, 0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &params,
                           result->out(), info, nullptr);
  }
  std::string Replace(const char16_t* subject, const char16_t* with) {
    Variant r;
    EXPECT_EQ(Call(u"Replace", {Variant::Str(subject), Variant::Str(with)}, &r), com::S_OK);
    return r.vt == com::VT_BSTR ? Utf8(com::BstrView(r.bstrVal)) : "?";
  }
  com::IDispatch* get() { return object_.get(); }

 private:
  com::ComPtr<com::IDispatch> object_;
};

Variant Member(com::IDispatch* d, const char16_t* name, std::vector<Variant> args = {}) {
  com::DISPID id = com::DISPID_UNKNOWN;
  com::LPCOLESTR names[] = {name};
  EXPECT_EQ(d->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK);
  com::DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
  Variant r;
  EXPECT_EQ(d->Invoke(id, com::IID_NULL, 0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &params, r.out(),
                      nullptr, nullptr),
            com::S_OK);
  return r;
}

struct ReplacementCase {
  const char16_t* with;
  const char* expected;
};

TEST(RegExpObject, EveryReplacementForm) {
  RegExp re;
  re.Put(u"Pattern", Variant::Str(u"(\\d)(\\d)?-(x)?"));
  const ReplacementCase cases[] = {
      {u"[$1]", "a[1]b"},    {u"[$2]", "a[2]b"},       {u"[$3]", "a[]b"},     // an unset group is empty
      {u"[$&]", "a[12-]b"},  {u"[$`]", "a[a]b"},       {u"[$']", "a[b]b"},
      {u"[$$]", "a[$]b"},    {u"[$4]", "a[$4]b"},      {u"[$10]", "a[10]b"},  // $1 then "0": group 10 is absent
      {u"[$01]", "a[1]b"},   {u"[$]", "a[$]b"},        {u"$", "a$b"},
      {u"[$x]", "a[$x]b"},   {u"[$0]", "a[$0]b"},
  };
  for (const auto& c : cases) EXPECT_EQ(re.Replace(u"a12-b", c.with), c.expected) << Utf8(c.with);
}

TEST(RegExpObject, TwoDigitGroupsUpToNinetyNine) {
  RegExp re;
  std::u16string pattern;
  for (int i = 0; i < 99; ++i) pattern += u"(.)";
  std::u16string subject;
  for (int i = 0; i < 99; ++i) subject.push_back(static_cast<char16_t>(u'0' + i % 10));
  re.Put(u"Pattern", Variant::Str(pattern));
  EXPECT_EQ(re.Replace(subject.c_str(), u"$99|$10|$1|$100"), "8|9|0|90");
}

TEST(RegExpObject, GlobalExecuteOverAMegabyte) {
  RegExp re;
  re.Put(u"Pattern", Variant::Str(u"b(\\d+)"));
  re.Put(u"Global", Variant::Bool(true));
  std::u16string subject;
  for (int i = 0; subject.size() < (1u << 20); ++i) subject += u"aaab" + Utf16(std::to_string(i)) + u" ";
  Variant matches;
  ASSERT_EQ(re.Call(u"Execute", {Variant::Str(subject)}, &matches), com::S_OK);
  ASSERT_EQ(matches.vt, com::VT_DISPATCH);
  Variant count = Member(matches.pdispVal, u"Count");
  ASSERT_EQ(count.vt, com::VT_I4);
  EXPECT_GT(count.lVal, 100000);
  Variant last = Member(matches.pdispVal, u"Item", {Variant::I4(count.lVal - 1)});
  Variant sub = Member(last.pdispVal, u"SubMatches");
  Variant first = Member(sub.pdispVal, u"Item", {Variant::I4(0)});
  EXPECT_EQ(Utf8(com::BstrView(first.bstrVal)), std::to_string(count.lVal - 1));
  Variant index = Member(last.pdispVal, u"FirstIndex");
  EXPECT_EQ(subject.substr(index.lVal, 1), u"b");
}

TEST(RegExpObject, BadPatternFailsAtUseWithTheEngineError) {
  RegExp re;
  re.Put(u"Pattern", Variant::Str(u"(a"));  // accepted when set
  Variant r;
  com::EXCEPINFO info{};
  ASSERT_EQ(re.Call(u"Test", {Variant::Str(u"a")}, &r, &info), com::DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, static_cast<com::HRESULT>(0x800A139Cu));  // 5020
  EXPECT_EQ(Utf8(com::BstrView(info.bstrDescription)), "Expected ')' in regular expression");
  com::ClearExcepInfo(&info);
  re.Put(u"Pattern", Variant::Str(u"a"));
  ASSERT_EQ(re.Call(u"Test", {Variant::Str(u"xa")}, &r), com::S_OK);
  EXPECT_EQ(r.boolVal, com::VARIANT_TRUE);
}

TEST(RegExpObject, RunawayBacktrackingIsAnErrorNotAShortAnswer) {
  RegExp re;
  re.Put(u"Pattern", Variant::Str(u"(a+)+$"));
  Variant r;
  com::EXCEPINFO info{};
  std::u16string subject(40, u'a');
  subject += u'b';
  ASSERT_EQ(re.Call(u"Test", {Variant::Str(subject)}, &r, &info), com::DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, static_cast<com::HRESULT>(0x800A001Cu));  // 28
  com::ClearExcepInfo(&info);
}

TEST(RegExpObject, LoneSurrogatesAreOrdinaryCodeUnits) {
  RegExp re;
  re.Put(u"Pattern", Variant::Str(u"."));
  re.Put(u"Global", Variant::Bool(true));
  std::u16string subject = {0xD800, u'a', 0xDC00};
  EXPECT_EQ(re.Replace(subject.c_str(), u"x"), "xxx");
  // Under IgnoreCase they are skipped, never an error.
  re.Put(u"IgnoreCase", Variant::Bool(true));
  Variant r;
  ASSERT_EQ(re.Call(u"Replace", {Variant::Str(subject), Variant::Str(u"x")}, &r), com::S_OK);
  EXPECT_EQ(com::BstrView(r.bstrVal), (std::u16string{0xD800, u'x', 0xDC00}));
}

TEST(RegExpObject, IgnoreCaseFoldsBeyondAscii) {
  RegExp re;
  re.Put(u"Pattern", Variant::Str(u"caf\u00e9 \u03c3"));
  re.Put(u"IgnoreCase", Variant::Bool(true));
  Variant r;
  ASSERT_EQ(re.Call(u"Test", {Variant::Str(u"CAF\u00c9 \u03a3")}, &r), com::S_OK);
  EXPECT_EQ(r.boolVal, com::VARIANT_TRUE);
}

}  // namespace
}  // namespace vbs_test
