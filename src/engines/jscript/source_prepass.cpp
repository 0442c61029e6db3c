#include "engines/jscript/source_prepass.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/jscript_library.h"
#include "engines/jscript/source_lexer.h"

namespace jscript {
namespace {

using Value = ConditionalCompiler::Value;

double ToNumber(const Value& v) { return v.isBool ? (v.boolean ? 1 : 0) : v.number; }
bool ToBool(const Value& v) { return v.isBool ? v.boolean : (v.number != 0 && !std::isnan(v.number)); }
Value Number(double d) { return Value{false, false, d}; }
Value Bool(bool b) { return Value{true, b, 0}; }
int32_t ToInt32(const Value& v) {
  double d = ToNumber(v);
  if (!std::isfinite(d)) return 0;
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(m));
}

std::u16string ValueText(const Value& v) {
  if (v.isBool) return v.boolean ? u"true" : u"false";
  if (std::isnan(v.number)) return u"NaN";
  if (std::isinf(v.number)) return v.number > 0 ? u"Infinity" : u"-Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v.number);
  std::u16string out;
  // A negative value in code keeps its meaning next to other operators.
  bool negative = v.number < 0;
  if (negative) out += u'(';
  for (char* p = buffer; p < result.ptr; ++p) out += static_cast<char16_t>(*p);
  if (negative) out += u')';
  return out;
}

}  // namespace

// One pass of conditional compilation over one text.
class CcScanner {
 public:
  CcScanner(ConditionalCompiler& cc, std::u16string_view s, std::u16string* out) : cc_(cc), s_(s), out_(out) {}

  bool Run(PrepassError* error) {
    out_->clear();
    out_->reserve(s_.size());
    while (pos_ < s_.size()) {
      if (!Step()) {
        Locate(errorPos_, error);
        error->code = errorCode_;
        return false;
      }
    }
    if (!frames_.empty()) {
      Locate(s_.size(), error);
      error->code = kExpectedCcEnd;
      return false;
    }
    return true;
  }

 private:
  struct Frame {
    bool active;      // this branch's code is kept
    bool taken;       // some branch of this @if was taken
    bool outerActive; // the code around the @if is kept
  };

  bool Active() const { return frames_.empty() || frames_.back().active; }

  void Locate(size_t pos, PrepassError* error) const {
    uint32_t line = 0, column = 0;
    for (size_t i = 0; i < pos && i < s_.size(); ++i) {
      if (s_[i] == u'\n' || ((s_[i] == u'\r') && (i + 1 >= s_.size() || s_[i + 1] != u'\n'))) {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    error->line = line;
    error->column = column;
  }

  bool Fail(int code, size_t pos) {
    errorCode_ = code;
    errorPos_ = pos;
    return false;
  }

  // Copies [from, to) when active, else blanks it keeping line breaks.
  void Emit(size_t from, size_t to) {
    if (Active()) {
      out_->append(s_.substr(from, to - from));
      return;
    }
    Blank(from, to);
  }
  void Blank(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out_->push_back(IsLineBreak(s_[i]) ? s_[i] : u' ');
  }

  bool StartsWith(size_t pos, std::u16string_view text) const { return s_.substr(pos, text.size()) == text; }

  bool Step() {
    char16_t c = s_[pos_];
    if (c == u'\'' || c == u'"' || c == u'`') {
      size_t end = SkipQuoted(s_, pos_);
      Emit(pos_, end);
      pos_ = end;
      regex_.AfterValue();
      return true;
    }
    if (c == u'/' && pos_ + 1 < s_.size()) {
      char16_t next = s_[pos_ + 1];
      if (next == u'/') return LineComment();
      if (next == u'*') return BlockComment();
      if (regex_.allowed) {
        size_t end = SkipRegex(s_, pos_);
        Emit(pos_, end);
        pos_ = end;
        regex_.AfterValue();
        return true;
      }
    }
    if (c == u'@') return At();
    if (IsIdentStart(c) || IsDigit(c)) {
      size_t end = pos_;
      while (end < s_.size() && (IsIdentPart(s_[end]) || (IsDigit(c) && s_[end] == u'.'))) ++end;
      if (IsDigit(c)) regex_.AfterValue();
      else regex_.AfterWord(s_.substr(pos_, end - pos_));
      Emit(pos_, end);
      pos_ = end;
      return true;
    }
    if (!IsBlank(c) && !IsLineBreak(c)) regex_.AfterPunctuator(c);
    Emit(pos_, pos_ + 1);
    ++pos_;
    return true;
  }

  bool LineComment() {
    // "//@" is conditional code to the end of the line once compilation is on.
    if (pos_ + 2 < s_.size() && s_[pos_ + 2] == u'@' && (cc_.on_ || SwitchesOn(pos_ + 3))) {
      Blank(pos_, pos_ + 3);
      pos_ += 3;
      SwitchOnAfterOpening();
      lineSectionEnd_ = SkipLineComment(s_, pos_);
      while (pos_ < lineSectionEnd_)
        if (!Step()) return false;
      lineSectionEnd_ = std::u16string_view::npos;
      return true;
    }
    size_t end = std::min(SkipLineComment(s_, pos_), lineSectionEnd_);
    Emit(pos_, end);
    pos_ = end;
    return true;
  }

  bool BlockComment() {
    if (pos_ + 2 < s_.size() && s_[pos_ + 2] == u'@' && !inSection_ && (cc_.on_ || SwitchesOn(pos_ + 3))) {
      Blank(pos_, pos_ + 3);
      pos_ += 3;
      SwitchOnAfterOpening();
      inSection_ = true;
      return true;
    }
    size_t end = SkipBlockComment(s_, pos_);
    Emit(pos_, end);
    pos_ = end;
    return true;
  }

  // "/*@cc_on" and "/*@if" switch conditional compilation on.
  bool SwitchesOn(size_t pos) {
    bool on = StartsWith(pos, u"cc_on") || (StartsWith(pos, u"if") && !IsIdentPart(pos + 2 < s_.size() ? s_[pos + 2] : u' '));
    if (on) cc_.on_ = true;
    return on;
  }

  // "/*@cc_on", "/*@if (...)": the opening's "@" also starts a directive,
  // so step back onto it and let At() read the word.
  void SwitchOnAfterOpening() {
    std::u16string_view word = Word(pos_);
    if (word == u"cc_on" || word == u"if" || word == u"elif" || word == u"else" || word == u"end" ||
        word == u"set") {
      out_->pop_back();
      --pos_;
    }
  }

  size_t SkipBlanks(size_t pos) const {
    while (pos < s_.size() && (IsBlank(s_[pos]) || IsLineBreak(s_[pos]))) ++pos;
    return pos;
  }

  std::u16string_view Word(size_t pos) const {
    size_t end = pos;
    while (end < s_.size() && IsIdentPart(s_[end])) ++end;
    return s_.substr(pos, end - pos);
  }

  bool At() {
    size_t start = pos_;
    if (StartsWith(pos_, u"@*/")) {
      // The end of a section; outside one ("//@cc_on ... @*/", a stray
      // end) JScript accepts it too.
      Blank(pos_, pos_ + 3);
      pos_ += 3;
      inSection_ = false;
      return true;
    }
    std::u16string_view word = Word(pos_ + 1);
    if (word == u"cc_on") {
      cc_.on_ = true;
      Blank(pos_, pos_ + 1 + word.size());
      pos_ += 1 + word.size();
      return true;
    }
    if (!cc_.on_) {
      if (word == u"if" || word == u"elif" || word == u"else" || word == u"end" || word == u"set")
        return Fail(kCcTurnedOff, start);
      Emit(pos_, pos_ + 1);  // not ours: the engine reports the character
      ++pos_;
      return true;
    }
    size_t afterWord = pos_ + 1 + word.size();
    if (word == u"if" || word == u"elif") {
      Value condition;
      size_t end = afterWord;
      bool evaluate = word == u"if" ? Active() : (!frames_.empty() && frames_.back().outerActive && !frames_.back().taken);
      if (word == u"elif" && frames_.empty()) return Fail(kSyntaxError, start);
      if (!ParseCondition(afterWord, &condition, &end)) return false;
      bool holds = evaluate && ToBool(condition);
      if (word == u"if") {
        bool outer = Active();
        frames_.push_back({outer && holds, outer && holds, outer});
      } else {
        Frame& f = frames_.back();
        f.active = f.outerActive && !f.taken && holds;
        f.taken = f.taken || f.active;
      }
      Blank(start, end);
      pos_ = end;
      return true;
    }
    if (word == u"else") {
      if (frames_.empty()) return Fail(kSyntaxError, start);
      Frame& f = frames_.back();
      f.active = f.outerActive && !f.taken;
      f.taken = true;
      Blank(start, afterWord);
      pos_ = afterWord;
      return true;
    }
    if (word == u"end") {
      if (frames_.empty()) return Fail(kSyntaxError, start);
      frames_.pop_back();
      Blank(start, afterWord);
      pos_ = afterWord;
      return true;
    }
    if (word == u"set") {
      size_t p = SkipBlanks(afterWord);
      if (p >= s_.size() || s_[p] != u'@') return Fail(kExpectedAt, p);
      std::u16string_view name = Word(p + 1);
      if (name.empty()) return Fail(kExpectedIdentifier, p + 1);
      p = SkipBlanks(p + 1 + name.size());
      if (p >= s_.size() || s_[p] != u'=') return Fail(kSyntaxError, p);
      Value value;
      size_t end = p + 1;
      if (!ParseExpression(p + 1, &value, &end)) return false;
      if (Active()) SetVariable(name, value);
      Blank(start, end);
      pos_ = end;
      return true;
    }
    if (word.empty()) return Fail(kSyntaxError, start);
    // @name in code: its value.
    if (Active()) {
      out_->append(ValueText(Variable(word)));
      regex_.AfterValue();
    } else {
      Blank(start, afterWord);
    }
    pos_ = afterWord;
    return true;
  }

  Value Variable(std::u16string_view name) const {
    for (const auto& [key, value] : cc_.variables_)
      if (key == name) return value;
    return Number(std::numeric_limits<double>::quiet_NaN());
  }
  void SetVariable(std::u16string_view name, Value value) {
    for (auto& [key, existing] : cc_.variables_)
      if (key == name) {
        existing = value;
        return;
      }
    cc_.variables_.emplace_back(std::u16string(name), value);
  }

  // ---- expressions of @if and @set: numbers, Booleans, @variables and
  // JavaScript's operators, evaluated with its conversions.

  bool ParseCondition(size_t pos, Value* value, size_t* end) {
    size_t p = SkipBlanks(pos);
    if (p >= s_.size() || s_[p] != u'(') return Fail(kExpectedOpenParen, p);
    return ParseExpression(p, value, end);
  }

  bool ParseExpression(size_t pos, Value* value, size_t* end) {
    expr_ = pos;
    if (!Binary(0, value)) return false;
    *end = expr_;
    return true;
  }

  size_t Peek() {
    expr_ = SkipBlanksInLine(expr_);
    return expr_;
  }
  size_t SkipBlanksInLine(size_t pos) const {
    while (pos < s_.size() && (IsBlank(s_[pos]) || IsLineBreak(s_[pos]))) ++pos;
    return pos;
  }

  // Operators by precedence level (0 lowest).
  static int Precedence(std::u16string_view op) {
    static constexpr std::pair<std::u16string_view, int> kOps[] = {
        {u"||", 1}, {u"&&", 2}, {u"|", 3},  {u"^", 4},  {u"&", 5},  {u"===", 6}, {u"!==", 6}, {u"==", 6},
        {u"!=", 6}, {u"<=", 7}, {u">=", 7}, {u"<", 7},  {u">", 7},  {u">>>", 8}, {u"<<", 8},  {u">>", 8},
        {u"+", 9},  {u"-", 9},  {u"*", 10}, {u"/", 10}, {u"%", 10},
    };
    for (auto& [text, level] : kOps)
      if (text == op) return level;
    return -1;
  }

  std::u16string_view PeekOperator() {
    size_t p = Peek();
    static constexpr std::u16string_view kLongestFirst[] = {u">>>", u"===", u"!==", u"||", u"&&", u"==", u"!=",
                                                            u"<=",  u">=",  u"<<",  u">>", u"|",  u"^",  u"&",
                                                            u"<",   u">",   u"+",   u"-",  u"*",  u"/",  u"%"};
    for (auto op : kLongestFirst)
      if (StartsWith(p, op)) return op;
    return {};
  }

  bool Binary(int minLevel, Value* value) {
    if (!Unary(value)) return false;
    for (;;) {
      std::u16string_view op = PeekOperator();
      int level = op.empty() ? -1 : Precedence(op);
      if (level < 0 || level <= minLevel) return true;
      expr_ += op.size();
      Value rhs;
      if (!Binary(level, &rhs)) return false;
      *value = Apply(op, *value, rhs);
    }
  }

  static Value Apply(std::u16string_view op, const Value& a, const Value& b) {
    double x = ToNumber(a), y = ToNumber(b);
    if (op == u"||") return ToBool(a) ? a : b;
    if (op == u"&&") return ToBool(a) ? b : a;
    if (op == u"|") return Number(ToInt32(a) | ToInt32(b));
    if (op == u"^") return Number(ToInt32(a) ^ ToInt32(b));
    if (op == u"&") return Number(ToInt32(a) & ToInt32(b));
    if (op == u"==") return Bool(x == y);
    if (op == u"!=") return Bool(x != y);
    if (op == u"===") return Bool(a.isBool == b.isBool && x == y);
    if (op == u"!==") return Bool(!(a.isBool == b.isBool && x == y));
    if (op == u"<") return Bool(x < y);
    if (op == u">") return Bool(x > y);
    if (op == u"<=") return Bool(x <= y);
    if (op == u">=") return Bool(x >= y);
    if (op == u"<<") return Number(ToInt32(a) << (ToInt32(b) & 31));
    if (op == u">>") return Number(ToInt32(a) >> (ToInt32(b) & 31));
    if (op == u">>>") return Number(static_cast<uint32_t>(ToInt32(a)) >> (ToInt32(b) & 31));
    if (op == u"+") return Number(x + y);
    if (op == u"-") return Number(x - y);
    if (op == u"*") return Number(x * y);
    if (op == u"/") return Number(x / y);
    return Number(std::fmod(x, y));
  }

  bool Unary(Value* value) {
    size_t p = Peek();
    if (p >= s_.size()) return Fail(kExpectedConstant, p);
    char16_t c = s_[p];
    if (c == u'!' || c == u'~' || c == u'-' || c == u'+') {
      ++expr_;
      if (!Unary(value)) return false;
      if (c == u'!') *value = Bool(!ToBool(*value));
      else if (c == u'~') *value = Number(~ToInt32(*value));
      else if (c == u'-') *value = Number(-ToNumber(*value));
      else *value = Number(ToNumber(*value));
      return true;
    }
    if (c == u'(') {
      ++expr_;
      if (!Binary(0, value)) return false;
      size_t close = Peek();
      if (close >= s_.size() || s_[close] != u')') return Fail(kExpectedCloseParen, close);
      expr_ = close + 1;
      return true;
    }
    if (c == u'@') {
      std::u16string_view name = Word(p + 1);
      if (name.empty()) return Fail(kExpectedIdentifier, p + 1);
      *value = Variable(name);
      expr_ = p + 1 + name.size();
      return true;
    }
    std::u16string_view word = Word(p);
    if (word == u"true" || word == u"false") {
      *value = Bool(word == u"true");
      expr_ = p + word.size();
      return true;
    }
    if (IsDigit(c) || c == u'.') {
      std::string digits;
      size_t q = p;
      bool hex = StartsWith(p, u"0x") || StartsWith(p, u"0X");
      if (hex) q += 2;
      while (q < s_.size() && (IsIdentPart(s_[q]) || s_[q] == u'.') && s_[q] < 0x80) digits += static_cast<char>(s_[q++]);
      double number = 0;
      auto result = hex ? std::from_chars(digits.data(), digits.data() + digits.size(), number, std::chars_format::hex)
                        : std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return Fail(kExpectedConstant, p);
      *value = Number(number);
      expr_ = q;
      return true;
    }
    return Fail(kExpectedConstant, p);
  }

  ConditionalCompiler& cc_;
  std::u16string_view s_;
  std::u16string* out_;
  size_t pos_ = 0;
  size_t expr_ = 0;
  size_t lineSectionEnd_ = std::u16string_view::npos;
  bool inSection_ = false;
  std::vector<Frame> frames_;
  RegexContext regex_;
  int errorCode_ = 0;
  size_t errorPos_ = 0;
};

ConditionalCompiler::ConditionalCompiler() {
  // The predefined variables. Code written for the Windows platform tests
  // @_win32 and @_x86; this runtime stands in for it, so they hold here too.
  variables_ = {
      {u"_jscript", Bool(true)},           {u"_jscript_build", Number(kEngineBuildVersion)},
      {u"_jscript_version", Number(5.8)},  {u"_win32", Bool(true)},
      {u"_x86", Bool(true)},
  };
}

bool ConditionalCompiler::Apply(std::u16string_view source, std::u16string* out, PrepassError* error) {
  // Nothing to do for the common text without any "@".
  if (source.find(u'@') == std::u16string_view::npos) {
    out->assign(source);
    return true;
  }
  CcScanner scanner(*this, source, out);
  return scanner.Run(error);
}

void ScanMemberUses(std::u16string_view s, MemberUsage* usage) {
  RegexContext regex;
  size_t pos = 0;
  while (pos < s.size()) {
    if (SkipNonCode(s, &pos, regex) != NonCode::kNone) continue;
    char16_t c = s[pos];
    if (IsDigit(c)) {
      while (pos < s.size() && (IsIdentPart(s[pos]) || s[pos] == u'.')) ++pos;
      regex.AfterValue();
    } else if (IsIdentStart(c)) {
      size_t start = pos;
      while (pos < s.size() && IsIdentPart(s[pos])) ++pos;
      regex.AfterWord(s.substr(start, pos - start));
      // A bare call: the name may be a member of an item whose members are globals.
      size_t q = pos;
      while (q < s.size() && (IsBlank(s[q]) || IsLineBreak(s[q]))) ++q;
      if (q < s.size() && s[q] == u'(') usage->called.insert(std::u16string(s.substr(start, pos - start)));
    } else if (c == u'.') {
      size_t p = pos + 1;
      while (p < s.size() && (IsBlank(s[p]) || IsLineBreak(s[p]))) ++p;
      if (p < s.size() && IsIdentStart(s[p])) {
        size_t start = p;
        while (p < s.size() && IsIdentPart(s[p])) ++p;
        std::u16string name(s.substr(start, p - start));
        size_t q = p;
        while (q < s.size() && (IsBlank(s[q]) || IsLineBreak(s[q]))) ++q;
        if (q < s.size() && s[q] == u'(') usage->called.insert(std::move(name));
        else usage->read.insert(std::move(name));
        regex.AfterValue();
        pos = p;
      } else {
        regex.AfterPunctuator(c);
        pos = p;
      }
    } else {
      if (!IsBlank(c) && !IsLineBreak(c)) regex.AfterPunctuator(c);
      ++pos;
    }
  }
}

namespace {

// The end of an assigned value: a ";", a ",", a line break or an unmatched closing
// bracket at depth 0.
size_t ValueEnd(std::u16string_view s, size_t pos) {
  while (pos < s.size()) {
    char16_t c = s[pos];
    if (c == u';' || c == u',' || IsLineBreak(c) || c == u')' || c == u']' || c == u'}') return pos;
    if (c == u'(' || c == u'[' || c == u'{') {
      size_t end = MatchBracket(s, pos);
      if (end == std::u16string_view::npos) return s.size();
      pos = end;
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      pos = SkipQuoted(s, pos);
      continue;
    }
    if (c == u'/' && pos + 1 < s.size() && (s[pos + 1] == u'/' || s[pos + 1] == u'*')) return pos;
    ++pos;
  }
  return s.size();
}

// An identifier after one of these starts a statement (or, after ":", a
// branch of a conditional, where the rewrite means the same).
bool IsStatementBoundary(char16_t previous) {
  return previous == 0 || previous == u';' || previous == u'{' || previous == u'}' || previous == u')' ||
         previous == u':';
}

}  // namespace

void AppendCalledMember(std::u16string_view name, std::u16string* out) {
  out->append(u"[");
  out->append(kCallHelperName);
  out->append(u"(\"");
  out->append(name);
  out->append(u"\")]");
}

bool RewriteCallAssignments(std::u16string_view s, std::u16string* out) {
  if (s.find(u')') == std::u16string_view::npos || s.find(u'=') == std::u16string_view::npos) return false;
  out->clear();
  bool rewrote = false;
  char16_t previous = 0;     // last significant character
  bool lineBreakSince = false;  // a line break after it (a statement may start)
  size_t pos = 0, copied = 0;
  RegexContext regex;
  while (pos < s.size()) {
    const NonCode skipped = SkipNonCode(s, &pos, regex);
    if (skipped != NonCode::kNone) {
      // A string or a regular expression is a value; a comment changes nothing.
      if (skipped != NonCode::kComment) {
        previous = skipped == NonCode::kString ? u'"' : u'/';
        lineBreakSince = false;
      }
      continue;
    }
    char16_t c = s[pos];
    if (IsLineBreak(c)) {
      lineBreakSince = true;
      ++pos;
      continue;
    }
    if (IsBlank(c)) {
      ++pos;
      continue;
    }
    bool atStatement = IsStatementBoundary(previous) ||
                       (lineBreakSince && (previous == u')' || previous == u']' || IsIdentPart(previous) || previous == u'"'));
    if (c == u'(' && atStatement) {
      // (expression) = value: JScript evaluates both, then refuses the
      // assignment at run time (the helper throws "Illegal assignment").
      size_t close = MatchBracket(s, pos);
      size_t q = close;
      while (q < s.size() && IsBlank(s[q])) ++q;
      if (close != std::u16string_view::npos && q + 1 < s.size() && s[q] == u'=' && s[q + 1] != u'=' &&
          s[q + 1] != u'>') {
        size_t valueEnd = ValueEnd(s, q + 1);
        out->append(s.substr(copied, pos - copied));
        out->append(kPutHelperName);
        out->append(u"(");
        out->append(s.substr(pos, close - pos));
        out->append(u", null,");
        out->append(s.substr(q + 1, valueEnd - (q + 1)));
        out->append(u")");
        copied = pos = valueEnd;
        previous = u')';
        lineBreakSince = false;
        rewrote = true;
        continue;
      }
    }
    if (IsIdentStart(c) && atStatement) {
      // name(.name)* ( args ) = value
      size_t p = pos;
      for (;;) {
        while (p < s.size() && IsIdentPart(s[p])) ++p;
        if (p < s.size() && s[p] == u'.' && p + 1 < s.size() && IsIdentStart(s[p + 1])) {
          ++p;
          continue;
        }
        break;
      }
      size_t calleeEnd = p;
      while (p < s.size() && IsBlank(s[p])) ++p;
      if (p < s.size() && s[p] == u'(') {
        size_t close = MatchBracket(s, p);
        if (close != std::u16string_view::npos) {
          size_t q = close;
          while (q < s.size() && IsBlank(s[q])) ++q;
          if (q + 1 < s.size() && s[q] == u'=' && s[q + 1] != u'=' && s[q + 1] != u'>') {
            size_t valueStart = q + 1;
            size_t valueEnd = ValueEnd(s, valueStart);
            out->append(s.substr(copied, pos - copied));
            out->append(kPutHelperName);
            out->append(u"(");
            // A member is named as called, so reading it never runs it.
            std::u16string_view callee = s.substr(pos, calleeEnd - pos);
            size_t dot = callee.rfind(u'.');
            if (dot == std::u16string_view::npos) {
              out->append(callee);
            } else {
              out->append(callee.substr(0, dot));
              AppendCalledMember(callee.substr(dot + 1), out);
            }
            out->append(u", [");
            out->append(s.substr(p + 1, close - 1 - (p + 1)));
            out->append(u"],");
            out->append(s.substr(valueStart, valueEnd - valueStart));
            out->append(u")");
            copied = pos = valueEnd;
            previous = u')';
            lineBreakSince = false;
            rewrote = true;
            continue;
          }
        }
      }
    }
    if (IsIdentPart(c)) {
      size_t start = pos;
      while (pos < s.size() && IsIdentPart(s[pos])) ++pos;
      regex.AfterWord(s.substr(start, pos - start));
      previous = s[pos - 1];
      lineBreakSince = false;
      continue;
    }
    regex.AfterPunctuator(c);
    previous = c;
    lineBreakSince = false;
    ++pos;
  }
  if (!rewrote) return false;
  out->append(s.substr(copied));
  return true;
}

}  // namespace jscript
