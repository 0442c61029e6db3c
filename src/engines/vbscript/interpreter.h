// The interpreter: runs resolved code (ast.h after compiler.h).
//
// Rules:
//  1. Names are never looked up here: every name is a slot, a global index, a
//     field or method index, or a builtin row fixed by the compiler. Member
//     calls on automation objects keep their DISPID at the call site.
//  2. Frames take their slots from a chunked stack whose slots never move, so
//     ByRef arguments may point into the caller's frame.
//  3. A run-time error is a thrown ScriptError; the statement loop (ExecBlock)
//     gives it the statement's position, and either records it in Err (On
//     Error Resume Next) and continues with the next statement, or lets it
//     travel up to the caller's statement, and so on up to the engine.
//  4. Interruption is checked before every statement, at every loop turn and
//     every procedure call (one relaxed atomic load each).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "com/interfaces.h"
#include "engines/vbscript/ast.h"
#include "engines/vbscript/runtime.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vm_code.h"

namespace vbs {

class ClassInstance;
class HeldArray;
struct ScriptError;
struct VmArg;
struct VmCode;
struct VmInstr;

// A comparison of text with a number, a date or a Boolean converts one side
// as the language does (which side depends on what was written as a
// constant); l and r are redirected to lt/rt.
void CoerceConstantOperand(bool leftConstant, bool rightConstant, const com::VARIANT*& l, const com::VARIANT*& r,
                           Value* lt, Value* rt);

struct Frame {
  Slot* locals = nullptr;
  const Procedure* procedure = nullptr;
  ClassInstance* me = nullptr;
  Frame* outer = nullptr;  // code run by Execute/Eval: the frame it runs in
  bool resumeNext = false;
};

enum class Flow : uint8_t { kNormal, kExitDo, kExitFor, kExitProcedure };

// Slots for frames, in chunks that never move.
class SlotStack {
 public:
  struct Mark {
    size_t chunk;
    size_t top;
  };
  Slot* Allocate(uint32_t count, Mark* mark) {
    *mark = {chunk_, top_};
    if (!chunks_.empty() && top_ + count <= chunks_[chunk_].size) {
      Slot* slots = chunks_[chunk_].slots.get() + top_;
      top_ += count;
      return slots;
    }
    return AllocateInNewChunk(count);
  }
  // Clears the slots handed out since mark and takes them back.
  void Release(Slot* slots, uint32_t count, const Mark& mark) {
    for (Slot *s = slots, *end = slots + count; s != end; ++s) {
      if (s->vt >= com::VT_BSTR) ClearStorage(s);  // may own something: the full check
      else s->vt = com::VT_EMPTY;
    }
    chunk_ = mark.chunk;
    top_ = mark.top;
  }

 private:
  Slot* AllocateInNewChunk(uint32_t count);

  static constexpr size_t kChunkSlots = 8192;
  struct Chunk {
    std::unique_ptr<Slot[]> slots;
    size_t size;
  };
  std::vector<Chunk> chunks_;
  size_t chunk_ = 0;
  size_t top_ = 0;
};

class Interpreter {
 public:
  explicit Interpreter(Runtime& runtime);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // ---- Entry points (raise ScriptError) ----
  // Runs the global code of a compiled program.
  void RunUnit(Unit& unit);
  // Evaluates the expression of an expression unit at global level.
  Value EvaluateUnit(Unit& unit);
  // Calls a procedure. args are first-first; a VT_BYREF|VT_VARIANT argument
  // binds a ByRef parameter to the storage it points at. Argument values may
  // be taken over.
  Value CallProcedure(const Procedure* procedure, ClassInstance* me, com::VARIANT* args, uint32_t count);
  // Calls a procedure with the arguments of a call expression, binding
  // variables and array elements ByRef where the parameter asks for it.
  Value CallScript(const Procedure* procedure, ClassInstance* me, const Expr* call, Frame& f);
  // Execute / ExecuteGlobal / Eval, run from a frame.
  void ExecuteText(std::u16string_view code, Frame& frame, bool global);
  Value EvalText(std::u16string_view code, Frame& frame);

  // ---- Objects ----
  // A new instance with Class_Initialize run.
  Value NewInstance(ClassDef* def);
  // The default value of an object (DISPID_VALUE); raises 91/438.
  Value DefaultValue(const com::VARIANT& object);
  // A member call from outside on one of our instances (ClassInstance::Invoke).
  Value InvokeInstance(ClassInstance* instance, com::DISPID id, uint16_t flags, com::VARIANT* args,
                              uint32_t count);
  // Called before the global `entry` stops being a variable: the code
  // running now reaches it through its entry from here on (VmCode rule 4).
  void UnbindGlobal(const GlobalEntry* entry);

  void CheckInterrupt() {
    if (runtime_.interrupt.load(std::memory_order_relaxed)) RaiseInterrupt();
  }
  [[noreturn]] void RaiseInterrupt();

 private:
  [[gnu::always_inline]] Value RunBody(const Procedure* procedure, ClassInstance* me, Slot* locals);
  // The same with the result written over *result (cleared first): values
  // move as their parts, not as one block another store has half written.
  [[gnu::always_inline]] void RunBodyInto(const Procedure* procedure, ClassInstance* me, Slot* locals,
                                          com::VARIANT* result);
  // Before a procedure's first run: binds its late names, compiles its code.
  void Prepare(const Procedure* procedure) {
    if (!procedure->prepared) PrepareSlow(procedure);
  }
  void PrepareSlow(const Procedure* procedure);
  // Slots for a frame of the procedure (variables and the code's temporaries).
  static uint32_t FrameSize(const Procedure* procedure);
  // Rebinds a procedure's undeclared names to the globals that exist now.
  void BindLateNames(const Procedure* procedure);

  // The alias slots of a frame (vm_code.h, rule 4): bound for the run,
  // listed so that UnbindGlobal finds them.
  class AliasScope {
   public:
    AliasScope(Interpreter& interpreter, const VmCode& code, Slot* slots);
    ~AliasScope();
    AliasScope(const AliasScope&) = delete;
    AliasScope& operator=(const AliasScope&) = delete;
    void Unbind(const GlobalEntry* entry);
    AliasScope* next() const { return next_; }

   private:
    Interpreter& interpreter_;
    VmCode& code_;
    Slot* slots_;
    AliasScope* next_;
  };
  AliasScope* aliasScopes_ = nullptr;

  // The register machine (interpreter_vm.cpp).
  void RunCode(const VmCode& code, Frame& f);
  // RunCode for code with aliases, bound around the run.
  void RunCodeWithAliases(const VmCode& code, Frame& f);
  const com::VARIANT* VmRead(uint32_t operand, const VmCode& code, Frame& f, Value* tmp);
  const com::VARIANT* VmReadSlow(uint32_t operand, const VmCode& code, Frame& f, Value* tmp);
  com::VARIANT* VmStorage(uint32_t operand, const VmCode& code, Frame& f);
  com::VARIANT* VmStorageFast(uint32_t operand, const VmCode& code, Frame& f);
  Value VmTake(uint32_t operand, bool temp, const VmCode& code, Frame& f);
  Value VmBinarySlow(const VmInstr& i, const VmCode& code, Frame& f);
  const com::VARIANT* VmPeekPlain(uint32_t operand, const VmCode& code, Frame& f);
  void VmStoreResult(const VmInstr& i, Value&& value, const VmCode& code, Frame& f);
  void VmUnarySlow(const VmInstr& i, const VmCode& code, Frame& f);
  bool VmCompareSlow(const VmInstr& i, const VmCode& code, Frame& f);
  bool VmForStart(const VmInstr& i, const VmCode& code, Frame& f);
  bool VmForNext(const VmInstr& i, const VmCode& code, Frame& f);
  void VmCallScript(const VmInstr& i, const VmCode& code, Frame& f);
  void VmCallBuiltin(const VmInstr& i, const VmCode& code, Frame& f);
  bool VmAppend(const VmInstr& i, const VmCode& code, Frame& f);
  void VmAssignByTree(const VmInstr& i, Value&& value, Frame& f);
  void VmMaterializeTemps(const VmCode& code, Frame& f);
  void VmUnpinTemps(const VmCode& code, Frame& f);
  const VmInstr* VmBranch(const VmInstr* ip, const VmInstr* base, bool truth, uint32_t size = 1);
  com::VARIANT* VmElement(const VmInstr& i, const VmCode& code, Frame& f, Value* tmp);
  Value VmElementValue(const VmInstr& i, const VmCode& code, Frame& f, Value* tmp);
  void VmBinary(const VmInstr& i, Op op, const VmCode& code, Frame& f, Value* t1, Value* t2);
  bool VmCompare(const VmInstr& i, Op op, const VmCode& code, Frame& f, Value* t1, Value* t2);
  Value VmArgValue(const VmArg& arg, const VmCode& code, Frame& f);
  com::VARIANT* VmArgStorage(const VmArg& arg, const Expr* a, const VmCode& code, Frame& f, Value* value);
  void VmInvoke(const Procedure* p, ClassInstance* me, const VmCall& call, const Expr* e, const VmCode& code,
                Frame& f, com::VARIANT* result);
  void VmInvokeForeign(com::IDispatch* d, com::DISPID id, const VmCall& call, const Expr* e, const VmCode& code,
                       Frame& f, bool statement, com::VARIANT* result);
  const Procedure* VmMethodOf(ClassInstance* ci, const Expr* call, uint32_t count, Frame& f);
  bool VmWithinLimit(const com::VARIANT& counter, const Slot* hidden);

  // Statements.
  Flow ExecBlock(const Block& block, Frame& f);
  // An error in the header of block statement s (a condition, a For's
  // bounds, a Select value): under On Error Resume Next it is recorded and
  // true is returned, and the statement goes on into its body, as the
  // language resumes with the statement after the header.
  bool ResumeInHeader(ScriptError& e, const Stmt& s, Frame& f);
  Flow ExecStmt(const Stmt& s, Frame& f);
  Flow ExecFor(const Stmt& s, Frame& f);
  Flow ExecForEach(const Stmt& s, Frame& f);
  Flow ExecDo(const Stmt& s, Frame& f);
  Flow ExecSelect(const Stmt& s, Frame& f);
  void ExecDim(const Stmt& s, Frame& f);
  void ExecReDim(const Stmt& s, Frame& f);
  bool TryAppend(const Stmt& s, Frame& f);

  // Expressions.
  Value Eval(const Expr* e, Frame& f);
  // e's value for reading only (see PeekSlot); objects are not reduced.
  const com::VARIANT* Peek(const Expr* e, Frame& f, Value* tmp);
  // Peek with the usual operands (literals, constants, plain variables) inline.
  const com::VARIANT* PeekFast(const Expr* e, Frame& f, Value* tmp);
  // The storage of a local or global variable or a field of Me (followed
  // through ByRef), or nullptr for every other kind of name.
  com::VARIANT* VariableStorage(const Expr* name, Frame& f);
  bool WholeIndex(const Expr* e, Frame& f, int64_t* out);
  // Value with objects reduced to their default value.
  Value EvalPlain(const Expr* e, Frame& f);
  Value EvalName(const Expr* e, Frame& f);
  Value EvalCall(const Expr* call, Frame& f, bool statement);
  Value EvalBinary(const Expr* e, Frame& f);
  bool EvalCondition(const Expr* e, Frame& f);  // Null is False
  // The storage of a variable name; nullptr when the name is not a variable.
  com::VARIANT* Storage(const Expr* name, Frame& f);
  Frame* OuterFrame(Frame& f, uint32_t depth);
  ClassInstance* Me(Frame& f);

  // Calls.
  struct Args;
  void BindScriptArgs(const Expr* call, Frame& f, Args* args);
  void EvalForeignArgs(const Expr* call, Frame& f, Args* args);  // last-first, for Invoke
  void EvalBuiltinArgs(const Builtin* b, const Expr* call, Frame& f, Args* args);
  bool ReadsOnly(const Expr* a, Frame& f);
  Value CallBuiltin(const Builtin* b, const Expr* call, Frame& f);
  // held: the object outlives the call without a reference of its own (see ObjectHeld).
  Value CallMember(const com::VARIANT& object, const Expr* member, const Expr* call, Frame& f, bool statement,
                   bool held = false);
  bool FindMember(ClassDef* def, const Expr* member, int32_t* index);
  bool ObjectHeld(const Expr* member, const com::VARIANT* object, const com::VARIANT* tmp);
  Value CallOnValue(const com::VARIANT& value, const Expr* call, Frame& f);
  Value IndexArray(const com::VARIANT& array, const Expr* call, Frame& f);
  com::VARIANT* ElementRef(com::SAFEARRAY* array, const Expr* call, Frame& f, Value* scratch);
  Value Invoke(com::IDispatch* d, com::DISPID id, uint16_t flags, com::VARIANT* argsLastFirst,
                      uint32_t count, bool putValue);
  // The same for a call with a result, written into `result` (which holds nothing).
  void InvokeInto(com::IDispatch* d, com::DISPID id, uint16_t flags, com::VARIANT* argsLastFirst, uint32_t count,
                  com::VARIANT* result);
  // The DISPID of member on d, remembered at the expression for the next
  // call on the same object.
  com::DISPID DispidOf(com::IDispatch* d, const Expr* member) {
    const MemberCache& cache = member->cache;
    if (cache.object == d && cache.classDef == *reinterpret_cast<void**>(d)) return cache.dispid;
    return DispidOfSlow(d, member);
  }
  com::DISPID DispidOfSlow(com::IDispatch* d, const Expr* member);

  // Assignment.
  void Assign(const Expr* target, Value&& value, Frame& f, bool isSet);
  void AssignStorage(com::VARIANT* storage, Value&& value);
  void PutMember(const com::VARIANT& object, const Expr* member, const Expr* call, Value&& value, Frame& f,
                 bool isSet);
  void PutDefault(com::IDispatch* d, const Expr* call, Value&& value, Frame* f, bool isSet);
  void PutElement(com::SAFEARRAY* array, const Expr* call, Value&& value, Frame& f, bool isSet);
  // The variant element that e, a chain of indexes on an array variable
  // (a(0) in "a(0)(1) = v"), names, or nullptr when e is not such a chain.
  // Each array on the way stays held (in held) while the caller uses it.
  com::VARIANT* NestedElement(const Expr* e, Frame& f, std::deque<HeldArray>* held);
  // The object a member expression is on, for reading only (see PeekSlot).
  const com::VARIANT* ObjectFor(const Expr* member, Frame& f, Value* tmp);

  // Out of stack space (28) before the thread's stack runs out.
  void CheckStack() {
    char probe;
    if (!stackLimit_ || &probe < stackLimit_) CheckStackSlow();
  }
  void CheckStackSlow();

  Runtime& runtime_;
  SlotStack stack_;
  char* stackLimit_ = nullptr;
};


// A frame's slots, given back however the frame ends.
class FrameSlots {
 public:
  FrameSlots(SlotStack& stack, uint32_t count) : stack_(stack), count_(count) {
    slots_ = stack.Allocate(count, &mark_);
  }
  [[gnu::always_inline]] ~FrameSlots() { stack_.Release(slots_, count_, mark_); }
  Slot* get() const { return slots_; }

 private:
  SlotStack& stack_;
  uint32_t count_;
  SlotStack::Mark mark_;
  Slot* slots_;
};


inline uint32_t Interpreter::FrameSize(const Procedure* p) { return p->code ? p->code->frameSize : p->localCount; }

inline void Interpreter::RunBodyInto(const Procedure* p, ClassInstance* me, Slot* locals, com::VARIANT* result) {
  Frame f;
  f.locals = locals;
  f.procedure = p;
  f.me = me;
  if (!p->code) {
    ExecBlock(p->body, f);
  } else if (p->code->aliasCount) {
    RunCodeWithAliases(*p->code, f);
  } else {
    RunCode(*p->code, f);
  }
  ClearStorage(result);
  if (p->kind == ProcKind::kFunction || p->kind == ProcKind::kPropertyGet) {
    com::VARIANT* r = &locals[0];
    if (r->vt == kVtBuilder) NormalizeSlot(r);  // the built text is handed over, not copied
    CopyBits(result, *r);
    r->vt = com::VT_EMPTY;
  }
}

inline Value Interpreter::RunBody(const Procedure* p, ClassInstance* me, Slot* locals) {
  Value result;
  RunBodyInto(p, me, locals, &result);
  return result;
}

}  // namespace vbs
