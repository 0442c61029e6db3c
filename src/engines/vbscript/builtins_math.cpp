#include "engines/vbscript/builtins_math.h"

#include <cmath>
#include <cstring>

#include "com/datetime.h"
#include "com/variant_convert.h"
#include "com/variant_math.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs::builtin {
namespace {

using com::Variant;
using com::VARIANT;

constexpr uint32_t kInitialSeed = 0x50000;
thread_local uint32_t tRandomSeed = kInitialSeed;

uint32_t Step(uint32_t seed) { return (seed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu; }

// A number for the Var* routines: objects give their default value, arrays
// and objects without one are a type mismatch.
Variant NumericArg(CallContext& ctx, const VARIANT& arg) {
  Variant v = PlainArg(ctx, arg);
  if ((v.vt & com::VT_ARRAY) || v.vt == com::VT_DISPATCH || v.vt == com::VT_UNKNOWN || v.vt == com::VT_ERROR)
    RaiseRuntime(kErrTypeMismatch);
  return v;
}

using UnaryVarFn = com::HRESULT (*)(const VARIANT*, VARIANT*);

void ApplyUnary(CallContext& ctx, const VARIANT& arg, UnaryVarFn fn, Variant* result) {
  Variant v = NumericArg(ctx, arg);
  Variant out;
  com::HRESULT hr = fn(&v, &out);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  *result = std::move(out);
}

// Hex and Oct: Integer-sized values print in 16 bits, the rest in 32.
void Radix(CallContext& ctx, const VARIANT& arg, int bitsPerDigit, Variant* result) {
  Variant v = NumericArg(ctx, arg);
  if (v.vt == com::VT_NULL) {
    *result = Variant::Null();
    return;
  }
  uint32_t bits;
  if (v.vt == com::VT_I2 || v.vt == com::VT_BOOL || v.vt == com::VT_UI1 || v.vt == com::VT_EMPTY)
    bits = static_cast<uint16_t>(ConvertArg(ctx, v, com::VT_I2).iVal);
  else
    bits = static_cast<uint32_t>(LongArg(ctx, v));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char16_t buffer[16];
  char16_t* end = buffer + 16;
  char16_t* p = end;
  uint32_t mask = (1u << bitsPerDigit) - 1;
  do {
    *--p = static_cast<char16_t>(kDigits[bits & mask]);
    bits >>= bitsPerDigit;
  } while (bits);
  *result = Variant::Str(std::u16string_view(p, static_cast<size_t>(end - p)));
}

void MathOf(CallContext& ctx, const VARIANT& arg, double (*fn)(double), Variant* result) {
  double x = DoubleArg(ctx, arg);
  double y = fn(x);
  if (std::isinf(y)) RaiseRuntime(kErrOverflow);
  if (std::isnan(y)) RaiseRuntime(kErrInvalidCall);
  *result = Variant::R8(y);
}

}  // namespace

float NextRandom(bool hasArgument, float argument) {
  if (hasArgument && argument < 0) {
    uint32_t bits;
    std::memcpy(&bits, &argument, sizeof bits);
    tRandomSeed = (bits + (bits >> 24)) & 0xFFFFFFu;
    tRandomSeed = Step(tRandomSeed);
  } else if (!hasArgument || argument > 0) {
    tRandomSeed = Step(tRandomSeed);
  }
  return static_cast<float>(tRandomSeed) / 16777216.0f;
}

void SeedRandom(bool hasArgument, double argument) {
  if (!hasArgument) {
    com::SYSTEMTIME now;
    com::GetLocalTime(&now);
    argument = now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
  }
  // The high word of the double's upper half folds into the seed's upper
  // sixteen bits; the low byte of the old seed stays.
  uint64_t bits;
  std::memcpy(&bits, &argument, sizeof bits);
  uint32_t high = static_cast<uint32_t>(bits >> 32);
  uint32_t mixed = ((high & 0xFFFFu) ^ (high >> 16)) << 8;
  tRandomSeed = (tRandomSeed & 0xFFu) | (mixed & 0xFFFF00u);
}

void SeedRandomFromArgs(CallContext& ctx, com::VARIANT* args, uint32_t count) {
  if (Given(args, count, 0))
    SeedRandom(true, DoubleArg(ctx, args[0]));
  else
    SeedRandom(false, 0);
}

#define VBS_MATH_BUILTIN(name) void name(CallContext& ctx, com::VARIANT* args, uint32_t count, com::Variant* result)

VBS_MATH_BUILTIN(CCur) {
  (void)count;
  *result = ConvertArg(ctx, args[0], com::VT_CY);
}
VBS_MATH_BUILTIN(CDate) {
  (void)count;
  *result = ConvertArg(ctx, args[0], com::VT_DATE);
}
VBS_MATH_BUILTIN(CSng) {
  (void)count;
  *result = ConvertArg(ctx, args[0], com::VT_R4);
}

VBS_MATH_BUILTIN(Hex) {
  (void)count;
  Radix(ctx, args[0], 4, result);
}
VBS_MATH_BUILTIN(Oct) {
  (void)count;
  Radix(ctx, args[0], 3, result);
}

VBS_MATH_BUILTIN(Fix) {
  (void)count;
  ApplyUnary(ctx, args[0], com::VarFix, result);
}
VBS_MATH_BUILTIN(Int) {
  (void)count;
  ApplyUnary(ctx, args[0], com::VarInt, result);
}
VBS_MATH_BUILTIN(Abs) {
  (void)count;
  ApplyUnary(ctx, args[0], com::VarAbs, result);
}

VBS_MATH_BUILTIN(Round) {
  int32_t digits = OptionalLong(ctx, args, count, 1, 0);
  if (digits < 0) RaiseRuntime(kErrInvalidCall);
  Variant v = NumericArg(ctx, args[0]);
  if (v.vt == com::VT_BOOL) {  // a whole value already: it keeps its subtype
    *result = std::move(v);
    return;
  }
  Variant out;
  com::HRESULT hr = com::VarRound(&v, digits, &out);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  *result = std::move(out);
}

// RGB(r, g, b): a color as a Long, each part clipped to 255.
VBS_MATH_BUILTIN(RGB) {
  (void)count;
  int32_t color = 0;
  for (int i = 2; i >= 0; --i) {
    int32_t part = LongArg(ctx, args[i]);
    if (part < 0) RaiseRuntime(kErrInvalidCall);
    color = color * 256 + (part > 255 ? 255 : part);
  }
  *result = Variant::I4(color);
}

VBS_MATH_BUILTIN(Sgn) {
  (void)count;
  double x = DoubleArg(ctx, args[0]);
  *result = Variant::I2(static_cast<int16_t>(x < 0 ? -1 : x > 0 ? 1 : 0));
}

VBS_MATH_BUILTIN(Sqr) {
  (void)count;
  double x = DoubleArg(ctx, args[0]);
  if (x < 0) RaiseRuntime(kErrInvalidCall);
  *result = Variant::R8(std::sqrt(x));
}

VBS_MATH_BUILTIN(Exp) {
  (void)count;
  MathOf(ctx, args[0], [](double x) { return std::exp(x); }, result);
}

VBS_MATH_BUILTIN(Log) {
  (void)count;
  double x = DoubleArg(ctx, args[0]);
  if (x <= 0) RaiseRuntime(kErrInvalidCall);
  *result = Variant::R8(std::log(x));
}

VBS_MATH_BUILTIN(Sin) {
  (void)count;
  MathOf(ctx, args[0], [](double x) { return std::sin(x); }, result);
}
VBS_MATH_BUILTIN(Cos) {
  (void)count;
  MathOf(ctx, args[0], [](double x) { return std::cos(x); }, result);
}
VBS_MATH_BUILTIN(Tan) {
  (void)count;
  MathOf(ctx, args[0], [](double x) { return std::tan(x); }, result);
}
VBS_MATH_BUILTIN(Atn) {
  (void)count;
  MathOf(ctx, args[0], [](double x) { return std::atan(x); }, result);
}

VBS_MATH_BUILTIN(Rnd) {
  if (!Given(args, count, 0)) {
    *result = Variant::R4(NextRandom(false, 0));
    return;
  }
  *result = Variant::R4(NextRandom(true, ConvertArg(ctx, args[0], com::VT_R4).fltVal));
}

namespace {

// IsDate and IsNumeric answer False for an object without a default value
// instead of failing.
Variant ValueOrError(CallContext& ctx, const VARIANT& arg) {
  try {
    return PlainArg(ctx, arg);
  } catch (const ScriptError&) {
    return Variant::Error(com::DISP_E_TYPEMISMATCH);
  }
}

}  // namespace

VBS_MATH_BUILTIN(IsDate) {
  (void)count;
  Variant v = ValueOrError(ctx, args[0]);
  bool isDate = v.vt == com::VT_DATE;
  if (v.vt == com::VT_BSTR) {
    com::DATE d;
    isDate = com::SUCCEEDED(com::VarDateFromStr(v.bstrVal ? v.bstrVal : u"", com::LOCALE_EN_US, 0, &d));
  }
  *result = Variant::Bool(isDate);
}

VBS_MATH_BUILTIN(IsNumeric) {
  (void)count;
  Variant v = ValueOrError(ctx, args[0]);
  bool numeric = false;
  switch (v.vt) {
    case com::VT_EMPTY:
    case com::VT_I1: case com::VT_I2: case com::VT_I4: case com::VT_I8: case com::VT_INT:
    case com::VT_UI1: case com::VT_UI2: case com::VT_UI4: case com::VT_UI8: case com::VT_UINT:
    case com::VT_R4: case com::VT_R8: case com::VT_CY: case com::VT_DECIMAL: case com::VT_BOOL:
      numeric = true;
      break;
    case com::VT_BSTR: {
      double d;
      numeric = com::SUCCEEDED(com::VarR8FromStr(v.bstrVal ? v.bstrVal : u"", com::LOCALE_EN_US, 0, &d));
      break;
    }
    default:
      break;
  }
  *result = Variant::Bool(numeric);
}

}  // namespace vbs::builtin
