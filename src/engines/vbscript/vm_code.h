// The flat code a procedure body runs as: a register machine over the
// procedure's frame, compiled from the resolved tree (vm_compiler.h).
//
// Rules:
//  1. Registers are frame slots: the procedure's variables first, then
//     temporaries. An operand names a frame slot, a constant, a global entry
//     or a field of Me (kOperand*). Temporaries hold the value of one
//     intermediate result of the statement being run; a temporary may also
//     hold a reference (kVtRef) to an array element read in place.
//  2. The machine handles the common shapes itself (numbers, variables,
//     elements of arrays of variants, conditions, loops) and hands anything
//     else back to the tree walker: an expression (kEval), a whole statement
//     (kStatement) or the storing half of an assignment (the slow paths).
//  3. Every instruction names the statement it belongs to (info) and where
//     On Error Resume Next goes on after it fails there (resume).
//  4. The code reaches the global variables it names through slots of its
//     own frame (aliases), bound when a frame starts to the variables'
//     storage (kVtRef), which the tree and all other code share. A global
//     that is not a variable when a frame starts, or stops being one while
//     the code runs (ExecuteGlobal made it a procedure or a constant), has
//     its operands rewritten to name its entry (UnaliasGlobal), in every
//     frame of the code at once: the fast paths never meet an alias that is
//     not a variable.
#pragma once

#include <cstdint>
#include <vector>

#include "com/variant.h"
#include "engines/vbscript/ast.h"

namespace vbs {

struct ClassDef;
struct GlobalEntry;

enum class VmOp : uint8_t {
  kBinary,       // c = a op b
  kUnary,        // c = op a
  kCopy,         // c = a, a plain copy
  kEval,         // c = the tree's value of expr
  kCallScript,   // c = the result of calls[a], a script procedure; expr when the callee changed
  kMemberCheck,  // object a into b, and into b + 1 the method of one of our instances or the DISPID of
                 // another object's member that expr calls; else the tree: c = expr, to d
  kCallMember,   // c = the member of object b named by expr, with the arguments of calls[a]
  kGetElement,   // c = a(b + d) for an array variable a (a reference to the element); expr for the rest
  kAssign,       // variable a = value b (taken when b is a temporary); target expr when not a plain variable
  kAssignElement,  // a(b + d) = value c; target expr for the rest
  kAssignOther,  // target expr = value b, through the tree
  kAppend,       // variable a &= the c leaf pieces from args[b] on, when it holds text; else the tree runs stmt
  kStatement,    // the tree runs stmt; c: where Exit Do goes, d: where Exit For goes
  kJump,         // to c
  kJumpFalse,    // to c unless a is true (Null is false); flags & kJumpWhenTrue inverts
  kJumpCompare,  // to c unless a op b holds; flags & kJumpWhenTrue inverts
  kForStart,     // counter a = start b; limit, step and direction kept from slot d on; to c when done
  kForNext,      // counter a += step; back to c while within the limit
  kResumeNext,   // On Error Resume Next
  kErrorGoto0,   // On Error GoTo 0
  kReturn,
  // The same as kBinary and kJumpCompare for one operator each: the
  // operator is known where the instruction is dispatched.
  kAdd,
  kSubtract,
  kMultiply,
  kJumpLt,
  kJumpLe,
  kJumpGt,
  kJumpGe,
  kJumpEq,
  kJumpNe,
  // Two-instruction forms for elements read in place: the second
  // instruction (kElement) names an element, a(b + d), with expr for the
  // tree; these run the whole statement or condition on the tree when an
  // element is not a plain one.
  kJumpElements,  // to c unless element a(b + d) op the next one's holds (expr: the comparison)
  kMoveElement,   // element a(b + d) = the next one's value (expr: the target)
  kLoadElement,   // variable a = the next one's value (expr: the target)
  kBuiltinGuard,  // before a builtin call's arguments: unless the b variables from args[a] on all hold
                  // plain values, c = the tree's value of call expr, to d
  kCallBuiltin,   // c = the builtin function of call expr with the b arguments from args[a] on, which
                  // are handed over where they lie
  kElement,       // the element the instruction before reads; never run
};

// The most arguments a builtin call in register code takes (the inline
// argument list of a call); calls with more go through the tree.
constexpr size_t kMaxBuiltinArgs = 6;

// Operands: the kind in the top two bits, an index below.
constexpr uint32_t kOperandSlot = 0u << 30;
constexpr uint32_t kOperandConst = 1u << 30;
constexpr uint32_t kOperandGlobal = 2u << 30;
constexpr uint32_t kOperandField = 3u << 30;
constexpr uint32_t kOperandIndex = (1u << 30) - 1;

// Instruction flags.
constexpr uint8_t kLeftTemp = 1;       // a is a temporary (cleared after slow operations, taken by kAssign)
constexpr uint8_t kRightTemp = 2;      // b likewise
constexpr uint8_t kLeftConst = 4;      // a was written as a constant (comparisons convert the other side)
constexpr uint8_t kRightConst = 8;
constexpr uint8_t kJumpWhenTrue = 16;
constexpr uint8_t kToVariable = 32;    // kBinary: c is a variable operand, not a temporary
constexpr uint8_t kStatementCall = 32; // kCallMember: a call statement (no result wanted)

struct VmInstr {
  VmOp op;
  Op binop = Op::kAdd;
  uint8_t flags = 0;
  uint32_t info = 0;  // index into VmCode::statements
  uint32_t a = 0, b = 0, c = 0;
  int32_t d = 0;  // a slot, a target, or the constant added to an element's index
  const void* node = nullptr;  // the Expr or Stmt the tree takes over with
};

struct VmStatementInfo {
  const Stmt* stmt;     // position (nullptr: the procedure's end)
  uint32_t resume = 0;  // where On Error Resume Next continues
  // A For's header: its hidden slots (limit, step, direction), cleared when
  // the header fails so that its Next raises "For loop not initialized".
  int32_t forSlots = -1;
};

struct VmGlobal {
  GlobalEntry* entry;
  const Expr* name;  // for every kind but a variable
};

// A call of a script procedure known when the code was compiled: a global
// Sub or Function (global set), or a method of Me's class. For a member call
// (kCallMember) the procedure or the other object's member is found at run time.
struct VmCall {
  const Procedure* procedure;
  GlobalEntry* global;
  uint32_t firstArg;  // in VmCode::args, one per parameter
  uint32_t count;
  // A member call on one of our instances: the class last called here and
  // the method it had. The answer depends on nothing else: the code runs
  // for one class (or none), so visibility is the same on every run.
  mutable const ClassDef* lastClass = nullptr;
  mutable const Procedure* lastMethod = nullptr;
};

enum class VmArgKind : uint8_t { kTake, kCopy, kRef, kMissing };

struct VmArg {
  uint32_t operand;
  VmArgKind kind;  // a temporary's value, a copy of a value, the storage of a variable, or omitted
};

struct VmCode {
  std::vector<VmInstr> code;
  std::vector<VmStatementInfo> statements;
  std::vector<const com::VARIANT*> constants;  // literal values in the tree
  std::vector<VmGlobal> globals;
  std::vector<VmCall> calls;
  std::vector<VmArg> args;
  uint32_t frameSize = 0;  // variables, aliases and temporaries
  // Aliases (rule 4): slot firstAlias + k stands for globals[k].
  uint32_t firstAlias = 0;
  uint32_t aliasCount = 0;
  uint32_t firstTemp = 0;
};

}  // namespace vbs
