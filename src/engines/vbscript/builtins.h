// The built-in functions and constants, as one table.
//
// A row names the function, its argument count range and its C++ body. The
// compiler resolves a name to its row once; the interpreter calls through the
// row with the arguments already evaluated (plain values, first argument
// first, an omitted argument is VT_ERROR/DISP_E_PARAMNOTFOUND). Bodies raise
// VBScript errors like the interpreter does. The function library adds its
// rows to the table in builtin_table.cpp and its bodies in files of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/variant.h"

namespace vbs {

class Interpreter;
class Runtime;
struct Frame;

// What a builtin may need from the running script.
struct CallContext {
  Interpreter& interpreter;
  Runtime& runtime;
  Frame& frame;
};

using BuiltinFn = void (*)(CallContext& ctx, com::VARIANT* args, uint32_t count, com::Variant* result);

struct Builtin {
  std::u16string_view name;  // lower case
  uint8_t minArgs;
  uint8_t maxArgs;
  BuiltinFn fn;
};

const Builtin* FindBuiltin(const std::u16string& folded);
// Builtins that run script text: the text must not be a view of a variable
// that the script may change meanwhile.
inline bool RunsScript(const Builtin* b) {
  return b->name[0] == u'e' && (b->name == u"execute" || b->name == u"executeglobal" || b->name == u"eval");
}
// Named constants (vbCrLf, vbString ...); false when the name is none.
bool FindBuiltinConstant(const std::u16string& folded, com::Variant* value);

}  // namespace vbs
