/*
 * Maps SpiderMonkey errors onto JScript's numbered errors, in both directions. ThrowScriptError
 * builds a native error object, adds own number and description properties to it and leaves it
 * pending; ThrowJScriptError and ThrowAutomationFailure turn JScript codes and automation statuses
 * into such a throw. TakePendingError steals the pending exception and turns it into a
 * ScriptErrorInfo, taking own number and description properties before what the engine's report
 * maps to. InstallErrorMembers puts number and description accessors on Error.prototype and makes
 * JScriptErrorConstructor the global Error over that same prototype. DefineRegExpError adds
 * RegExpError through the same constructor, and NormalizeCaughtError gives engine-raised errors
 * their JScript number, description and prototype.
 */
#include "engines/jscript/script_exceptions.h"

#include <js/CallArgs.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Stack.h>
#include <js/String.h>
#include <jsapi.h>

#include "com/bstr.h"
#include "engines/jscript/js_strings.h"
#include "engines/jscript/jscript_errors.h"

namespace jscript {
namespace {

// A null pointer gives an empty string; otherwise the UTF-8 text is converted through a BStr.
std::u16string Utf8ToU16(const char* text) {
  if (!text) return {};
  com::BStr b = com::BStr::FromUtf8(text);
  return std::u16string(b.view());
}

// The JScript number of an error SpiderMonkey raised (0 for errors a
// script made itself with new Error(...)).
int32_t NumberFromReport(JSErrorReport* report, std::u16string* description) {
  // A null report gives 0 and leaves *description untouched.
  if (!report) return 0;
  const char* name = report->errorMessageName;
  std::u16string message = Utf8ToU16(report->message().c_str());
  // Errors without a message name, or ones a script built itself, keep their raw message as the
  // description.
  if (!name || std::string_view(name) == "JSMSG_USER_DEFINED_ERROR") {
    if (description) *description = message;
    return 0;
  }
  // Other engine messages go through MapEngineError, and its JScript code is widened to a full
  // number by JScriptHresult.
  MappedError mapped = MapEngineError(name, report->exnType, message);
  if (description) *description = mapped.description;
  return JScriptHresult(mapped.code);
}

// RegExpError has no SpiderMonkey type of its own, so it is created as a SyntaxError and
// ThrowScriptError then moves it to the RegExpError prototype. Kinds that are not listed become
// plain Error.
JSExnType ExnTypeOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeError: return JSEXN_TYPEERR;
    case ErrorKind::RangeError: return JSEXN_RANGEERR;
    case ErrorKind::SyntaxError:
    case ErrorKind::RegExpError: return JSEXN_SYNTAXERR;
    case ErrorKind::ReferenceError: return JSEXN_REFERENCEERR;
    case ErrorKind::URIError: return JSEXN_URIERR;
    default: return JSEXN_ERR;
  }
}

// The JScript code inside a number of the JScript facility; 0 for others.
int CodeOfNumber(com::HRESULT number) {
  // For example, 0x800A138F keeps its low half and gives 0x138F (5007). 0x80070005 has another
  // facility and gives 0.
  uint32_t bits = static_cast<uint32_t>(number);
  return (bits & 0xFFFF0000u) == 0x800A0000u ? static_cast<int>(bits & 0xFFFFu) : 0;
}

// Gives error the prototype of the global constructor for kind, so that
// instanceof and e.name say what JScript says.
bool SetKindPrototype(JSContext* cx, JS::HandleObject error, ErrorKind kind) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue ctor(cx), proto(cx);
  // If there is no global, or the constructor is missing or not an object, the error keeps its
  // prototype. The call fails only if the lookup itself threw.
  if (!global || !JS_GetProperty(cx, global, KindName(kind), &ctor) || !ctor.isObject()) return !JS_IsExceptionPending(cx);
  JS::RootedObject ctorObject(cx, &ctor.toObject());
  if (!JS_GetProperty(cx, ctorObject, "prototype", &proto)) return false;
  // A constructor without an object prototype leaves the error unchanged.
  if (!proto.isObject()) return true;
  JS::RootedObject protoObject(cx, &proto.toObject());
  return JS_SetPrototype(cx, error, protoObject);
}

// Reached only while the error has no own number. ThrowScriptError, the constructor given a number
// and the setter each define one that shadows this getter. Non-objects and script-made errors read
// 0.
bool ErrorNumberGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setInt32(0);
  if (!args.thisv().isObject()) return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  args.rval().setInt32(NumberFromReport(JS_ErrorFromException(cx, self), nullptr));
  return true;
}

// Engine errors read the mapped description, and script-made errors read their raw message.
// Objects without a report fall back to their message property.
bool ErrorDescriptionGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setString(JS_GetEmptyString(cx));
  if (!args.thisv().isObject()) return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  std::u16string description;
  if (JSErrorReport* report = JS_ErrorFromException(cx, self)) {
    NumberFromReport(report, &description);
    JSString* text = NewJsString(cx, description);
    if (!text) return false;
    args.rval().setString(text);
    return true;
  }
  return JS_GetProperty(cx, self, "message", args.rval());
}

// Assigning e.number or e.description gives the error its own value.
bool DefineOwnOnThis(JSContext* cx, unsigned argc, JS::Value* vp, const char* name) {
  // The value becomes an enumerable own data property, so later reads no longer reach the
  // prototype getter. A non-object this is ignored, and the setter returns undefined.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedValue value(cx, args.get(0));
  args.rval().setUndefined();
  return JS_DefineProperty(cx, self, name, value, JSPROP_ENUMERATE);
}

bool ErrorNumberSetter(JSContext* cx, unsigned argc, JS::Value* vp) { return DefineOwnOnThis(cx, argc, vp, "number"); }
bool ErrorDescriptionSetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  return DefineOwnOnThis(cx, argc, vp, "description");
}

// new Error(number, description) as JScript has it; new Error(message)
// and Error(message) as the language standard has them.
bool JScriptErrorConstructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  // new Error(5, "x") gives message "x" and an own number 5, while new Error("x") gives message
  // "x" and no own number. The number is stored as given; TakePendingError later adds the facility
  // to small positive numbers.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Error and RegExpError share this: the prototype comes from new.target
  // when constructing, else from the function called.
  JS::RootedObject ctor(cx, args.isConstructing() ? &args.newTarget().toObject() : &args.callee());
  bool withNumber = args.length() >= 1 && args[0].isNumber();
  JS::RootedValue messageArg(cx, withNumber ? args.get(1) : args.get(0));
  // A missing message gives "" rather than the string "undefined".
  JS::RootedString message(cx, messageArg.isUndefined() ? JS_GetEmptyString(cx) : JS::ToString(cx, messageArg));
  if (!message) return false;
  JS::RootedObject stack(cx);
  // The stack and the caller's file, line and column make the error point at the calling script,
  // as in ThrowScriptError.
  if (!JS::CaptureCurrentStack(cx, &stack)) return false;
  JS::AutoFilename file;
  unsigned line = 0, column = 0;
  JS::DescribeScriptedCaller(cx, &file, &line, &column);
  JS::RootedString fileName(cx, JS_NewStringCopyZ(cx, file.get() ? file.get() : ""));
  if (!fileName) return false;
  JS::RootedValue error(cx);
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  if (!JS::CreateError(cx, JSEXN_ERR, stack, fileName, line, column + 1, nullptr, message, cause, &error)) return false;
  JS::RootedObject errorObject(cx, &error.toObject());
  {
    // Subclasses (class E extends Error) and RegExpError get their own prototype.
    JS::RootedValue proto(cx);
    if (!JS_GetProperty(cx, ctor, "prototype", &proto)) return false;
    // A constructor whose prototype is not an object leaves the Error.prototype that CreateError
    // gave.
    JS::RootedObject protoObject(cx, proto.isObject() ? &proto.toObject() : nullptr);
    if (protoObject && !JS_SetPrototype(cx, errorObject, protoObject)) return false;
  }
  if (withNumber) {
    JS::RootedValue number(cx, args[0]);
    if (!JS_DefineProperty(cx, errorObject, "number", number, JSPROP_ENUMERATE)) return false;
  }
  args.rval().set(error);
  return true;
}

}  // namespace

// Returns false in every case, so a JSNative can return its result directly. When an allocation
// fails, whatever exception SpiderMonkey set stays pending instead of this one.
bool ThrowScriptError(JSContext* cx, com::HRESULT number, std::u16string_view description) {
  JS::RootedObject stack(cx);
  if (!JS::CaptureCurrentStack(cx, &stack)) return false;
  JS::AutoFilename file;
  unsigned line = 0, column = 0;
  JS::DescribeScriptedCaller(cx, &file, &line, &column);
  JS::RootedString fileName(cx, JS_NewStringCopyZ(cx, file.get() ? file.get() : ""));
  JS::RootedString message(cx, NewJsString(cx, description));
  if (!fileName || !message) return false;
  JS::RootedValue error(cx);
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  int code = CodeOfNumber(number);
  // A number outside the JScript facility has code 0 and makes a plain Error. Otherwise KindOfCode
  // picks the native type through ExnTypeOf.
  ErrorKind kind = code ? KindOfCode(code) : ErrorKind::Error;
  // Error objects count columns from 1, DescribeScriptedCaller from 0.
  if (!JS::CreateError(cx, ExnTypeOf(kind), stack, fileName, line, column + 1, nullptr, message, cause, &error))
    return false;
  JS::RootedObject errorObject(cx, &error.toObject());
  // Only RegExpError needs its prototype fixed, because ExnTypeOf already gives the other kinds
  // their native type.
  if (kind == ErrorKind::RegExpError && !SetKindPrototype(cx, errorObject, kind)) return false;
  JS::RootedValue messageValue(cx, JS::StringValue(message));
  // number holds the full HRESULT, and description holds the same string as message.
  if (!JS_DefineProperty(cx, errorObject, "number", number, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, errorObject, "description", messageValue, JSPROP_ENUMERATE))
    return false;
  JS_SetPendingException(cx, error);
  return false;
}

bool ThrowJScriptError(JSContext* cx, int code) {
  return ThrowScriptError(cx, JScriptHresult(code), ErrorText(code));
}

// With DISP_E_EXCEPTION, the deferred fill-in runs first so that scode and the description exist.
// scode is preferred over wCode, and an empty description is filled from the mapped JScript text.
// Any other status becomes its mapped JScript error if it has one; otherwise it is thrown as the
// raw status with an empty description. info is cleared before throwing in both paths.
bool ThrowAutomationFailure(JSContext* cx, com::HRESULT status, com::EXCEPINFO* info) {
  if (status == com::DISP_E_EXCEPTION && info) {
    if (info->pfnDeferredFillIn) info->pfnDeferredFillIn(info);
    com::HRESULT number = info->scode ? info->scode : JScriptHresult(info->wCode);
    std::u16string description(com::BstrView(info->bstrDescription));
    int code = 0;
    if (description.empty() && MapAutomationStatus(number, &code)) description = ErrorText(code);
    com::ClearExcepInfo(info);
    return ThrowScriptError(cx, number, description);
  }
  if (info) com::ClearExcepInfo(info);
  int code = 0;
  if (MapAutomationStatus(status, &code)) return ThrowJScriptError(cx, code);
  return ThrowScriptError(cx, status, u"");
}

void TakePendingError(JSContext* cx, bool compiling, engines::ScriptErrorInfo* out) {
  *out = engines::ScriptErrorInfo{};
  out->source = compiling ? kCompileErrorSource : kRuntimeErrorSource;
  JS::ExceptionStack exception(cx);
  // A failure to steal the exception is reported as out of memory.
  if (!JS::StealPendingExceptionStack(cx, &exception)) {
    out->status = JScriptHresult(kOutOfMemory);
    out->number = out->status;
    out->description = ErrorText(kOutOfMemory);
    return;
  }
  JS::ErrorReportBuilder builder(cx);
  JSErrorReport* report = nullptr;
  if (builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects)) report = builder.report();
  if (report) {
    // The report counts lines from 1 and out counts from 0; a line of 0 stays 0.
    out->line = report->lineno > 0 ? report->lineno - 1 : 0;
    // Compile reports count columns from 0; error objects (run time) from 1.
    out->column = !compiling && report->column > 0 ? report->column - 1 : report->column;
    if (report->linebuf()) out->sourceLine.assign(report->linebuf(), report->linebufLength());
  }

  int32_t number = 0;
  std::u16string description;
  bool haveDescription = false;
  JS::RootedValue thrown(cx, exception.exception());
  if (thrown.isObject()) {
    JS::RootedObject object(cx, &thrown.toObject());
    JS::RootedValue value(cx);
    JSErrorReport* own = JS_ErrorFromException(cx, object);
    // Own values first (set by the runtime or the script), then the report's.
    bool hasOwn = false;
    // An own numeric number wins; a fraction is truncated, so 3.7 gives 3. Otherwise the report
    // supplies both the number and the description.
    if (JS_HasOwnProperty(cx, object, "number", &hasOwn) && hasOwn && JS_GetProperty(cx, object, "number", &value) &&
        value.isNumber())
      number = value.isInt32() ? value.toInt32() : static_cast<int32_t>(static_cast<int64_t>(value.toDouble()));
    else
      number = NumberFromReport(own, &description), haveDescription = own != nullptr;
    // Description order: an own string description, then the report's text, then a string message.
    if (JS_HasOwnProperty(cx, object, "description", &hasOwn) && hasOwn &&
        JS_GetProperty(cx, object, "description", &value) && value.isString()) {
      CopyJsString(cx, value.toString(), &description);
      haveDescription = true;
    } else if (!haveDescription && own) {
      NumberFromReport(own, &description);
      haveDescription = true;
    } else if (!haveDescription && JS_GetProperty(cx, object, "message", &value) && value.isString()) {
      CopyJsString(cx, value.toString(), &description);
      haveDescription = true;
    }
    // Clears anything that the property reads above may have raised, since the exception itself
    // was already stolen.
    JS_ClearPendingException(cx);
  }
  // Non-object throws, such as throw "x" or throw 5, reach here with no description and report
  // thrown-not-caught.
  if (!haveDescription) {
    description = ErrorText(kThrownNotCaught);
    number = JScriptHresult(kThrownNotCaught);
  }
  // new Error(0, "x") and other errors numbered 0 are also reported as thrown-not-caught.
  if (number == 0) number = JScriptHresult(kThrownNotCaught);
  // Small positive numbers are JScript codes given without the facility.
  out->status = number < 0 ? number : JScriptHresult(number);
  out->number = number;
  out->description = std::move(description);
}

// Returns DISP_E_EXCEPTION in every case and puts the status into scode. A null info only discards
// the error, and the BSTRs go to the caller with info.
com::HRESULT TakePendingErrorAsExcepInfo(JSContext* cx, com::EXCEPINFO* info) {
  engines::ScriptErrorInfo error;
  TakePendingError(cx, false, &error);
  if (info) {
    *info = com::EXCEPINFO{};
    info->bstrSource = com::SysAllocString(std::u16string_view(error.source));
    info->bstrDescription = com::SysAllocString(std::u16string_view(error.description));
    info->scode = error.status;
  }
  return com::DISP_E_EXCEPTION;
}

// The accessors are defined non-enumerable on Error.prototype, so every error inherits number and
// description. Replacing the global constructor keeps that prototype object, so errors
// SpiderMonkey raises itself still inherit the same members.
bool InstallErrorMembers(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue errorCtor(cx);
  if (!JS_GetProperty(cx, global, "Error", &errorCtor) || !errorCtor.isObject()) return false;
  JS::RootedObject ctor(cx, &errorCtor.toObject());
  JS::RootedValue protoValue(cx);
  if (!JS_GetProperty(cx, ctor, "prototype", &protoValue) || !protoValue.isObject()) return false;
  JS::RootedObject proto(cx, &protoValue.toObject());
  struct Accessor {
    const char* name;
    JSNative getter;
    JSNative setter;
  };
  const Accessor accessors[] = {{"number", ErrorNumberGetter, ErrorNumberSetter},
                                {"description", ErrorDescriptionGetter, ErrorDescriptionSetter}};
  for (const auto& accessor : accessors) {
    JS::RootedObject getter(cx, JS_GetFunctionObject(JS_NewFunction(cx, accessor.getter, 0, 0, accessor.name)));
    JS::RootedObject setter(cx, JS_GetFunctionObject(JS_NewFunction(cx, accessor.setter, 1, 0, accessor.name)));
    // A function allocation that fails gives a null object here and stops the install.
    if (!getter || !setter || !JS_DefineProperty(cx, proto, accessor.name, getter, setter, 0)) return false;
  }
  // The global Error becomes the JScript constructor over the same prototype,
  // so instanceof and the errors SpiderMonkey raises itself are unchanged.
  JSFunction* jscriptError = JS_DefineFunction(cx, global, "Error", JScriptErrorConstructor, 2, JSFUN_CONSTRUCTOR);
  if (!jscriptError) return false;
  JS::RootedObject jscriptCtor(cx, JS_GetFunctionObject(jscriptError));
  return JS_DefineProperty(cx, jscriptCtor, "prototype", proto, JSPROP_READONLY | JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", jscriptCtor, JSPROP_RESOLVING);
}

// The new prototype inherits Error.prototype, so RegExpError instances are instanceof Error and
// have the number and description accessors. Because JScriptErrorConstructor takes its prototype
// from the callee or new.target, RegExpError builds instances with regexpProto.
bool DefineRegExpError(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue errorCtor(cx), protoValue(cx);
  if (!JS_GetProperty(cx, global, "Error", &errorCtor) || !errorCtor.isObject()) return false;
  JS::RootedObject ctor(cx, &errorCtor.toObject());
  if (!JS_GetProperty(cx, ctor, "prototype", &protoValue) || !protoValue.isObject()) return false;
  JS::RootedObject proto(cx, &protoValue.toObject());
  JS::RootedObject regexpProto(cx, JS_NewObjectWithGivenProto(cx, nullptr, proto));
  JSFunction* regexpError =
      JS_DefineFunction(cx, global, "RegExpError", JScriptErrorConstructor, 2, JSFUN_CONSTRUCTOR | JSPROP_RESOLVING);
  if (!regexpProto || !regexpError) return false;
  JS::RootedObject regexpCtor(cx, JS_GetFunctionObject(regexpError));
  JS::RootedValue name(cx, JS::StringValue(JS_NewStringCopyZ(cx, "RegExpError")));
  JS::RootedValue empty(cx, JS::StringValue(JS_GetEmptyString(cx)));
  return JS_DefineProperty(cx, regexpCtor, "prototype", regexpProto, JSPROP_READONLY | JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, regexpProto, "constructor", regexpCtor, JSPROP_RESOLVING) &&
         JS_DefineProperty(cx, regexpProto, "name", name, JSPROP_RESOLVING) &&
         JS_DefineProperty(cx, regexpProto, "message", empty, JSPROP_RESOLVING);
}

// Returns its argument as it came, changed in place. Non-objects, errors with an own number and
// script-made errors pass through untouched. Engine errors get the mapped number and description,
// a message replaced by the mapped text (non-enumerable), and the prototype of the code's kind
// when the number is in the JScript facility.
bool NormalizeCaughtError(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(args.get(0));
  if (!args.get(0).isObject()) return true;
  JS::RootedObject error(cx, &args[0].toObject());
  bool hasOwn = false;
  if (!JS_HasOwnProperty(cx, error, "number", &hasOwn)) return false;
  if (hasOwn) return true;  // ours already, or numbered by the script
  JSErrorReport* report = JS_ErrorFromException(cx, error);
  if (!report || !report->errorMessageName || std::string_view(report->errorMessageName) == "JSMSG_USER_DEFINED_ERROR")
    return true;
  std::u16string description;
  com::HRESULT number = NumberFromReport(report, &description);
  JS::RootedString text(cx, NewJsString(cx, description));
  if (!text) return false;
  JS::RootedValue textValue(cx, JS::StringValue(text));
  int code = CodeOfNumber(number);
  return JS_DefineProperty(cx, error, "number", number, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, error, "description", textValue, JSPROP_ENUMERATE) &&
         JS_DefineProperty(cx, error, "message", textValue, 0) &&
         (!code || SetKindPrototype(cx, error, KindOfCode(code)));
}

}  // namespace jscript
