// en-US number text: the reader behind Var*FromStr and the writer behind
// VarBstrFromR8/R4/Cy.
//
// The reader accepts, in this order: blanks, an opening parenthesis, a sign
// and a "$" (any order), digits with thousands separators, a decimal point
// and fraction, an exponent (E or D), then a trailing "$", a closing
// parenthesis and blanks. "&H" and "&O" text is read as a 16-, 32- or 64-bit
// pattern depending on how many digits it has, so "&HFFFF" is -1.
#include "com/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace com {

namespace {

// Digits kept beyond this count only mark the value as inexact; 40 covers
// every decimal and integer type, the marker keeps doubles correctly rounded.
constexpr size_t kKeptDigits = 40;
// Any exponent beyond this over- or underflows every type.
constexpr int64_t kExponentCap = 100000;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "&H..." / "&O..." after the '&'. The pattern is sized by the digits written:
// up to 4 hex (6 octal) digits make a 16-bit value, up to 8 hex (11 octal) a
// 32-bit one, longer text a 64-bit one.
bool ParseRadix(std::u16string_view text, size_t pos, ParsedNumber* out) {
  int base = 8;
  if (pos < text.size() && (text[pos] == u'H' || text[pos] == u'h')) base = 16, ++pos;
  else if (pos < text.size() && (text[pos] == u'O' || text[pos] == u'o')) ++pos;
  uint64_t value = 0;
  int digits = 0;
  for (; pos < text.size(); ++pos) {
    const int d = HexValue(text[pos]);
    if (d < 0 || d >= base) break;
    if (digits == 0 && d == 0) {
      ++digits;  // leading zeros count for sizing like any digit
      continue;
    }
    if (value > (UINT64_MAX >> (base == 16 ? 4 : 3))) return false;
    value = value * base + d;
    ++digits;
  }
  if (digits == 0) return false;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos != text.size()) return false;
  int64_t sized;
  if (value <= 0xFFFF) sized = static_cast<int16_t>(static_cast<uint16_t>(value));
  else if (value <= 0xFFFFFFFFull) sized = static_cast<int32_t>(static_cast<uint32_t>(value));
  else sized = static_cast<int64_t>(value);
  out->radix = true;
  out->radixValue = out->negative ? -sized : sized;
  return true;
}

}  // namespace

HRESULT ParseNumberText(std::u16string_view text, ParsedNumber* out) {
  *out = ParsedNumber{};
  size_t pos = 0;
  const size_t n = text.size();
  bool paren = false, sign = false, dollar = false;
  for (;; ++pos) {
    while (pos < n && IsBlank(text[pos])) ++pos;
    if (pos >= n) return DISP_E_TYPEMISMATCH;
    const char16_t c = text[pos];
    if (c == u'(' && !paren && !sign) paren = true;
    else if ((c == u'+' || c == u'-') && !sign && !paren) sign = true, out->negative = c == u'-';
    else if (c == u'$' && !dollar) dollar = true;
    else break;
  }
  if (text[pos] == u'&') {
    if (paren || dollar) return DISP_E_TYPEMISMATCH;
    return ParseRadix(text, pos + 1, out) ? S_OK : DISP_E_TYPEMISMATCH;
  }

  bool anyDigit = false;
  auto takeDigit = [&](char16_t c, bool fraction) {
    anyDigit = true;
    if (out->digits.empty() && c == u'0') {
      if (fraction) --out->exponent;
      return;
    }
    if (out->digits.size() < kKeptDigits) {
      out->digits.push_back(static_cast<char>(c));
      if (fraction) --out->exponent;
    } else {
      if (!fraction) ++out->exponent;
      if (c != u'0') out->inexactTail = true;
    }
  };
  for (; pos < n; ++pos) {
    if (IsDigit(text[pos])) takeDigit(text[pos], false);
    else if (text[pos] == u',' && anyDigit) continue;
    else break;
  }
  if (pos < n && text[pos] == u'.') {
    for (++pos; pos < n && IsDigit(text[pos]); ++pos) takeDigit(text[pos], true);
  }
  if (!anyDigit) return DISP_E_TYPEMISMATCH;
  if (pos < n && (text[pos] == u'e' || text[pos] == u'E' || text[pos] == u'd' || text[pos] == u'D')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < n && (text[pos] == u'+' || text[pos] == u'-')) negativeExponent = text[pos++] == u'-';
    if (pos >= n || !IsDigit(text[pos])) return DISP_E_TYPEMISMATCH;
    int64_t e = 0;
    for (; pos < n && IsDigit(text[pos]); ++pos)
      if (e < kExponentCap) e = e * 10 + (text[pos] - u'0');
    out->exponent += negativeExponent ? -e : e;
  }
  while (pos < n && IsBlank(text[pos])) ++pos;
  if (pos < n && text[pos] == u'$' && !dollar) {
    ++pos;
    while (pos < n && IsBlank(text[pos])) ++pos;
  }
  if (paren) {
    if (pos >= n || text[pos] != u')') return DISP_E_TYPEMISMATCH;
    ++pos;
    out->negative = true;
  }
  while (pos < n && IsBlank(text[pos])) ++pos;
  if (pos != n) return DISP_E_TYPEMISMATCH;
  if (out->digits.empty()) out->exponent = 0, out->inexactTail = false;
  return S_OK;
}

bool ScaledMagnitude(const ParsedNumber& number, int scale, unsigned __int128* out) {
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 126;
  const std::string& d = number.digits;
  *out = 0;
  if (d.empty()) return true;
  const int64_t e = number.exponent + scale;
  const int64_t size = static_cast<int64_t>(d.size());
  const int64_t integerDigits = size + e;
  if (integerDigits > 38) return false;
  unsigned __int128 value = 0;
  for (int64_t i = 0; i < integerDigits; ++i) value = value * 10 + (i < size ? d[i] - '0' : 0);
  if (e < 0) {
    // The first dropped digit decides, the rest only break a tie.
    const int64_t first = integerDigits;  // index of the first fractional digit in d
    const int firstDigit = first >= 0 && first < size ? d[first] - '0' : 0;
    bool restNonZero = number.inexactTail;
    for (int64_t i = std::max<int64_t>(first + 1, 0); i < size && !restNonZero; ++i) restNonZero = d[i] != '0';
    if (first < 0) {  // every digit lies further right: below one half
      value = 0;
    } else if (firstDigit > 5 || (firstDigit == 5 && (restNonZero || (value & 1)))) {
      ++value;
    }
  }
  if (value >= kLimit) return false;
  *out = value;
  return true;
}

HRESULT ParsedToInteger(const ParsedNumber& number, int scale, __int128 minimum, __int128 maximum, __int128* out) {
  __int128 value;
  if (number.radix) {
    value = number.radixValue;
    for (int i = 0; i < scale; ++i) value *= 10;
  } else {
    unsigned __int128 magnitude;
    if (!ScaledMagnitude(number, scale, &magnitude)) return DISP_E_OVERFLOW;
    value = number.negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  }
  if (value < minimum || value > maximum) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

namespace {

// "ddd...e<exp>" with a trailing 1 standing in for dropped digits, so that
// the conversion rounds the way the full text would.
std::string ScientificText(const ParsedNumber& number) {
  std::string s = number.negative ? "-" : "";
  if (number.digits.empty()) return s + "0";
  s += number.digits;
  int64_t e = number.exponent;
  if (number.inexactTail) {
    s += '1';
    --e;
  }
  s += 'e';
  s += std::to_string(e);
  return s;
}

}  // namespace

HRESULT ParsedToDouble(const ParsedNumber& number, double* out) {
  if (number.radix) {
    *out = static_cast<double>(number.radixValue);
    return S_OK;
  }
  bool overflow = false;
  const double value = ScientificToDouble(ScientificText(number), &overflow);
  if (overflow) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

HRESULT ParsedToFloat(const ParsedNumber& number, float* out) {
  if (number.radix) {
    *out = static_cast<float>(number.radixValue);
    return S_OK;
  }
  const std::string text = ScientificText(number);
  float value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Out of range either way: decide by the magnitude's decimal exponent.
    const int64_t magnitude = number.exponent + static_cast<int64_t>(number.digits.size());
    if (magnitude > 0) return DISP_E_OVERFLOW;
    value = 0;
  }
  *out = value;
  return S_OK;
}

double ScientificToDouble(std::string_view text, bool* overflow) {
  *overflow = false;
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    const size_t e = text.find_first_of("eE");
    int64_t exponent = 0;
    if (e != std::string_view::npos) std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    size_t digits = 0;
    for (size_t i = 0; i < text.size() && i < e; ++i) digits += text[i] >= '0' && text[i] <= '9';
    *overflow = exponent + static_cast<int64_t>(digits) > 0;
    return 0;
  }
  return value;
}

size_t WriteDoubleDigits(double value, int precision, char* digits, int* exponent10, bool* negative) {
  *exponent10 = 0;
  *negative = false;
  if (value == 0) {
    digits[0] = '0';
    return 1;
  }
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, precision - 1);
  *written.ptr = '\0';
  // Collect the mantissa's digits, then trim trailing zeros.
  size_t count = 0;
  const char* p = buffer;
  if (*p == '-') *negative = true, ++p;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = *p;
  if (*p == 'e') {
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int e = 0;
    for (; *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
    *exponent10 = negativeExponent ? -e : e;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  return count;
}

DoubleDigits DigitsOfDouble(double value, int precision) {
  DoubleDigits result;
  char digits[kMaxDoubleDigits];
  const size_t count = WriteDoubleDigits(value, precision, digits, &result.exponent10, &result.negative);
  result.digits.assign(digits, count);
  return result;
}

// Fixed notation is used while the number has fewer integer digits than the
// precision and, below one, while it is not smaller than 0.0001 and all its
// significant digits fit within `precision` places after the point; otherwise
// "d.dddE+xx". (0.02 is "0.02" but 0.0199999997764826 is
// "1.99999997764826E-02", 0.00001 is "1E-05".)
std::u16string FormatDoubleText(double value, int precision) {
  if (std::isnan(value)) return u"-1.#IND";
  if (std::isinf(value)) return value > 0 ? u"1.#INF" : u"-1.#INF";
  // Whole numbers below 10^precision print as they are; this is the common
  // case of loop counters and sums and needs no digit rounding.
  if (value == std::trunc(value) && std::fabs(value) < std::pow(10.0, precision)) {
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    return std::u16string(buffer, written.ptr);
  }
  const DoubleDigits dd = DigitsOfDouble(value, precision);
  if (dd.digits == "0") return u"0";
  const int n = static_cast<int>(dd.digits.size());
  const int x = dd.exponent10;
  const bool scientific = x >= precision || x < -4 || (x < 0 && (-x - 1) + n > precision);
  std::string s = dd.negative ? "-" : "";
  if (scientific) {
    s += dd.digits[0];
    if (n > 1) s += '.' + dd.digits.substr(1);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    s += exponentText;
  } else if (x >= 0) {
    if (n <= x + 1) {
      s += dd.digits + std::string(static_cast<size_t>(x + 1 - n), '0');
    } else {
      s += dd.digits.substr(0, static_cast<size_t>(x + 1)) + '.' + dd.digits.substr(static_cast<size_t>(x + 1));
    }
  } else {
    s += "0." + std::string(static_cast<size_t>(-x - 1), '0') + dd.digits;
  }
  return AsciiToU16(s);
}

std::u16string FormatCurrencyText(CY value) {
  const bool negative = value.int64 < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value.int64) : static_cast<uint64_t>(value.int64);
  std::string s = negative ? "-" : "";
  s += std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04u", static_cast<unsigned>(fraction));
    std::string f = buffer;
    while (f.back() == '0') f.pop_back();
    s += '.' + f;
  }
  return AsciiToU16(s);
}

}  // namespace com
