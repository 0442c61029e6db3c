// Passes over the source text before SpiderMonkey sees it.
//
// ApplyConditionalCompilation implements JScript's conditional compilation:
// @cc_on, @if / @elif / @else / @end, @set, @variables, and the /*@ ... @*/
// and //@ forms that hide conditional code from engines without it. Every
// removed directive and every skipped branch becomes blanks, with the line
// breaks kept, so a line number in the output is the line number in the
// source. A substituted @variable changes the columns after it on its line.
//
// ScanMemberUses records, for each name written after ".", whether the
// source calls it ("x.name(") or reads it, for the automation bridge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/jscript/engine_state.h"

namespace jscript {

struct PrepassError {
  int code = 0;  // a JScript compile error code; 0 = none
  uint32_t line = 0;    // 0-based
  uint32_t column = 0;  // 0-based
};

// Whether conditional compilation was switched on persists across texts
// given to one engine, as do @set variables.
class ConditionalCompiler {
 public:
  ConditionalCompiler();
  bool Apply(std::u16string_view source, std::u16string* out, PrepassError* error);

  struct Value {
    bool isBool = false;
    bool boolean = false;
    double number = 0;
  };

 private:
  friend class CcScanner;
  bool on_ = false;
  std::vector<std::pair<std::u16string, Value>> variables_;
};

void ScanMemberUses(std::u16string_view code, MemberUsage* usage);

// JScript lets a statement assign to a call of an automation object:
// `Session("name") = value;`. Such statements (a dotted name called with
// arguments, then "=", at the start of a statement) are rewritten into a
// call of the engine's put helper: `__jscriptPut(Session, ["name"], value);`,
// and `d.Item("k") = v` into `__jscriptPut(d[__jscriptCall("Item")], ["k"], v)`
// so that the member is taken as called, never read. `(a = b) = c;`
// becomes `__jscriptPut((a = b), null, c);`, which evaluates both sides and
// then throws "Illegal assignment", as JScript does at run time.
// Line breaks stay where they were. False when nothing was rewritten.
inline constexpr std::u16string_view kPutHelperName = u"__jscriptPut";
// __jscriptCall("Name") gives "Name" and tells the automation bridge that
// the next member it is asked for under that name is about to be called.
inline constexpr std::u16string_view kCallHelperName = u"__jscriptCall";
void AppendCalledMember(std::u16string_view name, std::u16string* out);
// Helpers the syntax rewrite calls (syntax_rewrite.h).
inline constexpr std::u16string_view kPrepassHelperName = u"__jscriptPrepass";
inline constexpr std::u16string_view kPrepassArgsHelperName = u"__jscriptPrepassArgs";
inline constexpr std::u16string_view kForInHelperName = u"__jscriptForIn";
bool RewriteCallAssignments(std::u16string_view code, std::u16string* out);

}  // namespace jscript
