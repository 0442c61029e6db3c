/*
 * Turns UTF-16 VBScript source into tokens one at a time through Lexer::Next, tracking line and
 * column for error positions. Next skips blanks and " _" continuations, emits end-of-statement
 * tokens for line breaks, ":" and the end of the text, and otherwise dispatches on the first
 * character to helpers for names, numbers, radix literals, strings and dates, which build
 * com::Variant values. Every helper moves through the text with Advance, so line_ and column_ stay
 * current. atStatementStart_ is set after statement ends and after Then or Else, and only then is
 * "Rem" read as a comment. Malformed input raises a compile error via RaiseCompile with a
 * position.
 */
#include "engines/vbscript/lexer.h"

#include <cmath>
#include <cstring>

#include "com/variant_convert.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs {
namespace {

// Pairs a keyword's spelling with its enum; the name must be lower case because lookups compare
// against FoldName output.
struct KeywordRow {
  std::u16string_view name;  // lower case
  Kw kw;
};

constexpr KeywordRow kKeywords[] = {
    {u"and", Kw::kAnd}, {u"byref", Kw::kByRef}, {u"byval", Kw::kByVal}, {u"call", Kw::kCall},
    {u"case", Kw::kCase}, {u"class", Kw::kClass}, {u"const", Kw::kConst}, {u"default", Kw::kDefault},
    {u"dim", Kw::kDim}, {u"do", Kw::kDo}, {u"each", Kw::kEach}, {u"else", Kw::kElse},
    {u"elseif", Kw::kElseIf}, {u"empty", Kw::kEmpty}, {u"end", Kw::kEnd}, {u"eqv", Kw::kEqv},
    {u"erase", Kw::kErase}, {u"error", Kw::kError}, {u"exit", Kw::kExit}, {u"explicit", Kw::kExplicit},
    {u"false", Kw::kFalse}, {u"for", Kw::kFor}, {u"function", Kw::kFunction}, {u"get", Kw::kGet},
    {u"goto", Kw::kGoTo}, {u"if", Kw::kIf}, {u"imp", Kw::kImp}, {u"in", Kw::kIn}, {u"is", Kw::kIs},
    {u"let", Kw::kLet}, {u"loop", Kw::kLoop}, {u"me", Kw::kMe}, {u"mod", Kw::kMod}, {u"new", Kw::kNew},
    {u"next", Kw::kNext}, {u"not", Kw::kNot}, {u"nothing", Kw::kNothing}, {u"null", Kw::kNull},
    {u"on", Kw::kOn}, {u"option", Kw::kOption}, {u"or", Kw::kOr}, {u"preserve", Kw::kPreserve},
    {u"private", Kw::kPrivate}, {u"property", Kw::kProperty}, {u"public", Kw::kPublic},
    {u"redim", Kw::kReDim}, {u"resume", Kw::kResume}, {u"select", Kw::kSelect}, {u"set", Kw::kSet},
    {u"step", Kw::kStep}, {u"stop", Kw::kStop}, {u"sub", Kw::kSub}, {u"then", Kw::kThen},
    {u"to", Kw::kTo}, {u"true", Kw::kTrue}, {u"until", Kw::kUntil}, {u"wend", Kw::kWend},
    {u"while", Kw::kWhile}, {u"with", Kw::kWith}, {u"xor", Kw::kXor},
};

// Linear scan over kKeywords; any name not listed, "rem" included, yields Kw::kNone.
Kw LookupKeyword(std::u16string_view folded) {
  for (const auto& row : kKeywords)
    if (row.name == folded) return row.kw;
  return Kw::kNone;
}

// Any code unit at or above 0xC0 counts as a letter, so non-ASCII characters can start and
// continue names.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNameChar(char16_t c) { return IsLetter(c) || IsDigit(c) || c == u'_'; }
// No-break space (0xA0) and the byte-order mark (0xFEFF) are skipped like ordinary spacing.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == 0xFEFF; }
bool IsLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// Limit in code units for unbracketed names: a 256-character name raises kErrIdentifierTooLong.
constexpr size_t kMaxIdentifier = 255;

}  // namespace

// True for ten of the table's keywords (Default, Error, Explicit, Get, Let, Property, Preserve,
// Step, Resume, Stop) and false for every other value.
bool IsSoftKeyword(Kw kw) {
  switch (kw) {
    case Kw::kDefault: case Kw::kError: case Kw::kExplicit: case Kw::kGet: case Kw::kLet:
    case Kw::kProperty: case Kw::kPreserve: case Kw::kStep: case Kw::kResume: case Kw::kStop:
      return true;
    default:
      return false;
  }
}

// Only ASCII A–Z are lowered, so "Dim" and "DIM" both fold to "dim" while other characters are
// kept as written.
std::u16string FoldName(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

Lexer::Lexer(std::u16string_view source, uint32_t lineBase) : src_(source), line_(lineBase) {}

std::u16string Lexer::LineText(std::u16string_view source, uint32_t line) {
  size_t start = 0;
  for (uint32_t n = 0; n < line; ++n) {
    size_t nl = source.find(u'\n', start);
    if (nl == std::u16string_view::npos) return {};
    start = nl + 1;
  }
  size_t end = start;
  while (end < source.size() && !IsLineEnd(source[end])) ++end;
  return std::u16string(source.substr(start, end - start));
}

void Lexer::Advance() {
  char16_t c = src_[pos_++];
  // Peek() already sees the next character here, so in CRLF the '\r' only bumps the column and the
  // '\n' counts the line once; a lone '\r' counts as a line of its own.
  if (c == u'\n' || (c == u'\r' && Peek() != u'\n')) {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
}

// Stops at the line end without consuming it, so the following Next call still produces the
// end-of-statement token.
void Lexer::SkipToLineEnd() {
  while (pos_ < src_.size() && !IsLineEnd(Peek())) Advance();
}

// Only ever sets the flags to true; the caller must clear them first.
void Lexer::SkipBlanks(bool* sawSpace, bool* sawContinuation) {
  for (;;) {
    char16_t c = Peek();
    if (IsBlank(c)) {
      *sawSpace = true;
      Advance();
    } else if (c == u'_' && !IsNameChar(Peek(1))) {
      // " _" continues the statement on the next line.
      size_t ahead = 1;
      while (IsBlank(Peek(ahead))) ++ahead;
      // A "_" followed by anything other than blanks and CR or LF is left in place, and Next then
      // rejects it as an invalid character.
      if (Peek(ahead) == u'\r' || Peek(ahead) == u'\n') {
        for (size_t i = 0; i < ahead; ++i) Advance();
        // Consumes exactly one CR, LF or CRLF, so only one line break is joined.
        if (Peek() == u'\r') Advance();
        if (Peek() == u'\n') Advance();
        *sawSpace = true;
        *sawContinuation = true;
      } else {
        return;
      }
    } else {
      return;
    }
  }
}

// Position fields are taken after the blanks are skipped, so line and column point at the token's
// first character.
void Lexer::Next(Token* token) {
  bool space = false, continued = false;
  SkipBlanks(&space, &continued);
  token->spaceBefore = space;
  token->continued = continued;
  token->keyword = Kw::kNone;
  token->isNewline = false;
  token->line = line_;
  token->column = column_;
  if (pos_ >= src_.size()) {
    // The text's end closes the last statement once, then Eof.
    token->kind = atEof_ ? Tok::kEof : Tok::kEndOfStatement;
    token->isNewline = true;
    atEof_ = true;
    return;
  }
  char16_t c = Peek();
  // The recursive call reinitialises the token, so the result is the line-end token that follows
  // the comment.
  if (c == u'\'') {
    SkipToLineEnd();
    Next(token);
    return;
  }
  if (IsLineEnd(c)) {
    // Consumes CRLF as a single end of statement.
    if (c == u'\r' && Peek(1) == u'\n') Advance();
    Advance();
    token->kind = Tok::kEndOfStatement;
    token->isNewline = true;
    atStatementStart_ = true;
    return;
  }
  // ':' ends a statement but leaves isNewline false, which separates it from a real line break.
  if (c == u':') {
    Advance();
    token->kind = Tok::kEndOfStatement;
    atStatementStart_ = true;
    return;
  }
  // Captured before clearing, so only the first token of a statement sees it.
  bool statementStart = atStatementStart_;
  atStatementStart_ = false;
  if (IsLetter(c)) {
    LexIdentifier(token);
    // "Rem" starts a comment where a statement may start (obj.Rem is a member).
    if (statementStart && token->keyword == Kw::kNone && token->folded == u"rem") {
      SkipToLineEnd();
      Next(token);
      return;
    }
    // A statement may follow Then and Else on the same line.
    if (token->keyword == Kw::kThen || token->keyword == Kw::kElse) atStatementStart_ = true;
    return;
  }
  // A bracketed name may hold any characters except ']' and line ends and skips keyword lookup, so
  // [end] is a plain identifier with keyword kNone.
  if (c == u'[') {
    Advance();
    size_t start = pos_;
    while (pos_ < src_.size() && Peek() != u']' && !IsLineEnd(Peek())) Advance();
    if (Peek() != u']') RaiseCompile(kErrExpectedRBracket, line_, column_);
    token->text = std::u16string(src_.substr(start, pos_ - start));
    token->folded = FoldName(token->text);
    Advance();
    token->kind = Tok::kIdentifier;
    return;
  }
  // ".5" starts a number, while '.' before a letter becomes kDot.
  if (IsDigit(c) || (c == u'.' && IsDigit(Peek(1)))) {
    LexNumber(token);
    return;
  }
  // When no radix literal follows, '&' drops through to the kAmp operator below.
  if (c == u'&' && StartsRadixLiteral()) {
    LexHexOctal(token);
    return;
  }
  if (c == u'"') {
    LexString(token);
    return;
  }
  if (c == u'#') {
    LexDate(token);
    return;
  }
  Advance();
  switch (c) {
    case u'(': token->kind = Tok::kLParen; return;
    case u')': token->kind = Tok::kRParen; return;
    case u',': token->kind = Tok::kComma; return;
    case u'.': token->kind = Tok::kDot; return;
    case u'=': token->kind = Tok::kEq; return;
    case u'+': token->kind = Tok::kPlus; return;
    case u'-': token->kind = Tok::kMinus; return;
    case u'*': token->kind = Tok::kStar; return;
    case u'/': token->kind = Tok::kSlash; return;
    case u'\\': token->kind = Tok::kBackslash; return;
    case u'^': token->kind = Tok::kCaret; return;
    case u'&': token->kind = Tok::kAmp; return;
    // Both "<>" and "><" give kNe.
    case u'<':
      if (Peek() == u'>') { Advance(); token->kind = Tok::kNe; }
      else if (Peek() == u'=') { Advance(); token->kind = Tok::kLe; }
      else token->kind = Tok::kLt;
      return;
    case u'>':
      if (Peek() == u'=') { Advance(); token->kind = Tok::kGe; }
      else if (Peek() == u'<') { Advance(); token->kind = Tok::kNe; }
      else token->kind = Tok::kGt;
      return;
    default:
      RaiseCompile(kErrInvalidCharacter, token->line, token->column);
  }
}

// "&H1F", "&O17" and "&17" are numbers; "&" before any other letters
// ("a" &hi) joins text.
bool Lexer::StartsRadixLiteral() const {
  char16_t marker = Peek(1);
  // A digit right after '&' means octal, as in "&17" (decimal 15).
  if (IsDigit(marker)) return true;
  if (marker == u'h' || marker == u'H') {
    char16_t d = Peek(2);
    return IsDigit(d) || (d >= u'a' && d <= u'f') || (d >= u'A' && d <= u'F');
  }
  if (marker == u'o' || marker == u'O') return Peek(2) >= u'0' && Peek(2) <= u'7';
  return false;
}

void Lexer::LexIdentifier(Token* token) {
  size_t start = pos_;
  while (IsNameChar(Peek())) Advance();
  if (pos_ - start > kMaxIdentifier) RaiseCompile(kErrIdentifierTooLong, token->line, token->column);
  token->kind = Tok::kIdentifier;
  token->text = std::u16string(src_.substr(start, pos_ - start));
  token->folded = FoldName(token->text);
  token->keyword = LookupKeyword(token->folded);
}

// "32767" gives I2, "32768" gives I4, "2147483648" gives R8, and any '.' or exponent gives R8, as
// with "1." or "12E3". "1.x" leaves the '.' unconsumed so it lexes as 1 followed by a dot.
void Lexer::LexNumber(Token* token) {
  size_t start = pos_;
  bool isFloat = false;
  while (IsDigit(Peek())) Advance();
  if (Peek() == u'.' && IsDigit(Peek(1))) {
    isFloat = true;
    Advance();
    while (IsDigit(Peek())) Advance();
  } else if (Peek() == u'.' && !IsLetter(Peek(1))) {
    isFloat = true;
    Advance();
  }
  if ((Peek() == u'e' || Peek() == u'E') &&
      (IsDigit(Peek(1)) || ((Peek(1) == u'+' || Peek(1) == u'-') && IsDigit(Peek(2))))) {
    isFloat = true;
    Advance();
    if (Peek() == u'+' || Peek() == u'-') Advance();
    while (IsDigit(Peek())) Advance();
  }
  // A letter or '_' directly after the digits, as in "12abc", is rejected.
  if (IsLetter(Peek()) || Peek() == u'_') RaiseCompile(kErrExpectedEndOfStatement, line_, column_);
  std::string ascii;
  // Only ASCII digits, '.', 'e'/'E' and a sign were consumed, so narrowing to char keeps every
  // character.
  for (size_t i = start; i < pos_; ++i) ascii.push_back(static_cast<char>(src_[i]));
  double value = std::strtod(ascii.c_str(), nullptr);
  token->kind = Tok::kLiteral;
  // strtod overflows to infinity for input such as "1e400", which is rejected here.
  if (!std::isfinite(value)) RaiseCompile(kErrInvalidNumber, token->line, token->column);
  if (!isFloat && value <= 32767) token->value = com::Variant::I2(static_cast<int16_t>(value));
  else if (!isFloat && value <= 2147483647.0) token->value = com::Variant::I4(static_cast<int32_t>(value));
  else token->value = com::Variant::R8(value);
}

void Lexer::LexHexOctal(Token* token) {
  Advance();  // &
  // Stays 8 for both "&O17" and "&17".
  int base = 8;
  if (Peek() == u'h' || Peek() == u'H') { base = 16; Advance(); }
  else if (Peek() == u'o' || Peek() == u'O') Advance();
  uint64_t value = 0;
  size_t digits = 0;
  for (;;) {
    char16_t c = Peek();
    int d;
    if (IsDigit(c)) d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else break;
    // A digit too large for the base, such as '8' in "&O18", is a syntax error at that digit.
    if (d >= base) RaiseCompile(kErrSyntax, line_, column_);
    value = value * base + d;
    // Checked after every digit, so value stays within 32 bits and value * 16 + 15 always fits in
    // uint64_t.
    if (value > 0xFFFFFFFFull) RaiseCompile(kErrInvalidNumber, token->line, token->column);
    ++digits;
    Advance();
  }
  if (digits == 0) RaiseCompile(kErrSyntax, line_, column_);
  bool forceLong = false;
  // A trailing '&' forces a Long: "&HFFFF&" is 65535 rather than -1.
  if (Peek() == u'&') { forceLong = true; Advance(); }
  token->kind = Tok::kLiteral;
  // The digits are bits: up to 16 of them are an Integer with the sign bit
  // as written (&HFFFF is -1), up to 32 a Long, which is an Integer again
  // when its value fits one (&HFFFFFFFF is -1 too). A trailing "&" asks for a Long.
  int32_t bits = value <= 0xFFFF ? static_cast<int16_t>(static_cast<uint16_t>(value))
                                 : static_cast<int32_t>(static_cast<uint32_t>(value));
  // &H7FFF gives I2 32767, &H8000 gives I2 -32768, and &H10000 gives I4 65536.
  if (!forceLong && bits >= INT16_MIN && bits <= INT16_MAX) token->value = com::Variant::I2(static_cast<int16_t>(bits));
  else token->value = com::Variant::I4(forceLong ? static_cast<int32_t>(static_cast<uint32_t>(value)) : bits);
}

// A doubled quote stands for one quote, and reaching a line end or the end of the text raises
// kErrUnterminatedString at the opening quote.
void Lexer::LexString(Token* token) {
  Advance();
  std::u16string text;
  for (;;) {
    if (pos_ >= src_.size() || IsLineEnd(Peek())) RaiseCompile(kErrUnterminatedString, token->line, token->column);
    char16_t c = Peek();
    Advance();
    if (c == u'"') {
      if (Peek() == u'"') { text.push_back(u'"'); Advance(); continue; }
      break;
    }
    text.push_back(c);
  }
  token->kind = Tok::kLiteral;
  token->value = com::Variant::Str(text);
}

void Lexer::LexDate(Token* token) {
  Advance();
  std::u16string text;
  while (pos_ < src_.size() && Peek() != u'#' && !IsLineEnd(Peek())) {
    text.push_back(Peek());
    Advance();
  }
  // A missing closing '#' on the same line is a syntax error at the opening '#'.
  if (Peek() != u'#') RaiseCompile(kErrSyntax, token->line, token->column);
  Advance();
  com::DATE date = 0;
  // Always parses with the fixed LOCALE_EN_US, so the machine's locale does not change the result;
  // text that fails to parse is a syntax error.
  if (com::FAILED(com::VarDateFromStr(text.c_str(), com::LOCALE_EN_US, 0, &date)))
    RaiseCompile(kErrSyntax, token->line, token->column);
  token->kind = Tok::kLiteral;
  token->value = com::Variant::Date(date);
}

}  // namespace vbs
