// Built-in methods whose results differ between JScript and the language
// SpiderMonkey implements, replaced on each global by native ones that give
// JScript's results: Number's toFixed and toPrecision (the shortest decimal
// form rounded half away from zero, JScript's ranges), parseInt (a leading
// 0 reads octal), String's substr and HTML methods, Array's splice and sort,
// Object.prototype.toString with null, Date's getYear, setTime and text
// forms, and Date.parse with two-digit years.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <js/TypeDecls.h>

namespace jscript {

// Installing every override on every global would cost a small page more
// than its own work, so they come in groups, installed the first time a
// text given to the engine names something a group changes (see
// GroupsNamedBy); implicit uses in text the engine never saw (eval) may
// miss them.
enum OverrideGroup : uint32_t {
  kNumberGroup = 1u << 0,     // toFixed, toPrecision
  kParseIntGroup = 1u << 1,   // parseInt
  kStringGroup = 1u << 2,     // substr and the HTML methods
  kArrayGroup = 1u << 3,      // splice, sort
  kObjectGroup = 1u << 4,     // Object.prototype.toString
  kDateGroup = 1u << 5,       // getYear, setTime, the text forms, Date.parse
  kRegExpGroup = 1u << 6,     // regexp_overrides.h
  kDateTextGroup = 1u << 7,   // Date's toString alone, for implicit conversions
};

// The groups a word of the source (an identifier or a member name) asks for.
uint32_t GroupsNamedBy(std::u16string_view word);

// Installs the groups in wanted that *installed does not have yet.
bool InstallOverrideGroups(JSContext* cx, JS::HandleObject global, uint32_t wanted, uint32_t* installed);

// The digits of a fixed or precision form as JScript writes them (these
// are the plain paths the natives use; exposed for the tests).
std::string JScriptToFixed(double value, int fractionDigits);
std::string JScriptToPrecision(double value, int precision);

}  // namespace jscript
