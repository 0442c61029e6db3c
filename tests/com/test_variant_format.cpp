// FormatNumber / FormatCurrency / FormatPercent / FormatDateTime for en-US,
// and the month and weekday names.
#include <gtest/gtest.h>

#include "com/variant.h"
#include "com/variant_convert.h"
#include "com/variant_format.h"

using namespace com;

namespace {

constexpr int D = kTriStateUseDefault;

// Runs a formatter that writes a BSTR and returns its text.
template <class F>
std::u16string Text(F&& format) {
  BSTR s = nullptr;
  EXPECT_EQ(format(&s), S_OK);
  std::u16string text(BstrView(s));
  SysFreeString(s);
  return text;
}

}  // namespace

TEST(FormatNumbers, DefaultsAndOptions) {
  enum Kind { Number, Currency, Percent };
  struct Case { Kind kind; Variant value; int digits, leading, parens, group; const char16_t* expected; };
  const Case cases[] = {
      {Number, Variant::R8(1234.567), -1, D, D, D, u"1,234.57"},
      {Number, Variant::R8(-1234.567), -1, D, D, D, u"-1,234.57"},
      {Number, Variant::R8(-1234.567), 1, D, kTriStateTrue, kTriStateFalse, u"(1234.6)"},
      {Number, Variant::R8(0.125), 2, D, D, D, u"0.13"},
      {Number, Variant::R8(2.5), 0, D, D, D, u"3"},
      {Number, Variant::R8(0.5), 2, kTriStateFalse, D, D, u".50"},
      {Number, Variant::R8(999.995), 2, D, D, D, u"1,000.00"},
      {Number, Variant::R8(-0.001), 2, D, D, D, u"0.00"},
      {Number, Variant::I4(1234567), 0, D, D, D, u"1,234,567"},
      {Number, Variant::Str(u"1,000.5"), 3, D, D, D, u"1,000.500"},
      {Number, Variant(), -1, D, D, D, u"0.00"},
      {Number, Variant::Currency(12345678), 4, D, D, D, u"1,234.5678"},
      {Currency, Variant::I4(-5), -1, D, D, D, u"($5.00)"},
      {Currency, Variant::I4(-5), -1, D, kTriStateFalse, D, u"-$5.00"},
      {Currency, Variant::R8(1234.5), -1, D, D, D, u"$1,234.50"},
      {Percent, Variant::R8(0.5), -1, D, D, D, u"50.00%"},
      {Percent, Variant::R8(-0.12345), 1, D, D, D, u"-12.3%"},
      {Percent, Variant::R8(12.5), 0, D, D, D, u"1,250%"},
      // Rounding that carries into a new digit, or leaves nothing to sign.
      {Number, Variant::R8(9.995), 2, D, D, D, u"10.00"},
      {Number, Variant::R8(-999999.5), 0, D, D, D, u"-1,000,000"},
      {Number, Variant::R8(0.995), 2, kTriStateFalse, D, D, u"1.00"},
      {Number, Variant::R8(0.05), 1, kTriStateFalse, D, D, u".1"},
      {Number, Variant::Str(u"-0.0049"), 2, D, D, D, u"0.00"},
      {Number, Variant::Currency(-5000), 0, D, D, D, u"-1"},
      {Currency, Variant::R8(-0.004), 2, D, D, D, u"$0.00"},
      // Digits far from the point: text exponents and long fractions.
      {Number, Variant::Str(u"1e30"), 0, D, D, D, u"1,000,000,000,000,000,000,000,000,000,000"},
      {Number, Variant::R8(1e-5), 20, D, D, D, u"0.00001000000000000000"},
      {Percent, Variant::Str(u"0.000001"), 4, D, D, D, u"0.0001%"},
      {Percent, Variant::R8(-1234.5), 0, D, kTriStateTrue, kTriStateFalse, u"(123450%)"},
  };
  for (const Case& c : cases) {
    const auto formatter = c.kind == Number ? VarFormatNumber : c.kind == Currency ? VarFormatCurrency : VarFormatPercent;
    EXPECT_EQ(Text([&](BSTR* out) { return formatter(&c.value, c.digits, c.leading, c.parens, c.group, 0, out); }),
              c.expected);
  }
  // More digits than fit the formatter's stack buffer.
  Variant huge = Variant::Str(u"1e200");
  std::u16string grouped = u"100";
  for (int i = 0; i < 66; ++i) grouped += u",000";
  EXPECT_EQ(Text([&](BSTR* out) { return VarFormatNumber(&huge, 2, D, D, D, 0, out); }), grouped + u".00");
  BSTR s = nullptr;
  Variant junk = Variant::Str(u"abc");
  EXPECT_EQ(VarFormatNumber(&junk, -1, D, D, D, 0, &s), DISP_E_TYPEMISMATCH);
  Variant beyondDouble = Variant::Str(u"1e400");
  EXPECT_EQ(VarFormatNumber(&beyondDouble, -1, D, D, D, 0, &s), DISP_E_OVERFLOW);
  Variant null = Variant::Null();
  EXPECT_EQ(VarFormatNumber(&null, -1, D, D, D, 0, &s), DISP_E_TYPEMISMATCH);
}

TEST(FormatDates, NamedFormats) {
  const Variant when = Variant::Date(36525 + (13 * 3600 + 2 * 60 + 3) / 86400.0);
  const char16_t* expected[] = {u"12/31/1999 1:02:03 PM", u"Friday, December 31, 1999", u"12/31/1999", u"1:02:03 PM",
                                u"13:02"};
  for (int format = 0; format <= 4; ++format) {
    EXPECT_EQ(Text([&](BSTR* out) { return VarFormatDateTime(&when, format, 0, out); }), expected[format]);
  }
  BSTR s = nullptr;
  const Variant text = Variant::Str(u"1/2/2003 4:05 AM");
  EXPECT_EQ(Text([&](BSTR* out) { return VarFormatDateTime(&text, 4, 0, out); }), u"04:05");
  EXPECT_EQ(VarFormatDateTime(&when, 5, 0, &s), E_INVALIDARG);
}

TEST(FormatDates, MonthAndWeekdayNames) {
  BSTR s = nullptr;
  EXPECT_EQ(Text([&](BSTR* out) { return VarMonthName(1, 0, 0, out); }), u"January");
  EXPECT_EQ(Text([&](BSTR* out) { return VarMonthName(9, 1, 0, out); }), u"Sep");
  EXPECT_EQ(VarMonthName(13, 0, 0, &s), E_INVALIDARG);
  EXPECT_EQ(Text([&](BSTR* out) { return VarWeekdayName(1, 0, 0, 0, out); }), u"Sunday");
  EXPECT_EQ(Text([&](BSTR* out) { return VarWeekdayName(7, 1, 1, 0, out); }), u"Sat");
  EXPECT_EQ(Text([&](BSTR* out) { return VarWeekdayName(1, 0, 2, 0, out); }), u"Monday");  // the week starts on Monday
  EXPECT_EQ(Text([&](BSTR* out) { return VarWeekdayName(7, 0, 2, 0, out); }), u"Sunday");
  EXPECT_EQ(VarWeekdayName(0, 0, 0, 0, &s), E_INVALIDARG);
}
