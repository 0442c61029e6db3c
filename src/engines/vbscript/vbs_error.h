// VBScript's error numbers, their English texts, and the ScriptError that
// carries a failure from where it happens to the engine interface.
//
// Errors travel inside the engine as a thrown ScriptError (like Lua's
// longjmp): the parser and the interpreter raise with a function that never
// returns; every boundary where foreign code calls in (the engine interface,
// the IDispatch of class instances, the script dispatch) catches it and turns
// it into an HRESULT. A ScriptError never leaves the engine's library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/hresult.h"
#include "com/interfaces.h"

namespace vbs {

// Run-time error numbers that the engine raises itself.
enum RuntimeError : int32_t {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrArrayLocked = 10,
  kErrDivByZero = 11,
  kErrTypeMismatch = 13,
  kErrOutOfStack = 28,
  kErrSubNotDefined = 35,
  kErrObjectNotSet = 91,
  kErrForNotInit = 92,
  kErrInvalidNull = 94,
  kErrObjectRequired = 424,
  kErrCantCreate = 429,
  kErrNoSuchMember = 438,
  kErrNoAction = 445,
  kErrNoNamedArgs = 446,
  kErrArgNotOptional = 449,
  kErrWrongArgs = 450,
  kErrNotCollection = 451,
  kErrUndefinedVariable = 500,
  kErrIllegalAssignment = 501,
  kErrClassNotDefined = 506,
};

// Compile error numbers.
enum CompileError : int32_t {
  kErrOutOfMemoryCompile = 1001,
  kErrSyntax = 1002,
  kErrExpectedColon = 1003,
  kErrExpectedLParen = 1005,
  kErrExpectedRParen = 1006,
  kErrExpectedRBracket = 1007,
  kErrExpectedIdentifier = 1010,
  kErrExpectedEquals = 1011,
  kErrExpectedIf = 1012,
  kErrExpectedTo = 1013,
  kErrExpectedEnd = 1014,
  kErrExpectedFunction = 1015,
  kErrExpectedSub = 1016,
  kErrExpectedThen = 1017,
  kErrExpectedWend = 1018,
  kErrExpectedLoop = 1019,
  kErrExpectedNext = 1020,
  kErrExpectedCase = 1021,
  kErrExpectedSelect = 1022,
  kErrExpectedExpression = 1023,
  kErrExpectedStatement = 1024,
  kErrExpectedEndOfStatement = 1025,
  kErrExpectedInteger = 1026,
  kErrExpectedWhileUntil = 1027,
  kErrExpectedWhileUntilEos = 1028,
  kErrExpectedWith = 1029,
  kErrIdentifierTooLong = 1030,
  kErrInvalidNumber = 1031,
  kErrInvalidCharacter = 1032,
  kErrUnterminatedString = 1033,
  kErrInvalidMe = 1037,
  kErrLoopWithoutDo = 1038,
  kErrInvalidExit = 1039,
  kErrInvalidForVariable = 1040,
  kErrNameRedefined = 1041,
  kErrMustBeFirst = 1042,
  kErrParensOnSubCall = 1044,
  kErrExpectedLiteral = 1045,
  kErrExpectedIn = 1046,
  kErrExpectedClass = 1047,
  kErrMustBeInClass = 1048,
  kErrExpectedLetSetGet = 1049,
  kErrExpectedProperty = 1050,
  kErrInconsistentPropertyArgs = 1051,
  kErrMultipleDefault = 1052,
  kErrInitTermArgs = 1053,
  kErrPropertyNeedsArg = 1054,
  kErrUnexpectedNext = 1055,
  kErrDefaultOnlyOnProc = 1056,
  kErrDefaultNeedsPublic = 1057,
  kErrDefaultOnlyOnGet = 1058,
};

inline constexpr std::u16string_view kRuntimeSource = u"Microsoft VBScript runtime error";
inline constexpr std::u16string_view kCompileSource = u"Microsoft VBScript compilation error";

// The English text of a VBScript error number; empty when the number has none.
std::u16string_view ErrorText(int32_t number);

// VBScript errors travel as 0x800A0000 | number.
constexpr com::HRESULT HresultFromNumber(int32_t number) {
  return com::MakeHresult(0x800A0000u | (static_cast<uint32_t>(number) & 0xFFFFu));
}

// The number a script sees in Err.Number for a failure status: VBScript's own
// number for the statuses it knows, the status itself otherwise.
int32_t NumberFromHresult(com::HRESULT hr);

struct ScriptError {
  com::HRESULT status = 0;
  int32_t number = 0;
  std::u16string source;
  std::u16string description;  // the plain text, as Err.Description gives it
  std::u16string subject;      // what failed ("x", "obj.Member"): for the host's report only
  std::u16string helpFile;
  uint32_t helpContext = 0;
  bool compile = false;
  bool interrupt = false;   // not catchable by On Error
  bool positioned = false;  // line and column are set
  uint32_t line = 0;
  uint32_t column = 0;
};

// Never return.
[[noreturn]] void RaiseRuntime(int32_t number);
// The error with the name it concerns: the host's report reads "Variable is
// undefined: 'x'", "Object doesn't support this property or method: 'o.M'";
// Err.Description keeps the plain text.
[[noreturn]] void RaiseRuntimeNamed(int32_t number, std::u16string_view name);
[[noreturn]] void RaiseFromHresult(com::HRESULT hr);
// An automation call failed: keeps what the object put in its EXCEPINFO.
[[noreturn]] void RaiseFromInvoke(com::HRESULT hr, com::EXCEPINFO* info);
[[noreturn]] void RaiseCompile(int32_t number, uint32_t line, uint32_t column);

}  // namespace vbs
