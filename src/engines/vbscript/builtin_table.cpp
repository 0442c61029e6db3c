#include <algorithm>
#include <iterator>

#include "engines/vbscript/builtins.h"
#include "engines/vbscript/builtins_core.h"
#include "engines/vbscript/builtins_date.h"
#include "engines/vbscript/builtins_format.h"
#include "engines/vbscript/builtins_math.h"
#include "engines/vbscript/builtins_object.h"
#include "engines/vbscript/builtins_string.h"

namespace vbs {
namespace {

// Sorted by name (checked below): lookup is a binary search.
constexpr Builtin kBuiltins[] = {
    {u"abs", 1, 1, builtin::Abs},
    {u"array", 0, 255, builtin::Array},
    {u"asc", 1, 1, builtin::Asc},
    {u"ascb", 1, 1, builtin::AscB},
    {u"ascw", 1, 1, builtin::AscW},
    {u"atn", 1, 1, builtin::Atn},
    {u"cbool", 1, 1, builtin::CBool},
    {u"cbyte", 1, 1, builtin::CByte},
    {u"ccur", 1, 1, builtin::CCur},
    {u"cdate", 1, 1, builtin::CDate},
    {u"cdbl", 1, 1, builtin::CDbl},
    {u"chr", 1, 1, builtin::Chr},
    {u"chrb", 1, 1, builtin::ChrB},
    {u"chrw", 1, 1, builtin::ChrW},
    {u"cint", 1, 1, builtin::CInt},
    {u"clng", 1, 1, builtin::CLng},
    {u"cos", 1, 1, builtin::Cos},
    {u"createobject", 1, 2, builtin::CreateObject},
    {u"csng", 1, 1, builtin::CSng},
    {u"cstr", 1, 1, builtin::CStr},
    {u"date", 0, 0, builtin::Date},
    {u"dateadd", 3, 3, builtin::DateAdd},
    {u"datediff", 3, 5, builtin::DateDiff},
    {u"datepart", 2, 4, builtin::DatePart},
    {u"dateserial", 3, 3, builtin::DateSerial},
    {u"datevalue", 1, 1, builtin::DateValue},
    {u"day", 1, 1, builtin::Day},
    {u"err", 0, 0, builtin::Err},
    {u"escape", 1, 1, builtin::Escape},
    {u"eval", 1, 1, builtin::Eval},
    {u"execute", 1, 1, builtin::Execute},
    {u"executeglobal", 1, 1, builtin::ExecuteGlobal},
    {u"exp", 1, 1, builtin::Exp},
    {u"filter", 2, 4, builtin::Filter},
    {u"fix", 1, 1, builtin::Fix},
    {u"formatcurrency", 1, 5, builtin::FormatCurrency},
    {u"formatdatetime", 1, 2, builtin::FormatDateTime},
    {u"formatnumber", 1, 5, builtin::FormatNumber},
    {u"formatpercent", 1, 5, builtin::FormatPercent},
    {u"getlocale", 0, 0, builtin::GetLocale},
    {u"getobject", 0, 2, builtin::GetObject},
    {u"getref", 1, 1, builtin::GetRef},
    {u"hex", 1, 1, builtin::Hex},
    {u"hour", 1, 1, builtin::Hour},
    {u"instr", 2, 4, builtin::InStr},
    {u"instrb", 2, 4, builtin::InStrB},
    {u"instrrev", 2, 4, builtin::InStrRev},
    {u"int", 1, 1, builtin::Int},
    {u"isarray", 1, 1, builtin::IsArray},
    {u"isdate", 1, 1, builtin::IsDate},
    {u"isempty", 1, 1, builtin::IsEmpty},
    {u"isnull", 1, 1, builtin::IsNull},
    {u"isnumeric", 1, 1, builtin::IsNumeric},
    {u"isobject", 1, 1, builtin::IsObject},
    {u"join", 1, 2, builtin::Join},
    {u"lbound", 1, 2, builtin::LBound},
    {u"lcase", 1, 1, builtin::LCase},
    {u"left", 2, 2, builtin::Left},
    {u"leftb", 2, 2, builtin::LeftB},
    {u"len", 1, 1, builtin::Len},
    {u"lenb", 1, 1, builtin::LenB},
    {u"loadpicture", 0, 1, builtin::LoadPicture},
    {u"log", 1, 1, builtin::Log},
    {u"ltrim", 1, 1, builtin::LTrim},
    {u"mid", 2, 3, builtin::Mid},
    {u"midb", 2, 3, builtin::MidB},
    {u"minute", 1, 1, builtin::Minute},
    {u"month", 1, 1, builtin::Month},
    {u"monthname", 1, 2, builtin::MonthName},
    {u"now", 0, 0, builtin::Now},
    {u"oct", 1, 1, builtin::Oct},
    {u"randomize", 0, 1, builtin::Randomize},
    {u"replace", 3, 6, builtin::Replace},
    {u"rgb", 3, 3, builtin::RGB},
    {u"right", 2, 2, builtin::Right},
    {u"rightb", 2, 2, builtin::RightB},
    {u"rnd", 0, 1, builtin::Rnd},
    {u"round", 1, 2, builtin::Round},
    {u"rtrim", 1, 1, builtin::RTrim},
    {u"scriptengine", 0, 0, builtin::ScriptEngine},
    {u"scriptenginebuildversion", 0, 0, builtin::ScriptEngineBuildVersion},
    {u"scriptenginemajorversion", 0, 0, builtin::ScriptEngineMajorVersion},
    {u"scriptengineminorversion", 0, 0, builtin::ScriptEngineMinorVersion},
    {u"second", 1, 1, builtin::Second},
    {u"setlocale", 0, 1, builtin::SetLocale},
    {u"sgn", 1, 1, builtin::Sgn},
    {u"sin", 1, 1, builtin::Sin},
    {u"space", 1, 1, builtin::Space},
    {u"split", 1, 4, builtin::Split},
    {u"sqr", 1, 1, builtin::Sqr},
    {u"strcomp", 2, 3, builtin::StrComp},
    {u"string", 2, 2, builtin::String},
    {u"strreverse", 1, 1, builtin::StrReverse},
    {u"tan", 1, 1, builtin::Tan},
    {u"time", 0, 0, builtin::Time},
    {u"timer", 0, 0, builtin::Timer},
    {u"timeserial", 3, 3, builtin::TimeSerial},
    {u"timevalue", 1, 1, builtin::TimeValue},
    {u"trim", 1, 1, builtin::Trim},
    {u"typename", 1, 1, builtin::TypeName},
    {u"ubound", 1, 2, builtin::UBound},
    {u"ucase", 1, 1, builtin::UCase},
    {u"unescape", 1, 1, builtin::Unescape},
    {u"vartype", 1, 1, builtin::VarType},
    {u"weekday", 1, 2, builtin::Weekday},
    {u"weekdayname", 1, 3, builtin::WeekdayName},
    {u"year", 1, 1, builtin::Year},
};

constexpr bool SortedByName() {
  for (size_t i = 1; i < std::size(kBuiltins); ++i)
    if (!(kBuiltins[i - 1].name < kBuiltins[i].name)) return false;
  return true;
}
static_assert(SortedByName(), "kBuiltins must stay sorted by name");

struct ConstantRow {
  std::u16string_view name;  // lower case
  enum Kind { kInt, kString } kind;
  int32_t number;
  std::u16string_view text;
};

constexpr ConstantRow kConstants[] = {
    {u"vbabort", ConstantRow::kInt, 3, {}},
    {u"vbabortretryignore", ConstantRow::kInt, 2, {}},
    {u"vbapplicationmodal", ConstantRow::kInt, 0, {}},
    {u"vbarray", ConstantRow::kInt, 8192, {}},
    {u"vbbinarycompare", ConstantRow::kInt, 0, {}},
    {u"vbblack", ConstantRow::kInt, 0, {}},
    {u"vbblue", ConstantRow::kInt, 16711680, {}},
    {u"vbboolean", ConstantRow::kInt, 11, {}},
    {u"vbbyte", ConstantRow::kInt, 17, {}},
    {u"vbcancel", ConstantRow::kInt, 2, {}},
    {u"vbcr", ConstantRow::kString, 0, u"\r"},
    {u"vbcritical", ConstantRow::kInt, 16, {}},
    {u"vbcrlf", ConstantRow::kString, 0, u"\r\n"},
    {u"vbcurrency", ConstantRow::kInt, 6, {}},
    {u"vbcyan", ConstantRow::kInt, 16776960, {}},
    {u"vbdatabasecompare", ConstantRow::kInt, 2, {}},
    {u"vbdataobject", ConstantRow::kInt, 13, {}},
    {u"vbdate", ConstantRow::kInt, 7, {}},
    {u"vbdecimal", ConstantRow::kInt, 14, {}},
    {u"vbdefaultbutton1", ConstantRow::kInt, 0, {}},
    {u"vbdefaultbutton2", ConstantRow::kInt, 256, {}},
    {u"vbdefaultbutton3", ConstantRow::kInt, 512, {}},
    {u"vbdefaultbutton4", ConstantRow::kInt, 768, {}},
    {u"vbdouble", ConstantRow::kInt, 5, {}},
    {u"vbempty", ConstantRow::kInt, 0, {}},
    {u"vberror", ConstantRow::kInt, 10, {}},
    {u"vbexclamation", ConstantRow::kInt, 48, {}},
    {u"vbfalse", ConstantRow::kInt, 0, {}},
    {u"vbfirstfourdays", ConstantRow::kInt, 2, {}},
    {u"vbfirstfullweek", ConstantRow::kInt, 3, {}},
    {u"vbfirstjan1", ConstantRow::kInt, 1, {}},
    {u"vbformfeed", ConstantRow::kString, 0, u"\f"},
    {u"vbfriday", ConstantRow::kInt, 6, {}},
    {u"vbgeneraldate", ConstantRow::kInt, 0, {}},
    {u"vbgreen", ConstantRow::kInt, 65280, {}},
    {u"vbignore", ConstantRow::kInt, 5, {}},
    {u"vbinformation", ConstantRow::kInt, 64, {}},
    {u"vbinteger", ConstantRow::kInt, 2, {}},
    {u"vblf", ConstantRow::kString, 0, u"\n"},
    {u"vblong", ConstantRow::kInt, 3, {}},
    {u"vblongdate", ConstantRow::kInt, 1, {}},
    {u"vblongtime", ConstantRow::kInt, 3, {}},
    {u"vbmagenta", ConstantRow::kInt, 16711935, {}},
    {u"vbmonday", ConstantRow::kInt, 2, {}},
    {u"vbmsgboxhelpbutton", ConstantRow::kInt, 16384, {}},
    {u"vbmsgboxright", ConstantRow::kInt, 524288, {}},
    {u"vbmsgboxrtlreading", ConstantRow::kInt, 1048576, {}},
    {u"vbmsgboxsetforeground", ConstantRow::kInt, 65536, {}},
    {u"vbnewline", ConstantRow::kString, 0, u"\r\n"},
    {u"vbno", ConstantRow::kInt, 7, {}},
    {u"vbnull", ConstantRow::kInt, 1, {}},
    {u"vbnullchar", ConstantRow::kString, 0, std::u16string_view(u"\0", 1)},
    {u"vbnullstring", ConstantRow::kString, 0, u""},
    {u"vbobject", ConstantRow::kInt, 9, {}},
    {u"vbobjecterror", ConstantRow::kInt, static_cast<int32_t>(0x80040000u), {}},
    {u"vbok", ConstantRow::kInt, 1, {}},
    {u"vbokcancel", ConstantRow::kInt, 1, {}},
    {u"vbokonly", ConstantRow::kInt, 0, {}},
    {u"vbquestion", ConstantRow::kInt, 32, {}},
    {u"vbred", ConstantRow::kInt, 255, {}},
    {u"vbretry", ConstantRow::kInt, 4, {}},
    {u"vbretrycancel", ConstantRow::kInt, 5, {}},
    {u"vbsaturday", ConstantRow::kInt, 7, {}},
    {u"vbshortdate", ConstantRow::kInt, 2, {}},
    {u"vbshorttime", ConstantRow::kInt, 4, {}},
    {u"vbsingle", ConstantRow::kInt, 4, {}},
    {u"vbstring", ConstantRow::kInt, 8, {}},
    {u"vbsunday", ConstantRow::kInt, 1, {}},
    {u"vbsystemmodal", ConstantRow::kInt, 4096, {}},
    {u"vbtab", ConstantRow::kString, 0, u"\t"},
    {u"vbtextcompare", ConstantRow::kInt, 1, {}},
    {u"vbthursday", ConstantRow::kInt, 5, {}},
    {u"vbtrue", ConstantRow::kInt, -1, {}},
    {u"vbtuesday", ConstantRow::kInt, 3, {}},
    {u"vbusedefault", ConstantRow::kInt, -2, {}},
    {u"vbusesystem", ConstantRow::kInt, 0, {}},
    {u"vbusesystemdayofweek", ConstantRow::kInt, 0, {}},
    {u"vbvariant", ConstantRow::kInt, 12, {}},
    {u"vbverticaltab", ConstantRow::kString, 0, u"\v"},
    {u"vbwednesday", ConstantRow::kInt, 4, {}},
    {u"vbwhite", ConstantRow::kInt, 16777215, {}},
    {u"vbyellow", ConstantRow::kInt, 65535, {}},
    {u"vbyes", ConstantRow::kInt, 6, {}},
    {u"vbyesno", ConstantRow::kInt, 4, {}},
    {u"vbyesnocancel", ConstantRow::kInt, 3, {}},
};

}  // namespace

const Builtin* FindBuiltin(const std::u16string& folded) {
  auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), folded,
                             [](const Builtin& b, const std::u16string& n) { return b.name < n; });
  if (it != std::end(kBuiltins) && it->name == folded) return &*it;
  return nullptr;
}

bool FindBuiltinConstant(const std::u16string& folded, com::Variant* value) {
  for (const auto& row : kConstants) {
    if (row.name != folded) continue;
    if (row.kind == ConstantRow::kString) {
      *value = com::Variant::Str(row.text);
    } else if (row.number >= -32768 && row.number <= 32767) {
      *value = com::Variant::I2(static_cast<int16_t>(row.number));
    } else {
      *value = com::Variant::I4(row.number);
    }
    return true;
  }
  return false;
}

}  // namespace vbs
