// Internal helpers of the automation layer: reading en-US number text into an
// exact digit form, and writing doubles, floats and currency the way
// VariantChangeType to VT_BSTR writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/variant.h"

namespace com {

// A number read from text, kept exactly so that each target type can round
// it once (a parse through double would round twice).
struct ParsedNumber {
  bool negative = false;
  bool radix = false;      // "&H" / "&O" text: the value is radixValue
  int64_t radixValue = 0;  // sized to 16, 32 or 64 bits by digit count, sign applied
  std::string digits;      // significant digits without leading zeros; empty for zero
  int64_t exponent = 0;    // the magnitude is digits * 10^exponent
  bool inexactTail = false;  // non-zero digits were dropped after those kept
};

// DISP_E_TYPEMISMATCH for empty or malformed text.
HRESULT ParseNumberText(std::u16string_view text, ParsedNumber* out);

// The magnitude times 10^scale, rounded half to even; false when it needs
// more than 126 bits.
bool ScaledMagnitude(const ParsedNumber& number, int scale, unsigned __int128* out);
// The signed value times 10^scale rounded half to even, checked against
// [minimum, maximum]: DISP_E_OVERFLOW outside.
HRESULT ParsedToInteger(const ParsedNumber& number, int scale, __int128 minimum, __int128 maximum, __int128* out);
// DISP_E_OVERFLOW when the value is beyond the type's range.
HRESULT ParsedToDouble(const ParsedNumber& number, double* out);
HRESULT ParsedToFloat(const ParsedNumber& number, float* out);

// Significant decimal digits of a finite double rounded to `precision`
// digits, trailing zeros removed: value = 0.d1d2... is not used; rather
// value = d1.d2d3... * 10^exponent10.
struct DoubleDigits {
  bool negative = false;
  std::string digits;  // "0" for zero
  int exponent10 = 0;
};
DoubleDigits DigitsOfDouble(double value, int precision);
// The same digits written into `digits` (room for kMaxDoubleDigits), returning
// how many were written; no allocation.
constexpr size_t kMaxDoubleDigits = 64;
size_t WriteDoubleDigits(double value, int precision, char* digits, int* exponent10, bool* negative);

// Reads "[-]digits[e[-]exponent]" text into a double without consulting the
// C locale; a magnitude beyond the type's range sets *overflow, one below its
// smallest value reads as zero.
double ScientificToDouble(std::string_view text, bool* overflow);

// CStr forms: "0.1", "1E+20", "1.5E-07", "-3.33333333333333E-02".
std::u16string FormatDoubleText(double value, int precision);
// Currency with up to four decimals and no trailing zeros: "12.5", "-0.0001".
std::u16string FormatCurrencyText(CY value);

inline std::u16string AsciiToU16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace com
