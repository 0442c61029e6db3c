// The pass that makes SpiderMonkey read classic JScript source as JScript
// does. It runs after conditional compilation and the call-assignment
// rewrite, and never adds or removes a line break, so every line number
// SpiderMonkey reports is the line in the source.
//
//  - `catch (e) {` also gives e JScript's number, description and kind of
//    error first (`e=__jscriptError(e);` after the brace).
//  - `[1, 2,]` has three elements: a comma before "]" in an array literal
//    gets `void 0` after it.
//  - An anonymous `function () {}` used as a statement is kept as a
//    parenthesised expression, which is accepted and does nothing.
//  - Function declarations in blocks of global code (`if (false) { function
//    f() {} }`, `with`) and named function expressions there declare their
//    name for the whole script, the last declaration winning. Such
//    declarations (and every other global declaration of the same name) are
//    taken out of the text, each compiled alone at its own line and column
//    and run before the script; in the text a ";" stands in their place.
//  - Regular expression literals with syntax JScript lacks (named groups,
//    lookbehind, flags other than i, g and m) are compile errors.
//  - `eval(text)` becomes `eval(__jscriptPrepass(text))` (still a direct
//    eval), so that text given to eval goes through these same passes, and
//    `Function(a, body)` becomes `Function(...__jscriptPrepassArgs(a, body))`.
//  - "\v" in a string literal is "v": JScript has no such escape.
//  - `for (k in s)` enumerates nothing when s is a string value
//    (`for (k in __jscriptForIn(s))`).
//  - A call `x.Name(...)` of a member the text also reads (MemberUsage) and
//    whose name starts with a capital, as automation members do, becomes
//    `x[__jscriptCall("Name")](...)`, so that the bridge knows it is called.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/jscript/engine_state.h"
#include "engines/jscript/source_prepass.h"

namespace jscript {

struct HoistedFunction {
  std::u16string text;  // a function declaration, itself rewritten
  uint32_t line = 0;    // 0-based, of its first character in the source
  uint32_t column = 0;
};

struct RewrittenSource {
  std::u16string text;
  std::vector<HoistedFunction> hoisted;  // to run first, in this order
  uint32_t overrideGroups = 0;            // the groups the text names (builtin_overrides.h)
};

// False (with error set) when the text has an error JScript reports at
// compile time that SpiderMonkey would accept. Text for eval is rewritten
// with hoist false: it runs in its caller's scope, so its declarations stay
// where SpiderMonkey puts them.
bool RewriteJScriptSyntax(std::u16string_view code, const MemberUsage& usage, RewrittenSource* out,
                          PrepassError* error, bool hoist = true);

// Whether a regular expression's pattern and flags use only what JScript
// has; *offset is where the first offending character is in the pattern
// (or pattern.size() for a flag).
bool IsJScriptRegExp(std::u16string_view pattern, std::u16string_view flags, size_t* offset);

}  // namespace jscript
