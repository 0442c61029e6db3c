// Built-in methods whose results differ between JScript and the language
// SpiderMonkey implements, replaced on each global by native ones that give
// JScript's results: Number's toFixed and toPrecision (the shortest decimal
// form rounded half away from zero, JScript's ranges), parseInt (a leading
// 0 reads octal), String's substr and HTML methods, Array's splice and sort,
// Object.prototype.toString with null, Date's getYear, setTime and text
// forms.
#pragma once

#include <string>

#include <js/TypeDecls.h>

namespace jscript {

bool InstallBuiltinOverrides(JSContext* cx, JS::HandleObject global);

// The digits of a fixed or precision form as JScript writes them (these
// are the plain paths the natives use; exposed for the tests).
std::string JScriptToFixed(double value, int fractionDigits);
std::string JScriptToPrecision(double value, int precision);

}  // namespace jscript
