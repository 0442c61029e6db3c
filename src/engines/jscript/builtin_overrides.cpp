#include "engines/jscript/builtin_overrides.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <ctime>
#include <string_view>
#include <utility>

#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/Date.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "engines/jscript/js_strings.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/override_support.h"
#include "engines/jscript/regexp_overrides.h"
#include "engines/jscript/script_exceptions.h"

namespace jscript {
namespace {

// ---- numbers

// The shortest decimal digits of a finite positive value and the power of
// ten of the first digit: 1.255 is "1255", 0.
void ShortestDigits(double value, std::string* digits, int* exponent) {
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, result.ptr - buffer);
  size_t e = text.find('e');
  digits->clear();
  for (char c : text.substr(0, e))
    if (c != '.') digits->push_back(c);
  *exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), *exponent);
  while (digits->size() > 1 && digits->back() == '0') digits->pop_back();
}

// Keeps the first keep digits, rounding half away from zero on the next
// one; true when the carry added a digit in front.
bool RoundDigits(std::string* digits, int keep) {
  if (keep < 0) {
    digits->clear();
    return false;
  }
  bool up = static_cast<size_t>(keep) < digits->size() && (*digits)[keep] >= '5';
  digits->resize(keep, '0');
  if (!up) return false;
  for (int i = keep - 1; i >= 0; --i) {
    if ((*digits)[i] != '9') {
      ++(*digits)[i];
      return false;
    }
    (*digits)[i] = '0';
  }
  digits->insert(digits->begin(), '1');
  return true;
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool ThisNumber(JSContext* cx, const JS::CallArgs& args, double* value) {
  if (args.thisv().isNumber()) {
    *value = args.thisv().toNumber();
    return true;
  }
  if (args.thisv().isObject()) {
    JS::RootedObject self(cx, &args.thisv().toObject());
    js::ESClass cls;
    if (!JS::GetBuiltinClass(cx, self, &cls)) return false;
    if (cls == js::ESClass::Number) return JS::ToNumber(cx, args.thisv(), value);
  }
  return ThrowJScriptError(cx, kNumberExpected);
}

bool ReturnAscii(JSContext* cx, const JS::CallArgs& args, const std::string& text) {
  JSString* str = JS_NewStringCopyN(cx, text.data(), text.size());
  if (!str) return false;
  args.rval().setString(str);
  return true;
}

bool IntegerArgument(JSContext* cx, const JS::CallArgs& args, unsigned index, double* out) {
  *out = 0;
  if (args.length() <= index || args[index].isUndefined()) return true;
  return JS::ToNumber(cx, args[index], out) && ((*out = std::isnan(*out) ? 0 : std::trunc(*out)), true);
}

bool ToFixed(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double value = 0, digits = 0;
  if (!ThisNumber(cx, args, &value) || !IntegerArgument(cx, args, 0, &digits)) return false;
  if (digits < 0 || digits > 20) return ThrowJScriptError(cx, kFractionDigitsRange);
  return ReturnAscii(cx, args, JScriptToFixed(value, static_cast<int>(digits)));
}

bool ToPrecision(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double value = 0, precision = 0;
  if (!ThisNumber(cx, args, &value)) return false;
  if (args.get(0).isUndefined()) return ReturnAscii(cx, args, NumberText(value));
  if (!IntegerArgument(cx, args, 0, &precision)) return false;
  if (precision < 1 || precision > 21) return ThrowJScriptError(cx, kPrecisionRange);
  return ReturnAscii(cx, args, JScriptToPrecision(value, static_cast<int>(precision)));
}

bool IsJsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0xA0 ||
         c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

// parseInt without a radix reads "0..." as octal, as JScript always did.
bool ParseInt(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool noRadix = args.get(1).isUndefined() || (args.get(1).isNumber() && args.get(1).toNumber() == 0);
  if (noRadix && args.length() > 0) {
    JS::RootedString str(cx, JS::ToString(cx, args[0]));
    if (!str) return false;
    std::u16string text;
    if (!CopyJsString(cx, str, &text)) return false;
    size_t p = 0;
    while (p < text.size() && IsJsSpace(text[p])) ++p;
    bool negative = p < text.size() && text[p] == u'-';
    if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) ++p;
    if (p + 1 < text.size() && text[p] == u'0' && text[p + 1] >= u'0' && text[p + 1] <= u'9') {
      double result = 0;
      for (++p; p < text.size() && text[p] >= u'0' && text[p] <= u'7'; ++p) result = result * 8 + (text[p] - u'0');
      args.rval().setNumber(negative ? -result : result);
      return true;
    }
  }
  return CallOriginal(cx, args);
}

// ---- strings

bool ThisString(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleString out) {
  if (args.thisv().isNullOrUndefined()) return ThrowJScriptError(cx, kObjectExpected);
  out.set(JS::ToString(cx, args.thisv()));
  return out != nullptr;
}

// substr with a negative start begins at 0, as JScript's does.
bool Substr(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedString str(cx);
  if (!ThisString(cx, args, &str)) return false;
  double size = static_cast<double>(JS_GetStringLength(str));
  double start = 0, length = size;
  if (!IntegerArgument(cx, args, 0, &start)) return false;
  if (args.length() > 1 && !args[1].isUndefined() && !IntegerArgument(cx, args, 1, &length)) return false;
  start = std::min(std::max(start, 0.0), size);
  length = std::min(std::max(length, 0.0), size - start);
  JSString* result = JS_NewDependentString(cx, str, static_cast<size_t>(start), static_cast<size_t>(length));
  if (!result) return false;
  args.rval().setString(result);
  return true;
}

// The HTML methods, with the upper-case tags JScript writes.
struct HtmlTag {
  const char* method;
  const char16_t* tag;
  const char16_t* attribute;  // null: no argument
};

constexpr HtmlTag kHtmlTags[] = {
    {"anchor", u"A", u"NAME"},     {"big", u"BIG", nullptr},       {"blink", u"BLINK", nullptr},
    {"bold", u"B", nullptr},       {"fixed", u"TT", nullptr},      {"fontcolor", u"FONT", u"COLOR"},
    {"fontsize", u"FONT", u"SIZE"}, {"italics", u"I", nullptr},    {"link", u"A", u"HREF"},
    {"small", u"SMALL", nullptr},  {"strike", u"STRIKE", nullptr}, {"sub", u"SUB", nullptr},
    {"sup", u"SUP", nullptr},
};

template <size_t Index>
bool HtmlMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const HtmlTag& tag = kHtmlTags[Index];
  JS::RootedString str(cx);
  std::u16string text, value;
  if (!ThisString(cx, args, &str) || !CopyJsString(cx, str, &text)) return false;
  std::u16string out = u"<";
  out += tag.tag;
  if (tag.attribute) {
    if (!ValueToU16String(cx, args.get(0), &value)) return false;
    out += u" ";
    out += tag.attribute;
    out += u"=\"" + value + u"\"";
  }
  out += u">" + text + u"</" + tag.tag + u">";
  JSString* result = NewJsString(cx, out);
  if (!result) return false;
  args.rval().setString(result);
  return true;
}

// ---- arrays and objects

// splice(start) removes nothing: a missing count is 0, as it was in JScript.
bool Splice(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1) return CallOriginal(cx, args);
  JS::RootedValueArray<2> list(cx);
  list[0].set(args[0]);
  list[1].setInt32(0);
  JS::RootedValue original(cx, OriginalOf(args));
  return JS::Call(cx, args.thisv(), original, list, args.rval());
}

// sort(null) sorts as sort() does.
bool Sort(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1 || !args[0].isNull()) return CallOriginal(cx, args);
  JS::RootedValue original(cx, OriginalOf(args));
  return JS::Call(cx, args.thisv(), original, JS::HandleValueArray::empty(), args.rval());
}

// Object.prototype.toString.call(null): JScript had no Null class.
bool ObjectToString(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isNullOrUndefined()) return CallOriginal(cx, args);
  return ReturnAscii(cx, args, "[object Object]");
}

// ---- dates

bool ThisTime(JSContext* cx, const JS::CallArgs& args, double* ms) {
  bool isDate = false;
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  if (!self || !JS::ObjectIsDate(cx, self, &isDate) || !isDate)
    return JS_IsExceptionPending(cx) ? false : ThrowJScriptError(cx, kDateExpected);
  return js::DateGetMsecSinceEpoch(cx, self, ms);
}

// getYear: years 1900 to 1999 as two digits, every other year in full.
bool GetYear(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!CallOriginal(cx, args)) return false;
  if (args.rval().isNumber()) {
    double sinceNineteenHundred = args.rval().toNumber();
    if (sinceNineteenHundred < 0 || sinceNineteenHundred > 99) args.rval().setNumber(sinceNineteenHundred + 1900);
  }
  return true;
}

bool SetTime(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double ms = 0;
  if (!ThisTime(cx, args, &ms)) return false;
  if (args.length() == 0) return ThrowJScriptError(cx, kArgumentNotOptional);
  return CallOriginal(cx, args);
}

constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

struct Moment {
  int year, month, day, weekDay, hour, minute, second;
  long offsetMinutes;  // local time minus UTC
};

Moment Split(double ms, bool local) {
  double seconds = std::floor(ms / 1000);
  // Years beyond what time_t and tm hold in full are rare in pages; the
  // arithmetic below stays within 64 bits for every valid time value.
  time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (local) localtime_r(&t, &parts);
  else gmtime_r(&t, &parts);
  return Moment{static_cast<int>(parts.tm_year) + 1900, parts.tm_mon, parts.tm_mday, parts.tm_wday, parts.tm_hour,
                parts.tm_min, parts.tm_sec, local ? parts.tm_gmtoff / 60 : 0};
}

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Zone(const Moment& m) {
  if (m.offsetMinutes == 0) return "UTC";
  long minutes = m.offsetMinutes < 0 ? -m.offsetMinutes : m.offsetMinutes;
  return std::string("UTC") + (m.offsetMinutes < 0 ? "-" : "+") + Two(static_cast<int>(minutes / 60)) +
         Two(static_cast<int>(minutes % 60));
}

std::string Year(int year) { return year > 0 ? std::to_string(year) : std::to_string(1 - year) + " B.C."; }

std::string Clock(const Moment& m) { return Two(m.hour) + ":" + Two(m.minute) + ":" + Two(m.second); }

std::string Clock12(const Moment& m) {
  int hour = m.hour % 12 == 0 ? 12 : m.hour % 12;
  return std::to_string(hour) + ":" + Two(m.minute) + ":" + Two(m.second) + (m.hour < 12 ? " AM" : " PM");
}

std::string DatePart(const Moment& m) {
  return std::string(kDayNames[m.weekDay]).substr(0, 3) + " " + std::string(kMonthNames[m.month]).substr(0, 3) + " " +
         std::to_string(m.day);
}

std::string LongDate(const Moment& m) {
  return std::string(kDayNames[m.weekDay]) + ", " + kMonthNames[m.month] + " " + std::to_string(m.day) + ", " +
         Year(m.year);
}

enum class DateForm { Full, Utc, DateOnly, TimeOnly, Locale, LocaleDate, LocaleTime };

std::string FormatDate(double ms, DateForm form) {
  if (std::isnan(ms)) return "NaN";
  Moment m = Split(ms, form != DateForm::Utc);
  switch (form) {
    case DateForm::Full: return DatePart(m) + " " + Clock(m) + " " + Zone(m) + " " + Year(m.year);
    case DateForm::Utc:
      return std::string(kDayNames[m.weekDay]).substr(0, 3) + ", " + std::to_string(m.day) + " " +
             std::string(kMonthNames[m.month]).substr(0, 3) + " " + Year(m.year) + " " + Clock(m) + " UTC";
    case DateForm::DateOnly: return DatePart(m) + " " + Year(m.year);
    case DateForm::TimeOnly: return Clock(m) + " " + Zone(m);
    case DateForm::Locale: return LongDate(m) + " " + Clock12(m);
    case DateForm::LocaleDate: return LongDate(m);
    case DateForm::LocaleTime: return Clock12(m);
  }
  return "NaN";
}

template <DateForm Form>
bool DateText(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double ms = 0;
  return ThisTime(cx, args, &ms) && ReturnAscii(cx, args, FormatDate(ms, Form));
}

// The year of "m/d/yy" is 19yy in JScript, where SpiderMonkey reads years
// below 50 as 20yy: the text with the century written out.
bool WithJScriptCentury(JSContext* cx, JS::HandleValue value, JS::MutableHandleValue out) {
  std::u16string text;
  if (!ValueToU16String(cx, value, &text)) return false;
  size_t first = text.find(u'/');
  size_t second = first == std::u16string::npos ? first : text.find(u'/', first + 1);
  if (second != std::u16string::npos) {
    size_t end = second + 1;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
    size_t digits = end - (second + 1);
    if (digits == 1 || digits == 2) text.insert(second + 1, digits == 1 ? u"190" : u"19");
  }
  JSString* str = NewJsString(cx, text);
  if (!str) return false;
  out.setString(str);
  return true;
}

bool ParseDate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValueArray<1> argv(cx);
  if (!WithJScriptCentury(cx, args.get(0), argv[0])) return false;
  JS::RootedValue original(cx, OriginalOf(args)), self(cx, args.thisv());
  return JS::Call(cx, self, original, argv, args.rval());
}

// new Date(text) reads the text as Date.parse does; every other use is the
// original constructor's.
bool ConstructDate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject original(cx);
  if (!JS_GetClassObject(cx, JSProto_Date, &original)) return false;
  JS::RootedValue originalValue(cx, JS::ObjectValue(*original));
  if (!args.isConstructing()) return JS::Call(cx, args.thisv(), originalValue, JS::HandleValueArray(args), args.rval());
  JS::RootedObject made(cx);
  if (args.length() == 1 && args[0].isString()) {
    JS::RootedValueArray<1> argv(cx);
    if (!WithJScriptCentury(cx, args[0], argv[0]) || !JS::Construct(cx, originalValue, argv, &made)) return false;
  } else if (!JS::Construct(cx, originalValue, JS::HandleValueArray(args), &made)) {
    return false;
  }
  args.rval().setObject(*made);
  return true;
}

// The global Date becomes the constructor above over the same prototype;
// Date.parse, Date.UTC and Date.now are inherited from the original.
bool InstallDateConstructor(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject original(cx), proto(cx, StandardPrototype(cx, JSProto_Date));
  if (!proto || !JS_GetClassObject(cx, JSProto_Date, &original)) return false;
  JSFunction* ctor = JS_DefineFunction(cx, global, "Date", ConstructDate, 7, JSFUN_CONSTRUCTOR);
  if (!ctor) return false;
  JS::RootedObject ctorObject(cx, JS_GetFunctionObject(ctor));
  return JS_DefineProperty(cx, ctorObject, "prototype", proto, JSPROP_READONLY | JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", ctorObject, 0) && JS_SetPrototype(cx, ctorObject, original);
}

template <size_t... I>
constexpr std::array<MethodOverride, sizeof...(I)> HtmlRows(std::index_sequence<I...>) {
  return {MethodOverride{kHtmlTags[I].method, HtmlMethod<I>, kHtmlTags[I].attribute ? 1u : 0u}...};
}

bool Install(JSContext* cx, JSProtoKey key, const MethodOverride* rows, size_t count) {
  JS::RootedObject proto(cx, StandardPrototype(cx, key));
  return proto && OverrideMethods(cx, proto, rows, count);
}

bool InstallOnConstructor(JSContext* cx, JSProtoKey key, const MethodOverride* rows, size_t count) {
  JS::RootedObject ctor(cx);
  return JS_GetClassObject(cx, key, &ctor) && OverrideMethods(cx, ctor, rows, count);
}

}  // namespace

std::string JScriptToFixed(double value, int fractionDigits) {
  if (std::isnan(value) || std::fabs(value) >= 1e21) return NumberText(value);
  std::string digits = "0";
  int exponent = 0;
  if (value != 0) ShortestDigits(std::fabs(value), &digits, &exponent);
  // The digits of |value| * 10^fractionDigits, rounded to an integer.
  int keep = exponent + 1 + fractionDigits;
  if (keep < 0) digits = "0";
  else if (keep == 0) digits = digits[0] >= '5' ? "1" : "0";
  else RoundDigits(&digits, keep);
  if (digits.empty()) digits = "0";
  if (fractionDigits > 0) {
    if (digits.size() < static_cast<size_t>(fractionDigits) + 1)
      digits.insert(0, static_cast<size_t>(fractionDigits) + 1 - digits.size(), '0');
    digits.insert(digits.size() - fractionDigits, 1, '.');
  }
  return (value < 0 ? "-" : "") + digits;
}

std::string JScriptToPrecision(double value, int precision) {
  if (!std::isfinite(value)) return NumberText(value);
  std::string digits(static_cast<size_t>(precision), '0');
  int exponent = 0;
  if (value != 0) {
    ShortestDigits(std::fabs(value), &digits, &exponent);
    if (RoundDigits(&digits, precision)) {
      ++exponent;
      digits.resize(precision);
    }
  }
  std::string out = value < 0 ? "-" : "";
  if (exponent < -6 || exponent >= precision) {
    out += digits[0];
    if (precision > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  } else if (exponent >= 0) {
    out += digits.substr(0, exponent + 1);
    if (exponent + 1 < precision) out += "." + digits.substr(exponent + 1);
  } else {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

uint32_t GroupsNamedBy(std::u16string_view word) {
  struct Row {
    std::u16string_view word;
    uint32_t groups;
  };
  static constexpr Row kRows[] = {
      {u"toFixed", kNumberGroup},     {u"toPrecision", kNumberGroup},   {u"parseInt", kParseIntGroup},
      {u"substr", kStringGroup},      {u"anchor", kStringGroup},        {u"big", kStringGroup},
      {u"blink", kStringGroup},       {u"bold", kStringGroup},          {u"fixed", kStringGroup},
      {u"fontcolor", kStringGroup},   {u"fontsize", kStringGroup},      {u"italics", kStringGroup},
      {u"link", kStringGroup},        {u"small", kStringGroup},         {u"strike", kStringGroup},
      {u"sub", kStringGroup},         {u"sup", kStringGroup},           {u"splice", kArrayGroup},
      {u"sort", kArrayGroup},         {u"toString", kObjectGroup | kDateGroup | kRegExpGroup},
      {u"Date", kDateTextGroup},          {u"getYear", kDateGroup},         {u"setTime", kDateGroup},
      {u"toUTCString", kDateGroup},   {u"toGMTString", kDateGroup},     {u"toDateString", kDateGroup},
      {u"toTimeString", kDateGroup},  {u"toLocaleString", kDateGroup},  {u"toLocaleDateString", kDateGroup},
      {u"toLocaleTimeString", kDateGroup}, {u"parse", kDateGroup},     {u"RegExp", kRegExpGroup},   {u"exec", kRegExpGroup},
      {u"test", kRegExpGroup},        {u"match", kRegExpGroup},         {u"replace", kRegExpGroup},
      {u"split", kRegExpGroup},       {u"search", kRegExpGroup},        {u"source", kRegExpGroup},
      {u"lastIndex", kRegExpGroup},
  };
  // Every word of every text comes here: most are turned away by a filter
  // on their length and first and last letters.
  constexpr auto key = [](std::u16string_view w) { return (w.size() * 7 + w[0] * 3 + w.back()) & 0xFF; };
  static const std::bitset<256> filter = [&] {
    std::bitset<256> bits;
    for (const auto& row : kRows) bits.set(key(row.word));
    return bits;
  }();
  if (word.empty() || word.size() > 18 || !filter.test(key(word))) return 0;
  for (const auto& row : kRows)
    if (row.word == word) return row.groups;
  return 0;
}

bool InstallOverrideGroups(JSContext* cx, JS::HandleObject global, uint32_t wanted, uint32_t* installed) {
  uint32_t missing = wanted & ~*installed;
  if (!missing) return true;
  static constexpr MethodOverride kNumber[] = {{"toFixed", ToFixed, 1}, {"toPrecision", ToPrecision, 1}};
  static constexpr auto kHtml = HtmlRows(std::make_index_sequence<std::size(kHtmlTags)>());
  static constexpr MethodOverride kString[] = {{"substr", Substr, 2}};
  static constexpr MethodOverride kArray[] = {{"splice", Splice, 2}, {"sort", Sort, 1}};
  static constexpr MethodOverride kObject[] = {{"toString", ObjectToString, 0}};
  static constexpr MethodOverride kDate[] = {
      {"getYear", GetYear, 0},
      {"setTime", SetTime, 1},
      {"toString", DateText<DateForm::Full>, 0},
      {"toUTCString", DateText<DateForm::Utc>, 0},
      {"toGMTString", DateText<DateForm::Utc>, 0},
      {"toDateString", DateText<DateForm::DateOnly>, 0},
      {"toTimeString", DateText<DateForm::TimeOnly>, 0},
      {"toLocaleString", DateText<DateForm::Locale>, 0},
      {"toLocaleDateString", DateText<DateForm::LocaleDate>, 0},
      {"toLocaleTimeString", DateText<DateForm::LocaleTime>, 0},
  };
  static constexpr MethodOverride kGlobal[] = {{"parseInt", ParseInt, 2}};
  static constexpr MethodOverride kDateStatics[] = {{"parse", ParseDate, 1}};
  // The full date group includes the text group's toString.
  if (missing & kDateGroup) missing &= ~kDateTextGroup;
  bool ok = (!(missing & kNumberGroup) || Install(cx, JSProto_Number, kNumber, std::size(kNumber))) &&
            (!(missing & kParseIntGroup) || OverrideMethods(cx, global, kGlobal, std::size(kGlobal))) &&
            (!(missing & kStringGroup) || (Install(cx, JSProto_String, kString, std::size(kString)) &&
                                           Install(cx, JSProto_String, kHtml.data(), kHtml.size()))) &&
            (!(missing & kArrayGroup) || Install(cx, JSProto_Array, kArray, std::size(kArray))) &&
            (!(missing & kObjectGroup) || Install(cx, JSProto_Object, kObject, std::size(kObject))) &&
            (!(missing & kDateGroup) || (Install(cx, JSProto_Date, kDate, std::size(kDate)) &&
                                         InstallOnConstructor(cx, JSProto_Date, kDateStatics, std::size(kDateStatics)) &&
                                         InstallDateConstructor(cx, global))) &&
            (!(missing & kDateTextGroup) || (Install(cx, JSProto_Date, kDate + 2, 1) && InstallDateConstructor(cx, global))) &&
            (!(missing & kRegExpGroup) || InstallRegExpOverrides(cx, global));
  if (ok) *installed |= missing | ((missing & kDateGroup) ? uint32_t{kDateTextGroup} : 0u);
  return ok;
}

}  // namespace jscript
