/*
 * Rewrites JScript source into text SpiderMonkey accepts while keeping JScript behaviour, using a
 * coarse tokenizer rather than a full parser. SyntaxRewriter walks the text once, left to right,
 * remembering only the previous token, the open braces, parentheses and brackets, and the function
 * bodies it has found ahead of the cursor. Each change is recorded as an Edit (position,
 * characters replaced, new text) instead of being written out at once. After the scan, Hoist moves
 * some function declarations into a separate list, rewritten on their own and tagged with their
 * source line and column, and blanks them out of the text. Apply then splices every edit into a
 * single output copy.
 */
#include "engines/jscript/syntax_rewrite.h"

#include <algorithm>
#include <set>

#include "engines/jscript/builtin_overrides.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/source_lexer.h"

namespace jscript {
namespace {

// Called for every word of every text: a switch on the first letter keeps
// it to a comparison or two.
bool IsKeyword(std::u16string_view w) {
  // The shortest keyword here is "do" and the longest is "instanceof" (10 characters), so other
  // lengths can be rejected before the switch.
  if (w.size() < 2 || w.size() > 10) return false;
  switch (w[0]) {
    case u'b': return w == u"break";
    case u'c': return w == u"case" || w == u"catch" || w == u"continue";
    case u'd': return w == u"default" || w == u"delete" || w == u"do";
    case u'e': return w == u"else";
    case u'f': return w == u"finally" || w == u"for" || w == u"function";
    case u'i': return w == u"if" || w == u"in" || w == u"instanceof";
    case u'n': return w == u"new";
    case u'r': return w == u"return";
    case u's': return w == u"switch";
    case u't': return w == u"throw" || w == u"try" || w == u"typeof";
    case u'v': return w == u"var" || w == u"void";
    case u'w': return w == u"while" || w == u"with";
    default: return false;
  }
}

// Words whose parenthesised part is followed by a statement, not a body.
bool IsStatementHead(std::u16string_view word) {
  return word == u"if" || word == u"while" || word == u"for" || word == u"with" || word == u"switch" ||
         word == u"catch";
}

// A length of 0 makes the edit a pure insertion at pos. Apply keeps insertions at the same pos in
// the order they were pushed.
struct Edit {
  size_t pos;
  size_t length;  // characters replaced
  std::u16string text;
};

// start is the "f" of "function" and end is one past the body's closing brace, so [start, end)
// covers the whole function.
struct FunctionRange {
  std::u16string_view name;
  size_t start;
  size_t end;
  bool nested;  // inside a block (or a statement's body) of global code
};

// A single instance scans one text once. Hoist builds a new instance for each hoisted function's
// text.
class SyntaxRewriter {
 public:
  SyntaxRewriter(std::u16string_view s, const MemberUsage& usage, bool insideFunction)
      : s_(s), usage_(usage), insideFunction_(insideFunction) {}

  // Hoist must run before Apply because it drops the edits made inside functions it takes out and
  // adds the blanking edits that replace them. On a regex error the function returns before either
  // runs, and out->text is left untouched.
  bool Run(RewrittenSource* out, PrepassError* error) {
    while (pos_ < s_.size())
      if (!Step(error)) return false;
    Hoist(out);
    Apply(out);
    out->overrideGroups = groups_;
    return true;
  }

 private:
  enum class Prev { None, Keyword, Value, Punct };
  enum class Brace { Block, Function, Object };

  // Clearing lineBreak_ here means it records only the line breaks seen since the last real token.
  void Token(Prev kind, char16_t c, std::u16string_view word = {}) {
    prev_ = kind;
    prevChar_ = c;
    prevWord_ = word;
    lineBreak_ = false;
  }

  // Skips blanks, line breaks and both kinds of comment, and returns the index of the next token,
  // or s_.size() if there is none.
  size_t SkipSpace(size_t p) const {
    for (;;) {
      while (p < s_.size() && (IsBlank(s_[p]) || IsLineBreak(s_[p]))) ++p;
      if (p + 1 < s_.size() && s_[p] == u'/' && s_[p + 1] == u'/') {
        p = SkipLineComment(s_, p);
      } else if (p + 1 < s_.size() && s_[p] == u'/' && s_[p + 1] == u'*') {
        p = SkipBlockComment(s_, p);
      } else {
        return p;
      }
    }
  }

  std::u16string_view WordAt(size_t p) const {
    size_t end = p;
    while (end < s_.size() && IsIdentPart(s_[end])) ++end;
    return s_.substr(p, end - p);
  }

  // Used to tell a statement from an expression. `) function f(){}` or `else {` start a statement.
  // A value token starts one only when a line break follows it, as in `x\nfunction f(){}`.
  bool AtStatementStart() const {
    switch (prev_) {
      case Prev::None: return true;
      case Prev::Punct: return prevChar_ == u';' || prevChar_ == u'{' || prevChar_ == u'}' || prevChar_ == u')';
      case Prev::Keyword: return prevWord_ == u"else" || prevWord_ == u"do" || prevWord_ == u"try" || prevWord_ == u"finally";
      case Prev::Value: return lineBreak_;
    }
    return false;
  }

  bool Step(PrepassError* error) {
    char16_t c = s_[pos_];
    if (IsLineBreak(c)) {
      lineBreak_ = true;
      ++pos_;
      return true;
    }
    if (IsBlank(c)) {
      ++pos_;
      return true;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      size_t end = SkipQuoted(s_, pos_);
      if (c != u'`')
        for (size_t i = pos_ + 1; i + 1 < end; ++i)
          if (s_[i] == u'\\') {
            // In quotes other than backticks, the two characters of the escape \v become a plain
            // "v", so "a\vb" becomes "avb". The ++i below steps over the escaped character, so the
            // second backslash of "\\v" is never read as the start of an escape.
            if (s_[i + 1] == u'v') edits_.push_back({i, 2, u"v"});
            ++i;
          }
      pos_ = end;
      regex_.AfterValue();
      Token(Prev::Value, u'"');
      return true;
    }
    if (c == u'/' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == u'/' || s_[pos_ + 1] == u'*')) {
      size_t end = s_[pos_ + 1] == u'/' ? SkipLineComment(s_, pos_) : SkipBlockComment(s_, pos_);
      // A block comment that spans lines still counts as a line break for AtStatementStart.
      for (size_t i = pos_; i < end; ++i)
        if (IsLineBreak(s_[i])) lineBreak_ = true;
      pos_ = end;
      return true;
    }
    if (c == u'/' && regex_.allowed) return RegexLiteral(error);
    // Consumes identifier characters and dots together, so "0x1F" and "1.5e3" are each a single
    // value token.
    if (IsDigit(c) || (c == u'.' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1]))) {
      while (pos_ < s_.size() && (IsIdentPart(s_[pos_]) || s_[pos_] == u'.')) ++pos_;
      regex_.AfterValue();
      Token(Prev::Value, u'0');
      return true;
    }
    if (IsIdentStart(c)) return Word();
    if (c == u'.') return Member();
    Punctuator(c);
    return true;
  }

  // SkipRegex gives the end of the literal including its flags. The flags are found by walking
  // back over identifier characters to the closing "/". For example, /a(?<n>b)/g splits into
  // pattern "a(?<n>b)" and flags "g".
  bool RegexLiteral(PrepassError* error) {
    size_t end = SkipRegex(s_, pos_);
    size_t flagsStart = end;
    while (flagsStart > pos_ + 1 && IsIdentPart(s_[flagsStart - 1])) --flagsStart;
    size_t offset = 0;
    if (flagsStart > pos_ + 1 && s_[flagsStart - 1] == u'/') {
      std::u16string_view pattern = s_.substr(pos_ + 1, flagsStart - 1 - (pos_ + 1));
      std::u16string_view flags = s_.substr(flagsStart, end - flagsStart);
      if (!IsJScriptRegExp(pattern, flags, &offset)) {
        // IsJScriptRegExp sets offset to pattern.size() when a flag is bad, which points the error
        // at the flags. Otherwise the offset points into the pattern, for example at the "(" of
        // "(?<".
        Locate(offset < pattern.size() ? pos_ + 1 + offset : flagsStart, error);
        error->code = kRegExpSyntax;
        return false;
      }
    }
    pos_ = end;
    groups_ |= kRegExpGroup;
    regex_.AfterValue();
    Token(Prev::Value, u'/');
    return true;
  }

  void Locate(size_t pos, PrepassError* error) const {
    LineAndColumn(pos, &error->line, &error->column);
  }

  void LineAndColumn(size_t pos, uint32_t* line, uint32_t* column) const {
    uint32_t l = 0, c = 0;
    for (size_t i = 0; i < pos && i < s_.size(); ++i) {
      char16_t ch = s_[i];
      if (ch == u'\n' || ch == 0x2028 || ch == 0x2029 || (ch == u'\r' && (i + 1 >= s_.size() || s_[i + 1] != u'\n'))) {
        ++l;
        c = 0;
      } else if (ch != u'\r') {
        ++c;
      }
    }
    *line = l;
    *column = c;
  }

  // Each special word queues its own edits, and the word is then recorded as the previous token
  // like any other.
  bool Word() {
    size_t start = pos_;
    while (pos_ < s_.size() && IsIdentPart(s_[pos_])) ++pos_;
    std::u16string_view word = s_.substr(start, pos_ - start);
    groups_ |= GroupsNamedBy(word);
    if (word == u"function") Function(start);
    else if (word == u"catch") Catch();
    else if (word == u"eval") Eval();
    else if (word == u"Function") FunctionConstructor();
    else if (word == u"for") ForIn();
    regex_.AfterWord(word);
    bool keyword = IsKeyword(word);
    Token(keyword ? Prev::Keyword : Prev::Value, u'a', word);
    return true;
  }

  // Only blanks may sit between the dot and the name. After a line break the dot is kept as plain
  // punctuation.
  bool Member() {
    size_t dot = pos_++;
    size_t p = pos_;
    while (p < s_.size() && IsBlank(s_[p])) ++p;
    if (p >= s_.size() || !IsIdentStart(s_[p])) {
      regex_.AfterPunctuator(u'.');
      Token(Prev::Punct, u'.');
      return true;
    }
    std::u16string_view name = WordAt(p);
    groups_ |= GroupsNamedBy(name);
    pos_ = p + name.size();
    size_t after = pos_;
    while (after < s_.size() && (IsBlank(s_[after]) || IsLineBreak(s_[after]))) ++after;
    bool optionalChain = dot > 0 && s_[dot - 1] == u'?';
    // Marks a call only for names that start with A to Z, are not reached through "?.", and that
    // the member scan saw both called and read. Names seen used only one way are left as written.
    if (!optionalChain && after < s_.size() && s_[after] == u'(' && name[0] >= u'A' && name[0] <= u'Z' &&
        usage_.Classify(std::u16string(name)) == MemberUse::Both) {
      std::u16string replacement;
      AppendCalledMember(name, &replacement);
      // The replacement covers the dot, any blanks after it and the name, so `d.Item(` becomes the
      // helper form described for kCallHelperName, followed by "(".
      edits_.push_back({dot, pos_ - dot, std::move(replacement)});
    }
    regex_.AfterValue();
    Token(Prev::Value, u'a', name);
    return true;
  }

  // Looks ahead past the parameters to the body. If any part is missing or unbalanced, the word is
  // left as an ordinary token.
  void Function(size_t start) {
    if (prev_ == Prev::Punct && prevChar_ == u'.') return;  // a member named "function"
    size_t p = SkipSpace(pos_);
    bool generator = p < s_.size() && s_[p] == u'*';
    if (generator) p = SkipSpace(p + 1);
    std::u16string_view name;
    if (p < s_.size() && IsIdentStart(s_[p])) {
      name = WordAt(p);
      p = SkipSpace(p + name.size());
    }
    if (p >= s_.size() || s_[p] != u'(') return;
    size_t close = MatchBracket(s_, p);
    if (close == std::u16string_view::npos) return;
    // MatchBracket returns one past the matching bracket, so close is just after ")" and end is
    // just after "}".
    size_t body = SkipSpace(close);
    if (body >= s_.size() || s_[body] != u'{') return;
    size_t end = MatchBracket(s_, body);
    if (end == std::u16string_view::npos) return;
    // BraceKind takes this position off the list when the scan reaches the body's "{", and marks
    // that brace as a function brace.
    functionBodies_.push_back(body);
    bool statement = AtStatementStart();
    // An anonymous function in statement position is wrapped in parentheses, so `function(){}`
    // becomes `(function(){});`.
    if (statement && name.empty()) {
      edits_.push_back({start, 0, u"("});
      edits_.push_back({end, 0, u");"});
      return;
    }
    // Only named, non-generator functions in global code are recorded. Functions inside other
    // functions, and every function when the rewriter runs with insideFunction_ set, stay where
    // they are.
    if (insideFunction_ || functionDepth_ > 0 || name.empty() || generator) return;
    if (statement) {
      // A declaration is nested if a brace is open, or it is the body of `if (...)`, `while
      // (...)`, `for`, `with`, `switch` or `catch`, or it follows else or do. For example, `if (x)
      // function f(){}` is nested.
      bool nested = !braces_.empty() || (prev_ == Prev::Punct && prevChar_ == u')' && IsStatementHead(lastParenWord_)) ||
                    (prev_ == Prev::Keyword && (prevWord_ == u"else" || prevWord_ == u"do"));
      declarations_.push_back({name, start, end, nested});
    } else {
      expressions_.push_back({name, start, end, false});
    }
  }

  // `eval(x)` becomes `eval(__jscriptPrepass(x))`. A `.eval(` member call is left as it is.
  void Eval() {
    if (prev_ == Prev::Punct && prevChar_ == u'.') return;
    size_t p = SkipSpace(pos_);
    if (p >= s_.size() || s_[p] != u'(') return;
    size_t close = MatchBracket(s_, p);
    if (close == std::u16string_view::npos) return;
    edits_.push_back({p + 1, 0, std::u16string(kPrepassHelperName) + u"("});
    edits_.push_back({close - 1, 0, u")"});
  }

  // Function(args..., body): the body goes through the passes as well.
  void FunctionConstructor() {
    if (prev_ == Prev::Punct && prevChar_ == u'.') return;
    size_t p = SkipSpace(pos_);
    if (p >= s_.size() || s_[p] != u'(') return;
    size_t close = MatchBracket(s_, p);
    if (close == std::u16string_view::npos) return;
    // `Function(a, b)` becomes `Function(...__jscriptPrepassArgs(a, b))`, so the helper's result
    // is spread back into separate arguments.
    edits_.push_back({p + 1, 0, u"..." + std::u16string(kPrepassArgsHelperName) + u"("});
    edits_.push_back({close - 1, 0, u")"});
  }

  // for (k in value): the value goes through a helper that hides a string's
  // characters. Only a head with "in" at its own level and no ";" is one.
  void ForIn() {
    if (prev_ == Prev::Punct && prevChar_ == u'.') return;
    size_t open = SkipSpace(pos_);
    if (open >= s_.size() || s_[open] != u'(') return;
    size_t close = MatchBracket(s_, open);
    if (close == std::u16string_view::npos) return;
    int depth = 0;
    size_t in = std::u16string_view::npos;
    // Strings are skipped, and brackets change the depth, so an "in" inside `(k in (a in b))` is
    // only counted at depth 0.
    for (size_t p = open + 1; p + 1 < close;) {
      char16_t c = s_[p];
      if (c == u'\'' || c == u'"' || c == u'`') {
        p = SkipQuoted(s_, p);
      } else if (c == u'(' || c == u'[' || c == u'{') {
        ++depth, ++p;
      } else if (c == u')' || c == u']' || c == u'}') {
        --depth, ++p;
      } else if (c == u';' && depth == 0) {
        // A ";" at depth 0 means a three-part for loop, which is left unchanged.
        return;
      } else if (IsIdentStart(c)) {
        std::u16string_view word = WordAt(p);
        if (word == u"in" && depth == 0 && in == std::u16string_view::npos) in = p;
        p += word.size();
      } else {
        ++p;
      }
    }
    if (in == std::u16string_view::npos) return;
    // `for (k in obj)` becomes `for (k in __jscriptForIn(obj))`.
    edits_.push_back({in + 2, 0, u" " + std::u16string(kForInHelperName) + u"("});
    edits_.push_back({close - 1, 0, u")"});
  }

  // Only `catch (name) {` with a single plain identifier qualifies. It gets `name=<caught-error
  // helper>(name);` inserted just after the "{", so the body sees the value returned by the
  // helper.
  void Catch() {
    if (prev_ == Prev::Punct && prevChar_ == u'.') return;
    size_t p = SkipSpace(pos_);
    if (p >= s_.size() || s_[p] != u'(') return;
    p = SkipSpace(p + 1);
    if (p >= s_.size() || !IsIdentStart(s_[p])) return;
    std::u16string_view name = WordAt(p);
    p = SkipSpace(p + name.size());
    if (p >= s_.size() || s_[p] != u')') return;
    p = SkipSpace(p + 1);
    if (p >= s_.size() || s_[p] != u'{') return;
    std::u16string text(name);
    text += u'=';
    // The helper name is a narrow string, so it is widened one character at a time.
    for (const char* c = kCaughtErrorHelperName; *c; ++c) text += static_cast<char16_t>(*c);
    text += u'(';
    text += name;
    text += u");";
    edits_.push_back({p + 1, 0, std::move(text)});
  }

  // The order of checks matters: a brace registered by Function wins, then a method head, then an
  // arrow, then what follows ":", and last the statement-start rule.
  Brace BraceKind() {
    if (!functionBodies_.empty()) {
      auto found = std::find(functionBodies_.begin(), functionBodies_.end(), pos_);
      if (found != functionBodies_.end()) {
        functionBodies_.erase(found);
        return Brace::Function;
      }
    }
    // `name(...) {` where name is neither a keyword nor a statement head is read as a method body.
    if (prev_ == Prev::Punct && prevChar_ == u')' && !lastParenWord_.empty() && !IsStatementHead(lastParenWord_) &&
        !IsKeyword(lastParenWord_))
      return Brace::Function;  // a method: name(...) {
    if (prev_ == Prev::Punct && prevChar_ == u'>' && pos_ >= 2) {
      size_t q = pos_;
      while (q > 0 && (IsBlank(s_[q - 1]) || IsLineBreak(s_[q - 1]))) --q;
      if (q >= 2 && s_[q - 2] == u'=' && s_[q - 1] == u'>') return Brace::Function;
    }
    // After ":", a brace inside an object literal is a property value. Anywhere else, for example
    // after `case x:`, it is a block.
    if (prev_ == Prev::Punct && prevChar_ == u':') return !braces_.empty() && braces_.back() == Brace::Object ? Brace::Object : Brace::Block;
    return AtStatementStart() ? Brace::Block : Brace::Object;
  }

  void Punctuator(char16_t c) {
    switch (c) {
      case u'{': {
        Brace kind = BraceKind();
        if (kind == Brace::Function) ++functionDepth_;
        braces_.push_back(kind);
        break;
      }
      case u'}':
        if (!braces_.empty()) {
          if (braces_.back() == Brace::Function) --functionDepth_;
          braces_.pop_back();
        }
        break;
      case u'(':
        // Records the word before each "(" so that the matching ")" can tell `if (...)` from `f
        // (...)`. After a string or punctuation the recorded word is empty.
        parenWords_.push_back(prev_ == Prev::Keyword || prev_ == Prev::Value ? prevWord_ : std::u16string_view{});
        break;
      case u')':
        lastParenWord_ = parenWords_.empty() ? std::u16string_view{} : parenWords_.back();
        if (!parenWords_.empty()) parenWords_.pop_back();
        break;
      case u'[':
        // A "[" where a regex could start begins an array literal, not an index.
        arrays_.push_back(regex_.allowed);
        break;
      case u']':
        if (!arrays_.empty()) {
          // A trailing comma in an array literal gets an explicit element, so `[1,2,]` becomes
          // `[1,2,void 0]` and has length 3.
          if (arrays_.back() && prev_ == Prev::Punct && prevChar_ == u',') edits_.push_back({pos_, 0, u"void 0"});
          arrays_.pop_back();
        }
        break;
      default: break;
    }
    regex_.AfterPunctuator(c);
    ++pos_;
    Token(Prev::Punct, c);
  }

  // Declarations to run before the script: see the header.
  void Hoist(RewrittenSource* out) {
    // Hoisting is needed only when a nested declaration or a named function expression exists.
    // Otherwise the text keeps every declaration in place.
    std::set<std::u16string_view> names;
    for (const auto& d : declarations_)
      if (d.nested) names.insert(d.name);
    for (const auto& e : expressions_) names.insert(e.name);
    if (names.empty()) return;
    std::vector<std::pair<FunctionRange, bool>> chosen;  // range, taken out of the text
    // Every declaration sharing a hoisted name is taken out, including top-level ones, and all of
    // them are listed in source order.
    for (const auto& d : declarations_)
      if (names.count(d.name)) chosen.push_back({d, true});
    for (const auto& e : expressions_) chosen.push_back({e, false});
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    for (const auto& [range, takenOut] : chosen) {
      HoistedFunction hoisted;
      RewrittenSource inner;
      PrepassError ignored;
      // insideFunction is true here, so functions inside the hoisted one are not hoisted again.
      // Regex errors inside it are dropped.
      SyntaxRewriter(s_.substr(range.start, range.end - range.start), usage_, true).Run(&inner, &ignored);
      hoisted.text = std::move(inner.text);
      LineAndColumn(range.start, &hoisted.line, &hoisted.column);
      out->hoisted.push_back(std::move(hoisted));
      if (!takenOut) continue;
      // The inner run has already applied the edits that fall inside this range, so they are
      // removed from the outer text.
      edits_.erase(std::remove_if(edits_.begin(), edits_.end(),
                                  [&](const Edit& e) { return e.pos >= range.start && e.pos < range.end; }),
                   edits_.end());
      // The leading ";" keeps a statement in place, so `if (x) function f(){}` becomes `if (x) ;`
      // followed by blanks. Line breaks are copied, so later lines keep their numbers.
      std::u16string blank(u";");
      for (size_t i = range.start + 1; i < range.end; ++i) blank += IsLineBreak(s_[i]) ? s_[i] : u' ';
      edits_.push_back({range.start, range.end - range.start, std::move(blank)});
    }
  }

  // With no edits, the output is a plain copy of the source.
  void Apply(RewrittenSource* out) {
    if (edits_.empty()) {
      out->text.assign(s_);
      return;
    }
    // The sort is stable, so two insertions at one position keep their push order, as with `(`
    // followed by `);`.
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) { return a.pos < b.pos; });
    out->text.clear();
    out->text.reserve(s_.size() + edits_.size() * 16);
    size_t copied = 0;
    for (const Edit& e : edits_) {
      // An edit starting inside a range that an earlier edit replaced, such as a blanked function,
      // is dropped.
      if (e.pos < copied) continue;  // inside a range already replaced
      out->text.append(s_.substr(copied, e.pos - copied));
      out->text.append(e.text);
      copied = e.pos + e.length;
    }
    out->text.append(s_.substr(copied));
  }

  // A view into the caller's text. prevWord_, parenWords_ and the names in FunctionRange also
  // point into it, so that text must outlive the rewriter.
  std::u16string_view s_;
  const MemberUsage& usage_;
  bool insideFunction_;
  size_t pos_ = 0;
  RegexContext regex_;
  Prev prev_ = Prev::None;
  char16_t prevChar_ = 0;
  std::u16string_view prevWord_;
  bool lineBreak_ = false;
  std::vector<Brace> braces_;
  int functionDepth_ = 0;
  std::vector<bool> arrays_;
  std::vector<std::u16string_view> parenWords_;
  std::u16string_view lastParenWord_;
  // Positions of function-body "{" characters found ahead of the scan and not yet reached.
  std::vector<size_t> functionBodies_;
  std::vector<FunctionRange> declarations_;
  std::vector<FunctionRange> expressions_;
  std::vector<Edit> edits_;
  // The group bits that GroupsNamedBy reports for the words and member names seen, collected into
  // out->overrideGroups.
  uint32_t groups_ = 0;
};

}  // namespace

// Accepts only the flags i, g and m, and rejects "(?<" outside a character class. A backslash
// skips the character after it, so "\[" does not open a class.
bool IsJScriptRegExp(std::u16string_view pattern, std::u16string_view flags, size_t* offset) {
  for (char16_t f : flags)
    if (f != u'i' && f != u'g' && f != u'm') {
      *offset = pattern.size();
      return false;
    }
  bool inClass = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == u'\\') {
      ++i;
    } else if (inClass) {
      if (c == u']') inClass = false;
    } else if (c == u'[') {
      inClass = true;
    } else if (c == u'(' && i + 2 < pattern.size() && pattern[i + 1] == u'?' && pattern[i + 2] == u'<') {
      // (?<name>...), (?<=...) and (?<!...) came to the language later.
      *offset = i;
      return false;
    }
  }
  return true;
}

// Passing hoist false runs the rewriter as if inside a function, so no declarations are taken out
// and out->hoisted stays empty.
bool RewriteJScriptSyntax(std::u16string_view code, const MemberUsage& usage, RewrittenSource* out,
                          PrepassError* error, bool hoist) {
  out->hoisted.clear();
  return SyntaxRewriter(code, usage, !hoist).Run(out, error);
}

}  // namespace jscript
