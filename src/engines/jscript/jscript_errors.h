// JScript's error numbers and texts, and the mapping from SpiderMonkey's
// errors and from automation failures onto them.
//
// A script sees an error number as the HRESULT 0x800A0000 | code (negative
// as a 32-bit integer), as JScript has always shown it in e.number.
#pragma once

#include <string>
#include <string_view>

#include "com/hresult.h"

namespace jscript {

enum ErrorCode : int {
  kInvalidCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStack = 28,
  kCantCreateObject = 429,
  kNoSuchMember = 438,
  kUnsupportedAction = 445,
  kArgumentNotOptional = 449,
  kWrongArguments = 450,
  kSyntaxError = 1002,
  kExpectedColon = 1003,
  kExpectedSemicolon = 1004,
  kExpectedOpenParen = 1005,
  kExpectedCloseParen = 1006,
  kExpectedCloseBracket = 1007,
  kExpectedOpenBrace = 1008,
  kExpectedCloseBrace = 1009,
  kExpectedIdentifier = 1010,
  kInvalidCharacter = 1014,
  kUnterminatedString = 1015,
  kUnterminatedComment = 1016,
  kReturnOutsideFunction = 1018,
  kBreakOutsideLoop = 1019,
  kContinueOutsideLoop = 1020,
  kLabelRedefined = 1025,
  kLabelNotFound = 1026,
  kDefaultTwice = 1027,
  kExpectedCcEnd = 1029,
  kCcTurnedOff = 1030,
  kExpectedConstant = 1031,
  kExpectedAt = 1032,
  kThrowNeedsExpression = 1035,
  kNumberExpected = 5001,
  kFunctionExpected = 5002,
  kStringExpected = 5005,
  kDateExpected = 5006,
  kObjectExpected = 5007,
  kIllegalAssignment = 5008,
  kUndefinedIdentifier = 5009,
  kBooleanExpected = 5010,
  kVBArrayExpected = 5013,
  kEnumeratorExpected = 5015,
  kRegExpExpected = 5016,
  kRegExpSyntax = 5017,
  kUnexpectedQuantifier = 5018,
  kRegExpExpectedBracket = 5019,
  kRegExpExpectedParen = 5020,
  kRegExpInvalidRange = 5021,
  kThrownNotCaught = 5022,
  kUriInvalidCharacter = 5024,
  kUriInvalidEncoding = 5025,
  kFractionDigitsRange = 5026,
  kPrecisionRange = 5027,
  kBadArrayLength = 5029,
};

// The kind of error object JScript makes for a code (its constructor in
// script: e instanceof TypeError and so on).
enum class ErrorKind { Error, TypeError, RangeError, SyntaxError, ReferenceError, URIError, RegExpError };
ErrorKind KindOfCode(int code);
// The global constructor's name for a kind ("TypeError", "RegExpError" ...).
const char* KindName(ErrorKind kind);

constexpr com::HRESULT JScriptHresult(int code) {
  return com::MakeHresult(0x800A0000u | (static_cast<uint32_t>(code) & 0xFFFFu));
}

// The English text of a code; empty for an unknown code.
std::u16string_view ErrorText(int code);

struct MappedError {
  int code;
  std::u16string description;
};

// A SpiderMonkey error (its message name such as "JSMSG_NOT_DEFINED", its
// exception type and message) as the JScript error a script expects.
MappedError MapEngineError(const char* messageName, int exceptionType, std::u16string_view message);

// A failed automation call with no description of its own, as a JScript
// error code; false when the status is not one JScript names.
bool MapAutomationStatus(com::HRESULT status, int* code);

// The source texts of reported errors.
inline constexpr std::u16string_view kRuntimeErrorSource = u"Microsoft JScript runtime error";
inline constexpr std::u16string_view kCompileErrorSource = u"Microsoft JScript compilation error";

}  // namespace jscript
