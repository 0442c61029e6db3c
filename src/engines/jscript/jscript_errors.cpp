#include "engines/jscript/jscript_errors.h"

#include <cstring>

#include <js/ErrorReport.h>

namespace jscript {
namespace {

struct ErrorRow {
  int code;
  std::u16string_view text;
};

constexpr ErrorRow kErrorTexts[] = {
    {kInvalidCall, u"Invalid procedure call or argument"},
    {kOverflow, u"Overflow"},
    {kOutOfMemory, u"Out of memory"},
    {kSubscriptOutOfRange, u"Subscript out of range"},
    {kDivisionByZero, u"Division by zero"},
    {kTypeMismatch, u"Type mismatch"},
    {kOutOfStack, u"Out of stack space"},
    {kCantCreateObject, u"Automation server can't create object"},
    {kNoSuchMember, u"Object doesn't support this property or method"},
    {kUnsupportedAction, u"Object doesn't support this action"},
    {kArgumentNotOptional, u"Argument not optional"},
    {kWrongArguments, u"Wrong number of arguments or invalid property assignment"},
    {kSyntaxError, u"Syntax error"},
    {kExpectedColon, u"Expected ':'"},
    {kExpectedSemicolon, u"Expected ';'"},
    {kExpectedOpenParen, u"Expected '('"},
    {kExpectedCloseParen, u"Expected ')'"},
    {kExpectedCloseBracket, u"Expected ']'"},
    {kExpectedOpenBrace, u"Expected '{'"},
    {kExpectedCloseBrace, u"Expected '}'"},
    {kExpectedIdentifier, u"Expected identifier"},
    {kInvalidCharacter, u"Invalid character"},
    {kUnterminatedString, u"Unterminated string constant"},
    {kUnterminatedComment, u"Unterminated comment"},
    {kReturnOutsideFunction, u"'return' statement outside of function"},
    {kBreakOutsideLoop, u"Can't have 'break' outside of loop"},
    {kContinueOutsideLoop, u"Can't have 'continue' outside of loop"},
    {kLabelRedefined, u"Label redefined"},
    {kLabelNotFound, u"Label not found"},
    {kDefaultTwice, u"'default' can only appear once in a 'switch' statement"},
    {kExpectedCcEnd, u"Expected '@end'"},
    {kCcTurnedOff, u"Conditional compilation is turned off"},
    {kExpectedConstant, u"Expected constant"},
    {kExpectedAt, u"Expected '@'"},
    {kThrowNeedsExpression, u"Throw must be followed by an expression on the same line"},
    {kNumberExpected, u"Number expected"},
    {kFunctionExpected, u"Function expected"},
    {kStringExpected, u"String expected"},
    {kDateExpected, u"Date object expected"},
    {kObjectExpected, u"Object expected"},
    {kIllegalAssignment, u"Illegal assignment"},
    {kUndefinedIdentifier, u"Undefined identifier"},
    {kBooleanExpected, u"Boolean expected"},
    {kVBArrayExpected, u"VBArray expected"},
    {kEnumeratorExpected, u"Enumerator object expected"},
    {kRegExpExpected, u"Regular Expression object expected"},
    {kRegExpSyntax, u"Syntax error in regular expression"},
    {kUnexpectedQuantifier, u"Unexpected quantifier"},
    {kRegExpExpectedBracket, u"Expected ']' in regular expression"},
    {kRegExpExpectedParen, u"Expected ')' in regular expression"},
    {kRegExpInvalidRange, u"Invalid range in character set"},
    {kThrownNotCaught, u"Exception thrown and not caught"},
    {kUriInvalidCharacter, u"The URI to be encoded contains an invalid character"},
    {kUriInvalidEncoding, u"The URI to be decoded is not a valid encoding"},
    {kFractionDigitsRange, u"The number of fractional digits is out of range"},
    {kPrecisionRange, u"The precision is out of range"},
    {kBadArrayLength, u"Array length must be a finite positive integer"},
};

// SpiderMonkey message names with the JScript code they correspond to.
// Names not listed fall back to a code chosen by the exception type.
struct MessageRow {
  const char* name;
  int code;
};

constexpr MessageRow kMessageCodes[] = {
    {"JSMSG_NOT_DEFINED", kUndefinedIdentifier},
    {"JSMSG_NOT_FUNCTION", kFunctionExpected},
    {"JSMSG_NOT_CONSTRUCTOR", kUnsupportedAction},
    {"JSMSG_UNEXPECTED_TYPE", kObjectExpected},
    {"JSMSG_PROPERTY_FAIL", kObjectExpected},
    {"JSMSG_PROPERTY_FAIL_EXPR", kObjectExpected},
    {"JSMSG_CANT_CONVERT_TO", kTypeMismatch},
    {"JSMSG_BAD_ARRAY_LENGTH", kBadArrayLength},
    {"JSMSG_OUT_OF_MEMORY", kOutOfMemory},
    {"JSMSG_ALLOC_OVERFLOW", kOutOfMemory},
    {"JSMSG_OVER_RECURSED", kOutOfStack},
    {"JSMSG_SEMI_BEFORE_STMNT", kExpectedSemicolon},
    {"JSMSG_UNTERMINATED_STRING", kUnterminatedString},
    {"JSMSG_EOF_BEFORE_END_OF_LITERAL", kUnterminatedString},
    {"JSMSG_UNEXPECTED_TOKEN_NO_EXPECT", kExpectedSemicolon},
    {"JSMSG_EOL_BEFORE_END_OF_STRING", kUnterminatedString},
    {"JSMSG_UNTERMINATED_COMMENT", kUnterminatedComment},
    {"JSMSG_UNTERMINATED_REGEXP", kRegExpSyntax},
    {"JSMSG_ILLEGAL_CHARACTER", kInvalidCharacter},
    {"JSMSG_CURLY_AFTER_BODY", kExpectedCloseBrace},
    {"JSMSG_CURLY_AFTER_CATCH", kExpectedCloseBrace},
    {"JSMSG_CURLY_AFTER_FINALLY", kExpectedCloseBrace},
    {"JSMSG_CURLY_AFTER_LIST", kExpectedCloseBrace},
    {"JSMSG_CURLY_AFTER_TRY", kExpectedCloseBrace},
    {"JSMSG_CURLY_IN_COMPOUND", kExpectedCloseBrace},
    {"JSMSG_CURLY_BEFORE_BODY", kExpectedOpenBrace},
    {"JSMSG_CURLY_BEFORE_TRY", kExpectedOpenBrace},
    {"JSMSG_CURLY_BEFORE_CATCH", kExpectedOpenBrace},
    {"JSMSG_PAREN_AFTER_ARGS", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_CATCH", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_COND", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_FORMAL", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_FOR_CTRL", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_SWITCH", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_WITH", kExpectedCloseParen},
    {"JSMSG_PAREN_IN_PAREN", kExpectedCloseParen},
    {"JSMSG_PAREN_AFTER_FOR", kExpectedOpenParen},
    {"JSMSG_PAREN_BEFORE_COND", kExpectedOpenParen},
    {"JSMSG_PAREN_BEFORE_FORMAL", kExpectedOpenParen},
    {"JSMSG_PAREN_BEFORE_SWITCH", kExpectedOpenParen},
    {"JSMSG_PAREN_BEFORE_CATCH", kExpectedOpenParen},
    {"JSMSG_BRACKET_AFTER_LIST", kExpectedCloseBracket},
    {"JSMSG_BRACKET_IN_INDEX", kExpectedCloseBracket},
    {"JSMSG_COLON_AFTER_CASE", kExpectedColon},
    {"JSMSG_COLON_IN_COND", kExpectedColon},
    {"JSMSG_NAME_AFTER_DOT", kExpectedIdentifier},
    {"JSMSG_NO_VARIABLE_NAME", kExpectedIdentifier},
    {"JSMSG_MISSING_FORMAL", kExpectedIdentifier},
    {"JSMSG_BAD_RETURN_OR_YIELD", kReturnOutsideFunction},
    {"JSMSG_TOUGH_BREAK", kBreakOutsideLoop},
    {"JSMSG_BAD_CONTINUE", kContinueOutsideLoop},
    {"JSMSG_DUPLICATE_LABEL", kLabelRedefined},
    {"JSMSG_LABEL_NOT_FOUND", kLabelNotFound},
    {"JSMSG_TOO_MANY_DEFAULTS", kDefaultTwice},
    {"JSMSG_LINE_BREAK_AFTER_THROW", kThrowNeedsExpression},
    {"JSMSG_INCOMPATIBLE_REGEXP_GETTER", kRegExpExpected},
    {"JSMSG_BAD_URI", kUriInvalidEncoding},
    {"JSMSG_PRECISION_RANGE", kPrecisionRange},
    {"JSMSG_NOTHING_TO_REPEAT", kUnexpectedQuantifier},
    {"JSMSG_UNTERM_CLASS", kRegExpExpectedBracket},
    {"JSMSG_MISSING_PAREN", kRegExpExpectedParen},
    {"JSMSG_BAD_CLASS_RANGE", kRegExpInvalidRange},
    {"JSMSG_BAD_REGEXP_FLAG", kRegExpSyntax},
    {"JSMSG_ESCAPE_AT_END_OF_REGEXP", kRegExpSyntax},
    {"JSMSG_INVALID_GROUP", kRegExpSyntax},
    {"JSMSG_UNMATCHED_RIGHT_PAREN", kRegExpSyntax},
    {"JSMSG_NUMBERS_OUT_OF_ORDER", kRegExpSyntax},
    {"JSMSG_INCOMPLETE_QUANTIFIER", kRegExpSyntax},
    {"JSMSG_INVALID_QUANTIFIER", kRegExpSyntax},
    {"JSMSG_INVALID_CAPTURE_NAME", kRegExpSyntax},
    {"JSMSG_INVALID_NAMED_REF", kRegExpSyntax},
    {"JSMSG_INVALID_NAMED_CAPTURE_REF", kRegExpSyntax},
    {"JSMSG_INVALID_DECIMAL_ESCAPE", kRegExpSyntax},
    {"JSMSG_INVALID_IDENTITY_ESCAPE", kRegExpSyntax},
    {"JSMSG_INVALID_UNICODE_ESCAPE", kRegExpSyntax},
    {"JSMSG_RANGE_WITH_CLASS_ESCAPE", kRegExpSyntax},
};

// A built-in method called on the wrong kind of object names its class
// first ("Number.prototype.toFixed called on incompatible ..."): JScript
// gives each class its own "... expected".
int CodeForIncompatibleThis(std::u16string_view message) {
  struct ClassRow {
    std::u16string_view name;
    int code;
  };
  static constexpr ClassRow kClasses[] = {
      {u"Number", kNumberExpected}, {u"String", kStringExpected},  {u"Date", kDateExpected},
      {u"Boolean", kBooleanExpected}, {u"RegExp", kRegExpExpected}, {u"Function", kFunctionExpected},
  };
  std::u16string_view first = message.substr(0, message.find_first_of(u". "));
  for (const auto& row : kClasses)
    if (row.name == first) return row.code;
  return kObjectExpected;
}

// Methods of RegExp name only themselves: "exec method called on ...".
bool IsRegExpMethod(std::u16string_view message) {
  for (std::u16string_view name : {u"exec ", u"test ", u"compile "})
    if (message.substr(0, name.size()) == name) return true;
  return false;
}

// "x is not a function": a member that is not there is one the object does
// not support; a name or value that is no function is "Function expected".
int CodeForNotFunction(std::u16string_view message) {
  constexpr std::u16string_view kTail = u" is not a function";
  std::u16string_view callee = message.substr(0, message.size() >= kTail.size() ? message.size() - kTail.size() : 0);
  if (!callee.empty() && (callee.back() == u']' || callee.find(u'.') != std::u16string_view::npos))
    return kNoSuchMember;
  return kFunctionExpected;
}

std::u16string Quoted(std::u16string_view name) {
  std::u16string out = u"'";
  out += name;
  out += u"'";
  return out;
}

}  // namespace

std::u16string_view ErrorText(int code) {
  for (const auto& row : kErrorTexts)
    if (row.code == code) return row.text;
  return {};
}

MappedError MapEngineError(const char* messageName, int exceptionType, std::u16string_view message) {
  int code = 0;
  if (messageName) {
    for (const auto& row : kMessageCodes)
      if (std::strcmp(row.name, messageName) == 0) code = row.code;
    if (std::strcmp(messageName, "JSMSG_INCOMPATIBLE_PROTO") == 0 ||
        std::strcmp(messageName, "JSMSG_INCOMPATIBLE_PROTO2") == 0 ||
        std::strcmp(messageName, "JSMSG_INCOMPATIBLE_METHOD") == 0)
      code = CodeForIncompatibleThis(message);
    else if (std::strcmp(messageName, "JSMSG_INCOMPATIBLE_METHOD") == 0 && IsRegExpMethod(message))
      code = kRegExpExpected;
    else if (std::strcmp(messageName, "JSMSG_NOT_FUNCTION") == 0)
      code = CodeForNotFunction(message);
  }
  if (code == kUndefinedIdentifier) {
    // "x is not defined" names the identifier first, as "'x' is undefined" does.
    constexpr std::u16string_view kTail = u" is not defined";
    if (message.size() > kTail.size() && message.substr(message.size() - kTail.size()) == kTail)
      return {code, Quoted(message.substr(0, message.size() - kTail.size())) + u" is undefined"};
  }
  if (code == 0) {
    switch (exceptionType) {
      case JSEXN_SYNTAXERR: code = kSyntaxError; break;
      case JSEXN_REFERENCEERR: code = kUndefinedIdentifier; break;
      case JSEXN_RANGEERR: code = kInvalidCall; break;
      case JSEXN_TYPEERR: code = kObjectExpected; break;
      default: code = kInvalidCall; break;
    }
    // SpiderMonkey's own text says more than the generic one here.
    return {code, std::u16string(message)};
  }
  // For compile errors and the listed run-time errors JScript's own text is
  // what scripts and logs were written against.
  return {code, std::u16string(ErrorText(code))};
}

ErrorKind KindOfCode(int code) {
  if (code >= 1000 && code < 1100) return ErrorKind::SyntaxError;
  if (code >= kRegExpSyntax && code <= kRegExpInvalidRange) return ErrorKind::RegExpError;
  switch (code) {
    case kNoSuchMember:
    case kUnsupportedAction:
    case kNumberExpected:
    case kFunctionExpected:
    case kStringExpected:
    case kDateExpected:
    case kObjectExpected:
    case kUndefinedIdentifier:
    case kBooleanExpected:
    case kVBArrayExpected:
    case kEnumeratorExpected:
    case kRegExpExpected: return ErrorKind::TypeError;
    case kFractionDigitsRange:
    case kPrecisionRange:
    case kBadArrayLength: return ErrorKind::RangeError;
    case kIllegalAssignment: return ErrorKind::ReferenceError;
    case kUriInvalidCharacter:
    case kUriInvalidEncoding: return ErrorKind::URIError;
    default: return ErrorKind::Error;
  }
}

const char* KindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeError: return "TypeError";
    case ErrorKind::RangeError: return "RangeError";
    case ErrorKind::SyntaxError: return "SyntaxError";
    case ErrorKind::ReferenceError: return "ReferenceError";
    case ErrorKind::URIError: return "URIError";
    case ErrorKind::RegExpError: return "RegExpError";
    default: return "Error";
  }
}

bool MapAutomationStatus(com::HRESULT status, int* code) {
  switch (status) {
    case com::DISP_E_MEMBERNOTFOUND:
    case com::DISP_E_UNKNOWNNAME: *code = kNoSuchMember; return true;
    case com::DISP_E_TYPEMISMATCH: *code = kTypeMismatch; return true;
    case com::DISP_E_BADPARAMCOUNT: *code = kWrongArguments; return true;
    case com::DISP_E_PARAMNOTOPTIONAL: *code = kArgumentNotOptional; return true;
    case com::DISP_E_OVERFLOW: *code = kOverflow; return true;
    case com::DISP_E_BADINDEX: *code = kSubscriptOutOfRange; return true;
    case com::DISP_E_DIVBYZERO: *code = kDivisionByZero; return true;
    case com::E_OUTOFMEMORY: *code = kOutOfMemory; return true;
    case com::E_INVALIDARG: *code = kInvalidCall; return true;
    case com::REGDB_E_CLASSNOTREG:
    case com::CO_E_CLASSSTRING: *code = kCantCreateObject; return true;
    default: return false;
  }
}

}  // namespace jscript
