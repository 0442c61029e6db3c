// The VBScript lexer: source text to tokens, one at a time.
//
// Rules:
//  1. Line continuation (" _" before a line end) is swallowed here, so the
//     parser never sees it; ':' and line ends both come as kEndOfStatement,
//     with isNewline telling them apart (single-line If needs it).
//  2. Keywords come as identifiers carrying a keyword code: after '.' any
//     keyword is a member name, and some keywords are ordinary names elsewhere.
//  3. Names keep their spelling; `folded` is the lower-case form used for
//     every comparison (names are case-insensitive).
//  4. Comments ("'" and Rem) are skipped up to the line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/variant.h"

namespace vbs {

enum class Tok : uint8_t {
  kEof,
  kEndOfStatement,
  kIdentifier,
  kLiteral,  // number, string or date: value holds it
  kLParen, kRParen, kComma, kDot,
  kEq, kNe, kLt, kLe, kGt, kGe,
  kPlus, kMinus, kStar, kSlash, kBackslash, kCaret, kAmp,
};

enum class Kw : uint8_t {
  kNone,
  kAnd, kByRef, kByVal, kCall, kCase, kClass, kConst, kDefault, kDim, kDo, kEach, kElse, kElseIf,
  kEmpty, kEnd, kEqv, kErase, kError, kExit, kExplicit, kFalse, kFor, kFunction, kGet, kGoTo,
  kIf, kImp, kIn, kIs, kLet, kLoop, kMe, kMod, kNew, kNext, kNot, kNothing, kNull, kOn,
  kOption, kOr, kPreserve, kPrivate, kProperty, kPublic, kReDim, kResume, kSelect, kSet,
  kStep, kStop, kSub, kThen, kTo, kTrue, kUntil, kWend, kWhile, kWith, kXor,
};

// Keywords that may also name variables and procedures.
bool IsSoftKeyword(Kw kw);

std::u16string FoldName(std::u16string_view name);

struct Token {
  Tok kind = Tok::kEof;
  Kw keyword = Kw::kNone;
  bool isNewline = false;     // kEndOfStatement from a line end (or the text's end)
  bool spaceBefore = false;   // white space right before the token
  bool continued = false;     // a line continuation right before the token
  uint32_t line = 0;          // 0-based
  uint32_t column = 0;        // 0-based
  std::u16string text;        // identifier spelling
  std::u16string folded;      // identifier, lower case
  com::Variant value;         // literal
};

class Lexer {
 public:
  // lineBase is added to every line number (code that starts inside a page).
  explicit Lexer(std::u16string_view source, uint32_t lineBase = 0);
  // Raises a compile error for bad input.
  void Next(Token* token);

  // The text of a 0-based line, for error reports.
  static std::u16string LineText(std::u16string_view source, uint32_t line);

 private:
  char16_t Peek(size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : 0; }
  void Advance();
  void SkipBlanks(bool* sawSpace, bool* sawContinuation);
  void LexNumber(Token* token);
  bool StartsRadixLiteral() const;
  void LexHexOctal(Token* token);
  void LexString(Token* token);
  void LexDate(Token* token);
  void LexIdentifier(Token* token);
  void SkipToLineEnd();

  std::u16string_view src_;
  size_t pos_ = 0;
  uint32_t line_ = 0;
  uint32_t column_ = 0;
  bool atEof_ = false;
  bool atStatementStart_ = true;
};

}  // namespace vbs
