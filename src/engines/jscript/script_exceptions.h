// Errors between script and the outside: JScript error objects thrown into
// script (with e.number and e.description), automation failures as script
// errors, and uncaught exceptions described for the site or for a caller
// through IDispatch.
#pragma once

#include <string_view>

#include <js/TypeDecls.h>

#include "com/interfaces.h"
#include "engines/script_engine.h"

namespace jscript {

// Each Throw* leaves an Error pending and returns false, for `return Throw...`.
bool ThrowScriptError(JSContext* cx, com::HRESULT number, std::u16string_view description);
bool ThrowJScriptError(JSContext* cx, int code);
// The EXCEPINFO's description and number when the call filled it in
// (DISP_E_EXCEPTION), else the status with JScript's text for it.
bool ThrowAutomationFailure(JSContext* cx, com::HRESULT status, com::EXCEPINFO* info);

// Takes the pending exception (there must be one) and describes it.
void TakePendingError(JSContext* cx, bool compiling, engines::ScriptErrorInfo* out);
// As above, written into an EXCEPINFO; returns DISP_E_EXCEPTION.
com::HRESULT TakePendingErrorAsExcepInfo(JSContext* cx, com::EXCEPINFO* info);

// Error.prototype.number and .description, as JScript scripts read them.
// Also Error.prototype.constructor as the global Error.
bool InstallErrorMembers(JSContext* cx, JS::HandleObject global);
// RegExpError: JScript's kind for errors in regular expressions, under Error.
bool DefineRegExpError(JSContext* cx, JS::HandleObject global);

// The helper a catch clause calls first (catch_rewrite.h): an error that
// SpiderMonkey raised gets JScript's number, description (also as its
// message) and kind of error object. Anything else comes back unchanged.
inline constexpr const char* kCaughtErrorHelperName = "__jscriptError";
bool NormalizeCaughtError(JSContext* cx, unsigned argc, JS::Value* vp);

}  // namespace jscript
