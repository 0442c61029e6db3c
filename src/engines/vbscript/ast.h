// The syntax tree of a VBScript text, which the compiler then resolves in
// place into the form the interpreter runs.
//
// Rules:
//  1. The parser fills the syntax fields; the compiler fills the `resolved`
//     fields (slot kinds and indices, builtin rows, constant values). After
//     compilation the interpreter never looks a name up again: a name is a
//     slot, a member call site keeps its DISPID cache.
//  2. Positions are 0-based line and column of the first token.
//  3. A Unit owns everything parsed from one text; procedures and classes
//     stay alive as long as the runtime holds the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/variant.h"

namespace vbs {

struct Builtin;
struct ClassDef;
struct Procedure;
struct VmCode;

enum class Op : uint8_t {
  kAdd, kSub, kMul, kDiv, kIntDiv, kMod, kPow, kConcat,
  kEq, kNe, kLt, kLe, kGt, kGe, kIs,
  kAnd, kOr, kXor, kEqv, kImp, kNeg, kNot,
};

enum class ExprKind : uint8_t {
  kLiteral,  // value
  kName,     // a bare name: resolved to a slot, a procedure or a builtin
  kMember,   // object.name; object null means the innermost With object
  kCall,     // callee(args) or a call statement's callee args
  kUnary,
  kBinary,
  kNew,      // New name
  kMe,
  kNothing,
};

// Where a name lives once resolved.
enum class Ref : uint8_t {
  kUnresolved,
  kLocal,      // frame slot
  kOuter,      // a slot of an enclosing frame (code run by Execute): depth, slot
  kGlobal,     // runtime global table index (variables, procedures, named items)
  kField,      // a field of Me
  kMethod,     // a procedure of Me's class (method or property)
  kBuiltin,    // builtin row
  kConstant,   // folded to `value`
};

// What a member call site remembers from its last call.
struct MemberCache {
  void* object = nullptr;            // identity only, never dereferenced
  const void* classDef = nullptr;    // our class: index of the member in it
  int32_t member = -1;
  com::DISPID dispid = 0;
};

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  Op op = Op::kAdd;
  bool parenthesized = false;  // written in its own parentheses: passed by value
  bool hasParens = false;      // kCall: arguments were in parentheses
  uint32_t line = 0;
  uint32_t column = 0;
  com::Variant value;          // kLiteral, kConstant
  std::u16string name;         // kName, kMember, kNew: spelling
  std::u16string folded;       // lower case
  std::unique_ptr<Expr> left;  // kMember object, kCall callee, kUnary operand, kBinary left
  std::unique_ptr<Expr> right; // kBinary right
  std::vector<std::unique_ptr<Expr>> args;  // kCall; a null entry is an omitted argument

  // Resolved.
  Ref ref = Ref::kUnresolved;
  uint32_t slot = 0;           // local, field, global index, method index, With slot (kMember with no object)
  uint32_t depth = 0;          // kOuter
  const Builtin* builtin = nullptr;
  void* global = nullptr;      // kGlobal: the runtime's entry (entries never move)
  MemberCache cache;
};

enum class StmtKind : uint8_t {
  kAssign,       // target = value
  kSet,          // Set target = value
  kCall,         // call statement: expr
  kIf,
  kSelect,
  kFor,
  kForEach,
  kDo,
  kExit,
  kDim,          // Dim / Public / Private variables (arrays get created)
  kReDim,
  kErase,
  kConst,
  kOnErrorResumeNext,
  kOnErrorGoto0,
  kWith,
  kNop,
};

enum class ExitKind : uint8_t { kDo, kFor, kSub, kFunction, kProperty };

// The most pieces an in-place append takes; longer chains are plain assignments.
inline constexpr size_t kMaxAppendPieces = 4;

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct IfBranch {
  std::unique_ptr<Expr> condition;
  Block body;
};

enum class CaseKind : uint8_t { kValue, kRange, kIs };

struct CaseTest {
  CaseKind kind = CaseKind::kValue;
  Op op = Op::kEq;  // kIs
  std::unique_ptr<Expr> value;
  std::unique_ptr<Expr> upper;  // kRange
};

struct CaseClause {
  std::vector<CaseTest> tests;  // empty: Case Else
  Block body;
};

struct VarDecl {
  std::u16string name;
  std::u16string folded;
  uint32_t line = 0;
  uint32_t column = 0;
  bool isArray = false;
  std::vector<std::unique_ptr<Expr>> bounds;  // upper bounds; empty with isArray: dynamic array
  std::unique_ptr<Expr> target;  // compiler: a kName expression for the slot
  bool fixedArray = false;       // compiler: ReDim of an array declared with its size
};

struct Stmt {
  StmtKind kind = StmtKind::kNop;
  uint32_t line = 0;
  uint32_t column = 0;
  bool positioned = true;  // false inside code run by Execute/Eval: errors take the caller's position
  std::unique_ptr<Expr> target;  // assignment target, call expression, loop variable, With value, Erase
  std::unique_ptr<Expr> value;   // assigned value, For start, ForEach collection, Select value, Do condition
  std::unique_ptr<Expr> limit;   // For end
  std::unique_ptr<Expr> step;    // For step
  std::vector<IfBranch> branches;  // kIf (conditions), else has null condition
  std::vector<CaseClause> cases;   // kSelect
  Block body;                      // loops, With
  std::vector<VarDecl> decls;      // kDim, kReDim, kConst (value in bounds[0])
  bool preserve = false;           // ReDim Preserve
  bool conditionAtEnd = false;     // Do ... Loop While
  bool until = false;              // Until instead of While
  bool fixedArray = false;         // kErase of an array declared with its size
  bool whileWend = false;          // kDo written as While ... Wend (Exit Do passes through)
  std::vector<const Expr*> appendPieces;  // kAssign of the form s = s & a & b: a, b (kMaxAppendPieces at most)
  ExitKind exit = ExitKind::kDo;
  uint32_t slot = 0;               // kWith: hidden local slot; kFor: hidden slots for end and step
};

enum class ProcKind : uint8_t { kSub, kFunction, kPropertyGet, kPropertyLet, kPropertySet };

struct Param {
  std::u16string name;
  std::u16string folded;
  bool byVal = false;
  bool isArray = false;
};

// A name a procedure uses without declaring it. It stays an implicit local
// unless, when the procedure first runs, a global of that name exists (a
// named item added after the parse, a variable of later global code, a
// procedure of ExecuteGlobal): then every use is rebound to the global.
struct LateName {
  std::u16string folded;
  uint32_t slot = 0;
  std::vector<Expr*> uses;
};

struct Procedure {
  ProcKind kind = ProcKind::kSub;
  std::u16string name;
  std::u16string folded;
  bool isPublic = true;
  bool isDefault = false;
  uint32_t line = 0;
  uint32_t column = 0;
  std::vector<Param> params;
  Block body;

  // Resolved: slot 0 is the result (Functions and Property Get), then the
  // parameters, then the locals.
  uint32_t firstParam = 0;
  uint32_t localCount = 0;
  std::vector<std::u16string> localNames;  // folded, by slot
  ClassDef* owner = nullptr;
  bool dynamic = false;  // code of Execute/Eval
  // Bound (and emptied) by the interpreter on the first call.
  mutable std::vector<LateName> lateNames;
  // Set by the interpreter on the first call: the flat code of the body
  // (none for code run by Execute and Eval, which runs once on the tree).
  mutable bool prepared = false;
  mutable std::shared_ptr<const VmCode> code;
};

struct FieldDecl {
  std::u16string name;
  std::u16string folded;
  bool isPublic = true;
  bool isArray = false;
  std::vector<std::unique_ptr<Expr>> bounds;
};

struct ClassDecl {
  std::u16string name;
  std::u16string folded;
  uint32_t line = 0;
  uint32_t column = 0;
  std::vector<FieldDecl> fields;
  std::vector<std::unique_ptr<Procedure>> procedures;
};

struct Unit {
  bool optionExplicit = false;
  Procedure global;  // the global code as a procedure (its locals are the hidden With/For slots)
  std::vector<std::unique_ptr<Procedure>> procedures;
  std::vector<std::unique_ptr<ClassDecl>> classes;
  std::unique_ptr<Expr> expression;  // an expression text (Eval)
};

}  // namespace vbs
