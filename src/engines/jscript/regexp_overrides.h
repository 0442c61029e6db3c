// Regular expressions as JScript has them, on SpiderMonkey's matcher.
//
//  - exec, test and String's match set lastIndex after every success (also
//    without /g) and reset it to 0 after a failure; lastIndex is read as it
//    is stored, never through valueOf.
//  - A group that took no part in a match is "" (in result arrays and in
//    the arguments of replace callbacks); result arrays carry index, input
//    and lastIndex.
//  - split with a regular expression leaves out empty pieces and captures.
//  - replace with a string pattern inserts the replacement literally.
//  - toString writes the flags as "igm"; an empty pattern's source is "".
//  - The constructor refuses what JScript lacks (flags other than i, g, m,
//    named groups, lookbehind) and flags with a RegExp argument.
//
// Every loop runs SpiderMonkey's own exec (kept from before the override),
// so matching itself stays SpiderMonkey's compiled matcher. RegExp's exec
// is a small script function around it, which the JIT compiles together
// with the loops that call it; the native form of the same exec defines
// its meaning and is used instead after UsePlainRegExpExec(true) (tests
// run both and compare).
#pragma once

#include <js/TypeDecls.h>

namespace jscript {

bool InstallRegExpOverrides(JSContext* cx, JS::HandleObject global);

// Process-wide, for globals made afterwards.
void UsePlainRegExpExec(bool plain);

}  // namespace jscript
