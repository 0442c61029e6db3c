// en-US number and date formatting behind FormatNumber, FormatCurrency,
// FormatPercent, FormatDateTime, MonthName and WeekdayName.
//
// Numbers are formatted from their decimal digits (15 significant digits for
// doubles, exact for currency and decimals) and rounded half away from zero,
// as the locale's number formatting does: FormatNumber(0.125, 2) is "0.13".
#include "com/variant_format.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "com/date_text.h"
#include "com/decimal_math.h"
#include "com/number_text.h"
#include "com/variant_convert.h"

namespace com {

namespace {

constexpr int kDefaultDigits = 2;
constexpr int kMaxDigits = 99;
// A value with more whole digits than this is beyond every numeric type.
constexpr int64_t kMaxDecimalExponent = 309;

// A number as decimal digits and a power of ten: value = digits * 10^exponent.
// The digits may have leading or trailing zeros; they live in `small` for
// doubles and in `storage` for text, so the struct stays where it was filled.
struct ScaledDigits {
  ScaledDigits() = default;
  ScaledDigits(const ScaledDigits&) = delete;
  ScaledDigits& operator=(const ScaledDigits&) = delete;

  bool negative = false;
  std::string_view digits;
  int64_t exponent = 0;
  char small[kMaxDoubleDigits];
  std::string storage;
};

// Reads "-123.45" as produced by the exact writers of currency and decimals.
void FromPlainText(const std::u16string& text, ScaledDigits* out) {
  std::u16string_view s = text;
  if (!s.empty() && s[0] == u'-') out->negative = true, s.remove_prefix(1);
  const size_t point = s.find(u'.');
  for (char16_t c : s)
    if (c != u'.') out->storage.push_back(static_cast<char>(c));
  out->digits = out->storage;
  out->exponent = point == std::u16string_view::npos ? 0 : -static_cast<int64_t>(s.size() - point - 1);
}

HRESULT ReadNumber(const VARIANT* in, ScaledDigits* out) {
  if (!in) return E_INVALIDARG;
  const VARIANT* v = in;
  Variant plain;
  if (v->vt & VT_BYREF) {
    HRESULT hr = VariantCopyInd(&plain, in);
    if (FAILED(hr)) return hr;
    v = &plain;
  }
  if (v->vt == VT_CY) {
    FromPlainText(FormatCurrencyText(v->cyVal), out);
    return S_OK;
  }
  if (v->vt == VT_DECIMAL) {
    FromPlainText(DecimalText(v->decVal), out);
    return S_OK;
  }
  if (v->vt == VT_BSTR) {
    ParsedNumber number;
    HRESULT hr = ParseNumberText(BstrView(v->bstrVal), &number);
    if (FAILED(hr)) return hr;
    if (!number.radix) {
      // Text is read as a number of some script type: nothing beyond a double's range.
      const size_t first = number.digits.find_first_not_of('0');
      if (first != std::string::npos &&
          number.exponent + static_cast<int64_t>(number.digits.size() - first) > kMaxDecimalExponent)
        return DISP_E_OVERFLOW;
      out->negative = number.negative;
      out->storage = std::move(number.digits);
      out->digits = out->storage;
      out->exponent = number.exponent;
      return S_OK;
    }
  }
  double d;
  HRESULT hr = v->vt == VT_R8 ? (d = v->dblVal, S_OK) : VariantToDouble(*v, &d);
  if (FAILED(hr)) return hr;
  int exponent10 = 0;
  const size_t count = WriteDoubleDigits(d, 15, out->small, &exponent10, &out->negative);
  out->digits = std::string_view(out->small, count);
  out->exponent = exponent10 - static_cast<int64_t>(count) + 1;
  return S_OK;
}

bool Resolve(int triState, bool defaultValue) { return triState == kTriStateUseDefault ? defaultValue : triState != 0; }

enum class Style { Number, Currency, Percent };

// Writes the number rounded half away from zero to `places` fraction digits:
// [-|(][$]whole[.fraction][%][)], the whole part grouped by threes on request.
HRESULT WriteNumber(const ScaledDigits& number, int places, bool leading, bool parens, bool group, Style style,
                    BSTR* out) {
  std::string_view d = number.digits;
  const size_t first = d.find_first_not_of('0');
  d = first == std::string_view::npos ? std::string_view() : d.substr(first);
  const int64_t count = static_cast<int64_t>(d.size());
  // The digit standing for 10^power.
  auto digitAt = [&](int64_t power) {
    const int64_t j = number.exponent + count - 1 - power;
    return j >= 0 && j < count ? d[static_cast<size_t>(j)] : '0';
  };
  const int64_t top = d.empty() ? 0 : number.exponent + count - 1;
  const size_t wholeCount = static_cast<size_t>(top > 0 ? top + 1 : 1);
  // The whole and fraction digits behind one spare '0' that takes a carry.
  const size_t size = 1 + wholeCount + static_cast<size_t>(places);
  char onStack[160];
  std::unique_ptr<char[]> onHeap;
  char* digits = onStack;
  if (size > sizeof onStack) {
    onHeap = std::make_unique<char[]>(size);
    digits = onHeap.get();
  }
  char* p = digits;
  *p++ = '0';
  for (int64_t power = static_cast<int64_t>(wholeCount) - 1; power >= -places; --power) *p++ = digitAt(power);
  if (digitAt(-static_cast<int64_t>(places) - 1) >= '5') {
    char* q = p - 1;
    for (; *q == '9'; --q) *q = '0';
    ++*q;
  }
  const char* whole = digits;
  size_t wholeSize = wholeCount + 1;
  while (wholeSize > 1 && *whole == '0') ++whole, --wholeSize;
  const char* fraction = digits + 1 + wholeCount;
  const bool zero = wholeSize == 1 && *whole == '0' &&
                    std::all_of(fraction, fraction + places, [](char c) { return c == '0'; });
  const bool negative = number.negative && !zero;
  const bool showWhole = !(wholeSize == 1 && *whole == '0' && !leading && places > 0);
  const bool inParens = negative && parens;
  const size_t commas = group ? (wholeSize - 1) / 3 : 0;
  const size_t length = (showWhole ? wholeSize + commas : 0) + (places > 0 ? 1 + static_cast<size_t>(places) : 0) +
                        (style == Style::Currency) + (style == Style::Percent) + (negative ? 1 + inParens : 0);
  if (length > 0x7FFFFFFFu / 2) return E_OUTOFMEMORY;
  *out = SysAllocStringForWrite(static_cast<uint32_t>(length));
  if (!*out) return E_OUTOFMEMORY;
  char16_t* w = *out;
  if (negative) *w++ = inParens ? u'(' : u'-';
  if (style == Style::Currency) *w++ = u'$';
  if (showWhole) {
    for (size_t i = 0; i < wholeSize; ++i) {
      if (group && i > 0 && (wholeSize - i) % 3 == 0) *w++ = u',';
      *w++ = static_cast<char16_t>(whole[i]);
    }
  }
  if (places > 0) {
    *w++ = u'.';
    for (int i = 0; i < places; ++i) *w++ = static_cast<char16_t>(fraction[i]);
  }
  if (style == Style::Percent) *w++ = u'%';
  if (inParens) *w++ = u')';
  return S_OK;
}

HRESULT Format(const VARIANT* in, int digits, int leading, int parens, int group, Style style, BSTR* out) {
  if (!out) return E_INVALIDARG;
  if (digits < -1 || digits > kMaxDigits) return E_INVALIDARG;
  ScaledDigits number;
  HRESULT hr = ReadNumber(in, &number);
  if (FAILED(hr)) return hr;
  if (style == Style::Percent) number.exponent += 2;  // times 100
  return WriteNumber(number, digits < 0 ? kDefaultDigits : digits, Resolve(leading, true),
                     Resolve(parens, style == Style::Currency), Resolve(group, true), style, out);
}

std::u16string Padded2(int value) {
  return {static_cast<char16_t>(u'0' + value / 10), static_cast<char16_t>(u'0' + value % 10)};
}

std::u16string Decimal(int value) {
  const std::string s = std::to_string(value);
  return AsciiToU16(s);
}

}  // namespace

HRESULT VarFormatNumber(const VARIANT* in, int digits, int includeLeadingDigit, int useParensForNegative,
                        int groupDigits, uint32_t /*flags*/, BSTR* out) {
  return Format(in, digits, includeLeadingDigit, useParensForNegative, groupDigits, Style::Number, out);
}

HRESULT VarFormatCurrency(const VARIANT* in, int digits, int includeLeadingDigit, int useParensForNegative,
                          int groupDigits, uint32_t /*flags*/, BSTR* out) {
  return Format(in, digits, includeLeadingDigit, useParensForNegative, groupDigits, Style::Currency, out);
}

HRESULT VarFormatPercent(const VARIANT* in, int digits, int includeLeadingDigit, int useParensForNegative,
                         int groupDigits, uint32_t /*flags*/, BSTR* out) {
  return Format(in, digits, includeLeadingDigit, useParensForNegative, groupDigits, Style::Percent, out);
}

HRESULT VarFormatDateTime(const VARIANT* in, int namedFormat, uint32_t /*flags*/, BSTR* out) {
  if (!in || !out) return E_INVALIDARG;
  if (namedFormat < 0 || namedFormat > 4) return E_INVALIDARG;
  Variant date;
  HRESULT hr = VariantChangeType(&date, in, 0, VT_DATE);
  if (FAILED(hr)) return hr;
  DateFields f;
  if (!DateToFields(date.date, &f)) return DISP_E_OVERFLOW;
  std::u16string text;
  switch (namedFormat) {
    case 0: hr = FormatDateText(date.date, 0, &text); break;
    case 1:
      text = std::u16string(WeekdayNameText(f.weekday, false)) + u", " + std::u16string(MonthNameText(f.month, false)) +
             u" " + Decimal(f.day) + u", " + Decimal(f.year);
      break;
    case 2: text = ShortDateText(f); break;
    case 3: text = LongTimeText(f); break;
    case 4: text = Padded2(f.hour) + u":" + Padded2(f.minute); break;
  }
  if (FAILED(hr)) return hr;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT VarMonthName(int month, int abbreviate, uint32_t /*flags*/, BSTR* out) {
  if (!out || month < 1 || month > 12) return E_INVALIDARG;
  *out = SysAllocString(MonthNameText(month, abbreviate != 0));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// firstDay: 1 = Sunday .. 7 = Saturday, 0 for the locale's (Sunday).
HRESULT VarWeekdayName(int weekday, int abbreviate, int firstDay, uint32_t /*flags*/, BSTR* out) {
  if (!out || weekday < 1 || weekday > 7 || firstDay < 0 || firstDay > 7) return E_INVALIDARG;
  const int first = firstDay == 0 ? 1 : firstDay;
  *out = SysAllocString(WeekdayNameText((weekday - 1 + first - 1) % 7, abbreviate != 0));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace com
