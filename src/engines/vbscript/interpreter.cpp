#include "engines/vbscript/interpreter.h"
#include "engines/vbscript/interpreter_args.h"

#include <pthread.h>

#include <cstring>
#include <new>

#include "com/safearray.h"
#include "com/variant_convert.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/class_object.h"
#include "engines/vbscript/compiler.h"
#include "engines/vbscript/err_object.h"
#include "engines/vbscript/parser.h"
#include "engines/vbscript/regexp.h"
#include "engines/vbscript/vbs_error.h"
#include "engines/vbscript/vm_compiler.h"

namespace vbs {

using Variant = Value;
using com::VARIANT;

// ---- Inline readers ------------------------------------------------------------------

[[gnu::always_inline]] inline VARIANT* Interpreter::VariableStorage(const Expr* name, Frame& f) {
  switch (name->ref) {
    case Ref::kLocal:
      return Deref(&f.locals[name->slot]);
    case Ref::kGlobal: {
      GlobalEntry* g = static_cast<GlobalEntry*>(name->global);
      return g->kind == GlobalKind::kVariable ? Deref(&g->value) : nullptr;
    }
    case Ref::kField:
      return f.me ? Deref(&f.me->fields()[name->slot]) : nullptr;
    default:
      return nullptr;
  }
}

[[gnu::always_inline]] inline const VARIANT* Interpreter::PeekFast(const Expr* e, Frame& f, Variant* tmp) {
  if (e->kind == ExprKind::kLiteral) return &e->value;
  if (e->kind == ExprKind::kName) {
    if (e->ref == Ref::kConstant) return &e->value;
    if (const VARIANT* v = VariableStorage(e, f); v && v->vt != kVtBuilder) return v;
  }
  return Peek(e, f, tmp);
}

namespace {

bool IsNumericType(com::VARTYPE vt) {
  switch (vt) {
    case com::VT_I2: case com::VT_I4: case com::VT_R4: case com::VT_R8: case com::VT_CY: case com::VT_DATE:
    case com::VT_BOOL: case com::VT_DECIMAL: case com::VT_UI1: case com::VT_I1: case com::VT_UI2: case com::VT_UI4:
    case com::VT_I8: case com::VT_UI8: case com::VT_INT: case com::VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsConstantExpr(const Expr* e) {
  return e->kind == ExprKind::kLiteral || (e->kind == ExprKind::kName && e->ref == Ref::kConstant);
}

[[gnu::always_inline]] inline bool WholeValue(const VARIANT* v, int64_t* out) {
  if (v->vt == com::VT_I2) *out = v->iVal;
  else if (v->vt == com::VT_I4) *out = v->lVal;
  else return false;
  return true;
}

}  // namespace

// An index written as a whole-number variable or literal, or one of those
// plus or minus another (a(i), a(i + 1)), computed without building values.
[[gnu::always_inline]] inline bool Interpreter::WholeIndex(const Expr* e, Frame& f, int64_t* out) {
  auto simple = [&](const Expr* x, int64_t* v) {
    if (x->kind == ExprKind::kLiteral || (x->kind == ExprKind::kName && x->ref == Ref::kConstant))
      return WholeValue(&x->value, v);
    if (x->kind != ExprKind::kName) return false;
    const VARIANT* storage = VariableStorage(x, f);
    return storage && WholeValue(storage, v);
  };
  if (e->kind == ExprKind::kBinary && (e->op == Op::kAdd || e->op == Op::kSub)) {
    int64_t a, b;
    if (!simple(e->left.get(), &a) || !simple(e->right.get(), &b)) return false;
    *out = e->op == Op::kAdd ? a + b : a - b;
    return *out >= INT32_MIN && *out <= INT32_MAX;  // beyond Long: the general path's overflow
  }
  return simple(e, out);
}

// ---- Slot stack ---------------------------------------------------------------

Slot* SlotStack::AllocateInNewChunk(uint32_t count) {
  if (chunks_.empty()) {
    chunks_.push_back({std::make_unique<Slot[]>(kChunkSlots), kChunkSlots});
    if (count <= kChunkSlots) {
      top_ = count;
      return chunks_[0].slots.get();
    }
  }
  ++chunk_;
  if (chunk_ == chunks_.size() || chunks_[chunk_].size < count) {
    size_t size = count > kChunkSlots ? count : kChunkSlots;
    if (chunk_ == chunks_.size()) chunks_.push_back({std::make_unique<Slot[]>(size), size});
    else chunks_[chunk_] = {std::make_unique<Slot[]>(size), size};
  }
  top_ = count;
  return chunks_[chunk_].slots.get();
}

namespace {

Variant ObjectVariant(com::IDispatch* d) { return Variant::Dispatch(d); }

// An object whose reference the caller owns, moved into a value.
Variant ObjectVariantTaken(com::IDispatch* d) {
  if (!d) RaiseRuntime(kErrOutOfMemory);
  Variant v;
  v.vt = com::VT_DISPATCH;
  v.pdispVal = d;
  return v;
}

// A copy of one element of a typed (non-Variant) array as a value.
Variant ElementValue(com::VARTYPE vt, const void* element, uint32_t size) {
  VARIANT raw;
  std::memset(&raw, 0, sizeof raw);
  if (vt == com::VT_DECIMAL) {
    std::memcpy(&raw.decVal, element, sizeof(com::DECIMAL));
  } else {
    std::memcpy(&raw.llVal, element, size <= 8 ? size : 8);
  }
  raw.vt = vt;
  Variant out;
  com::VariantCopy(&out, &raw);
  return out;
}

Variant NothingVariant() {
  Variant v;
  v.vt = com::VT_DISPATCH;
  v.pdispVal = nullptr;
  return v;
}

void NormalizeResultSlow(Variant* v) {
  if (v->vt & com::VT_BYREF) {
    Variant copy;
    com::VariantCopyInd(&copy, v);
    *v = std::move(copy);
  }
  if (v->vt == com::VT_UNKNOWN && v->punkVal) {
    com::IDispatch* d = nullptr;
    if (com::SUCCEEDED(v->punkVal->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
      v->Clear();
      v->vt = com::VT_DISPATCH;
      v->pdispVal = d;
    }
  }
}

// Results of foreign calls: no references, objects as IDispatch where
// possible. Most members return plain values, which need nothing.
inline void NormalizeResult(Variant* v) {
  if ((v->vt & com::VT_BYREF) || v->vt == com::VT_UNKNOWN) NormalizeResultSlow(v);
}

}  // namespace

Interpreter::Interpreter(Runtime& runtime) : runtime_(runtime) {}

void Interpreter::RaiseInterrupt() {
  uint32_t kind = runtime_.interrupt.load();
  ScriptError e;
  e.interrupt = true;
  e.status = com::E_ABORT;
  e.number = com::E_ABORT;
  if (kind == Runtime::kInterruptRaise) {
    e.source = std::u16string(kRuntimeSource);
    e.description = u"Operation aborted";
  }
  throw e;
}

void Interpreter::CheckStackSlow() {
  char probe;
  if (!stackLimit_) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    // Keep a margin for the C++ frames of one more call and of the library.
    size_t margin = size > (1u << 20) ? 256u * 1024 : size / 4;
    stackLimit_ = base ? static_cast<char*>(base) + margin : &probe - (512u * 1024);
  }
  if (&probe < stackLimit_) RaiseRuntime(kErrOutOfStack);
}

// ---- Entry points ---------------------------------------------------------------

void Interpreter::RunUnit(Unit& unit) {
  Prepare(&unit.global);
  FrameSlots slots(stack_, FrameSize(&unit.global));
  Frame f;
  f.locals = slots.get();
  f.procedure = &unit.global;
  if (unit.global.code) RunCodeWithAliases(*unit.global.code, f);
  else ExecBlock(unit.global.body, f);
}

Variant Interpreter::EvaluateUnit(Unit& unit) {
  FrameSlots slots(stack_, unit.global.localCount);
  Frame f;
  f.locals = slots.get();
  f.procedure = &unit.global;
  return Eval(unit.expression.get(), f);
}

Variant Interpreter::CallProcedure(const Procedure* p, ClassInstance* me, VARIANT* args, uint32_t count) {
  CheckInterrupt();
  CheckStack();
  if (count != p->params.size()) RaiseRuntime(kErrWrongArgs);
  Prepare(p);
  FrameSlots slots(stack_, FrameSize(p));
  Slot* locals = slots.get();
  for (uint32_t i = 0; i < count; ++i) {
    VARIANT* param = &locals[p->firstParam + i];
    VARIANT& arg = args[i];
    if (arg.vt == kVtRef) {
      if (p->params[i].byVal) {
        *param = LoadSlot(Deref(&arg)).Detach();
      } else {
        param->vt = kVtRef;
        param->pvarVal = Deref(&arg);
      }
    } else if (arg.vt & com::VT_BYREF) {
      Variant copy;
      com::VariantCopyInd(&copy, &arg);
      *param = copy.Detach();
    } else {
      *param = arg;
      arg.vt = com::VT_EMPTY;
    }
  }
  return RunBody(p, me, locals);
}

Variant Interpreter::CallScript(const Procedure* p, ClassInstance* me, const Expr* call, Frame& f) {
  CheckInterrupt();
  CheckStack();
  uint32_t n = call ? static_cast<uint32_t>(call->args.size()) : 0;
  if (n != p->params.size()) RaiseRuntime(kErrWrongArgs);
  Prepare(p);
  // The callee's slots first: arguments are evaluated straight into them
  // (frames evaluated meanwhile stack above and are gone before the call).
  FrameSlots slots(stack_, FrameSize(p));
  Slot* locals = slots.get();
  ArrayLocks locks;
  for (uint32_t i = 0; i < n; ++i) {
    VARIANT* param = &locals[p->firstParam + i];
    const Expr* a = call->args[i].get();
    if (!a) {
      param->vt = com::VT_ERROR;
      param->scode = com::DISP_E_PARAMNOTFOUND;
      continue;
    }
    bool byVal = p->params[i].byVal;
    if (!a->parenthesized) {
      VARIANT* target = nullptr;
      if (a->kind == ExprKind::kName) {
        if (VARIANT* storage = Storage(a, f)) target = Deref(storage);
      } else if (!byVal && a->kind == ExprKind::kCall && a->left->kind == ExprKind::kName && !a->args.empty()) {
        if (VARIANT* storage = Storage(a->left.get(), f)) {
          storage = Deref(storage);
          if (storage->vt == (com::VT_ARRAY | com::VT_VARIANT) && storage->parray) {
            Variant scratch;
            if (VARIANT* element = ElementRef(storage->parray, a, f, &scratch)) {
              locks.Lock(storage->parray);
              target = element;
            }
          }
        }
      }
      if (target) {
        if (byVal) {
          StoreValue(param, LoadSlot(target));
        } else {
          param->vt = kVtRef;
          param->pvarVal = target;
        }
        continue;
      }
    }
    // The slot is empty (a fresh frame): the value is built right in it, see Peek.
    if (a->kind == ExprKind::kBinary) new (static_cast<void*>(param)) Value(EvalBinary(a, f));
    else new (static_cast<void*>(param)) Value(Eval(a, f));
  }
  return RunBody(p, me, locals);
}

void Interpreter::BindLateNames(const Procedure* p) {
  std::vector<LateName> names = std::move(p->lateNames);
  p->lateNames.clear();
  auto* procedure = const_cast<Procedure*>(p);
  for (LateName& late : names) {
    uint32_t index = runtime_.FindGlobal(late.folded);
    if (index == Runtime::kNoGlobal) continue;
    GlobalEntry& g = runtime_.Global(index);
    if (g.kind == GlobalKind::kUndeclared) continue;
    if (g.implicit && g.kind == GlobalKind::kVariable && g.value.vt == com::VT_EMPTY) continue;
    for (Expr* use : late.uses) {
      if (g.kind == GlobalKind::kConstant) {
        use->ref = Ref::kConstant;
        use->value = LoadSlot(&g.value);
      } else {
        use->ref = Ref::kGlobal;
        use->slot = index;
        use->global = &g;
      }
    }
    // Code run by Execute in this procedure must find the global too.
    procedure->localNames[late.slot].clear();
  }
}

void Interpreter::PrepareSlow(const Procedure* p) {
  if (!p->lateNames.empty()) BindLateNames(p);
  if (!p->dynamic && !runtime_.treeOnly) p->code = CompileVm(*p);
  p->prepared = true;
}

namespace {

// The compile error of a text run by Execute or Eval surfaces as a run-time
// error of the statement that ran it.
template <class F>
void CompileDynamic(F&& compile) {
  try {
    compile();
  } catch (ScriptError& e) {
    e.compile = false;
    e.positioned = false;
    throw;
  }
}

// A text that does not parse is a "Syntax error" for the code that ran it,
// whatever the parser expected.
std::unique_ptr<Unit> ParseDynamic(std::u16string_view code, ParseMode mode) {
  try {
    return ParseUnit(code, mode);
  } catch (ScriptError& e) {
    if (e.number == kErrOutOfMemoryCompile) throw;
    e.number = kErrSyntax;
    e.status = HresultFromNumber(kErrSyntax);
    e.description = std::u16string(ErrorText(kErrSyntax));
    throw;
  }
}

std::vector<OuterScope> ScopesOf(Frame& frame) {
  std::vector<OuterScope> scopes;
  for (Frame* f = &frame; f; f = f->outer) {
    OuterScope s;
    s.procedure = f->procedure;
    s.owner = f->procedure->owner;
    s.globalFrame = f->procedure->owner == nullptr && f->outer == nullptr && f->me == nullptr &&
                    f->procedure->firstParam == 0;
    scopes.push_back(s);
  }
  for (size_t i = 0; i + 1 < scopes.size(); ++i) scopes[i].next = &scopes[i + 1];
  // Execute code inside a class method sees the class through its frame.
  if (!scopes.empty() && frame.me && !scopes[0].owner) scopes[0].owner = frame.me->def();
  return scopes;
}

}  // namespace

void Interpreter::ExecuteText(std::u16string_view code, Frame& frame, bool global) {
  std::unique_ptr<Unit> unit;
  std::vector<OuterScope> scopes;
  if (!global) scopes = ScopesOf(frame);
  CompileDynamic([&] {
    unit = ParseDynamic(code, ParseMode::kProgram);
    CompileUnit(runtime_, *unit, global ? nullptr : &scopes[0]);
  });
  // Code run by ExecuteGlobal is global code; Execute runs in the caller's frame.
  {
    FrameSlots slots(stack_, unit->global.localCount);
    Frame f;
    f.locals = slots.get();
    f.procedure = &unit->global;
    if (!global) {
      f.outer = &frame;
      f.me = frame.me;
    }
    unit->global.dynamic = true;
    try {
      ExecBlock(unit->global.body, f);
    } catch (...) {
      if (!unit->procedures.empty() || !unit->classes.empty()) runtime_.KeepUnit(std::move(unit));
      throw;
    }
  }
  if (!unit->procedures.empty() || !unit->classes.empty()) runtime_.KeepUnit(std::move(unit));
}

Variant Interpreter::EvalText(std::u16string_view code, Frame& frame) {
  std::unique_ptr<Unit> unit;
  std::vector<OuterScope> scopes = ScopesOf(frame);
  CompileDynamic([&] {
    unit = ParseDynamic(code, ParseMode::kExpression);
    CompileUnit(runtime_, *unit, &scopes[0]);
  });
  FrameSlots slots(stack_, unit->global.localCount);
  Frame f;
  f.locals = slots.get();
  f.procedure = &unit->global;
  f.outer = &frame;
  f.me = frame.me;
  return Eval(unit->expression.get(), f);
}

// ---- Statements -------------------------------------------------------------

Flow Interpreter::ExecBlock(const Block& block, Frame& f) {
  for (const auto& s : block) {
    // Every statement: code after Shell.Quit (which interrupts) must not run.
    CheckInterrupt();
    Flow flow;
    try {
      flow = ExecStmt(*s, f);
    } catch (ScriptError& e) {
      if (!e.positioned && s->positioned) {
        e.positioned = true;
        e.line = s->line;
        e.column = s->column;
      }
      if (f.resumeNext && !e.interrupt) {
        static_cast<ErrObject*>(runtime_.ErrDispatch())->Record(e);
        continue;
      }
      throw;
    }
    if (flow != Flow::kNormal) return flow;
  }
  return Flow::kNormal;
}

bool Interpreter::ResumeInHeader(ScriptError& e, const Stmt& s, Frame& f) {
  if (!f.resumeNext || e.interrupt) return false;
  if (!e.positioned && s.positioned) {
    e.positioned = true;
    e.line = s.line;
    e.column = s.column;
  }
  static_cast<ErrObject*>(runtime_.ErrDispatch())->Record(e);
  return true;
}

bool Interpreter::TryAppend(const Stmt& s, Frame& f) {
  const Expr* target = s.target.get();
  VARIANT* storage;
  switch (target->ref) {
    case Ref::kLocal: storage = &f.locals[target->slot]; break;
    case Ref::kField: storage = &Me(f)->fields()[target->slot]; break;
    case Ref::kGlobal: {
      GlobalEntry& g = *static_cast<GlobalEntry*>(target->global);
      if (g.kind != GlobalKind::kVariable) return false;
      storage = &g.value;
      break;
    }
    default: return false;
  }
  if (storage->vt != com::VT_BSTR && storage->vt != kVtBuilder) return false;
  // The usual form, s = s & "text": nothing to evaluate first.
  if (s.appendPieces.size() == 1) {
    const Expr* piece = s.appendPieces[0];
    if (piece->kind == ExprKind::kLiteral || (piece->kind == ExprKind::kName && piece->ref == Ref::kConstant)) {
      AppendToSlot(storage, piece->value);
      return true;
    }
  }
  // All pieces first: they may read the variable, which must not change yet.
  Variant values[kMaxAppendPieces];
  const VARIANT* pieces[kMaxAppendPieces];
  size_t n = s.appendPieces.size();
  for (size_t i = 0; i < n; ++i) {
    const Expr* piece = s.appendPieces[i];
    if (piece->kind == ExprKind::kLiteral || (piece->kind == ExprKind::kName && piece->ref == Ref::kConstant)) {
      pieces[i] = &piece->value;  // no copy of constant text
      continue;
    }
    values[i] = EvalPlain(piece, f);
    if (values[i].vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
    pieces[i] = &values[i];
  }
  if (storage->vt != com::VT_BSTR && storage->vt != kVtBuilder) return false;
  for (size_t i = 0; i < n; ++i) AppendToSlot(storage, *pieces[i]);
  return true;
}

Flow Interpreter::ExecStmt(const Stmt& s, Frame& f) {
  switch (s.kind) {
    case StmtKind::kAssign: {
      if (!s.appendPieces.empty() && TryAppend(s, f)) return Flow::kNormal;
      // An operator's result is never an object: no default value to look for.
      Variant v = s.value->kind == ExprKind::kBinary ? EvalBinary(s.value.get(), f)
                  : s.value->kind == ExprKind::kCall ? EvalCall(s.value.get(), f, false)
                                                     : Eval(s.value.get(), f);
      if (IsObject(v)) v = DefaultValue(v);
      // A plain variable or an element of a variable's array of variants is
      // stored straight away; objects (default property) and the rest go
      // through Assign.
      const Expr* target = s.target.get();
      if (target->kind == ExprKind::kName) {
        if (VARIANT* storage = VariableStorage(target, f); storage && storage->vt != com::VT_DISPATCH) {
          StoreValue(storage, std::move(v));
          return Flow::kNormal;
        }
      } else if (target->kind == ExprKind::kCall && target->args.size() == 1 && target->args[0] &&
                 target->left->kind == ExprKind::kName) {
        if (VARIANT* storage = VariableStorage(target->left.get(), f);
            storage && storage->vt == (com::VT_ARRAY | com::VT_VARIANT) && storage->parray &&
            storage->parray->cDims == 1 && storage->parray->vt == com::VT_VARIANT) {
          Variant scratch;
          StoreValue(ElementRef(storage->parray, target, f, &scratch), std::move(v));
          return Flow::kNormal;
        }
      }
      Assign(target, std::move(v), f, false);
      return Flow::kNormal;
    }
    case StmtKind::kSet: {
      Variant v = Eval(s.value.get(), f);
      if (!IsObject(v)) RaiseRuntime(kErrObjectRequired);
      Assign(s.target.get(), std::move(v), f, true);
      return Flow::kNormal;
    }
    case StmtKind::kCall:
      EvalCall(s.target.get(), f, true);
      return Flow::kNormal;
    case StmtKind::kIf:
      for (const auto& b : s.branches) {
        if (b.condition) {
          bool taken;
          try {
            taken = EvalCondition(b.condition.get(), f);
          } catch (ScriptError& e) {
            // Resuming after a failed condition means the next statement,
            // which is the first one of this branch.
            if (!ResumeInHeader(e, s, f)) throw;
            taken = true;
          }
          if (!taken) continue;
        }
        return ExecBlock(b.body, f);
      }
      return Flow::kNormal;
    case StmtKind::kSelect:
      return ExecSelect(s, f);
    case StmtKind::kFor:
      return ExecFor(s, f);
    case StmtKind::kForEach:
      return ExecForEach(s, f);
    case StmtKind::kDo:
      return ExecDo(s, f);
    case StmtKind::kExit:
      switch (s.exit) {
        case ExitKind::kDo: return Flow::kExitDo;
        case ExitKind::kFor: return Flow::kExitFor;
        default: return Flow::kExitProcedure;
      }
    case StmtKind::kDim:
      ExecDim(s, f);
      return Flow::kNormal;
    case StmtKind::kReDim:
      ExecReDim(s, f);
      return Flow::kNormal;
    case StmtKind::kErase: {
      VARIANT* storage = Storage(s.target.get(), f);
      if (!storage) RaiseRuntime(kErrIllegalAssignment);
      storage = Deref(storage);
      if (!IsArrayValue(*storage)) RaiseRuntime(kErrTypeMismatch);
      com::SAFEARRAY* a = ArrayOf(*storage);
      if (s.fixedArray && a && a->vt == com::VT_VARIANT) {
        // A fixed-size array keeps its size; its elements become Empty.
        if (a->cLocks) RaiseRuntime(kErrArrayLocked);
        auto* elements = static_cast<VARIANT*>(a->pvData);
        uint64_t n = com::SafeArrayElementCount(a);
        for (uint64_t i = 0; i < n; ++i) ClearStorage(&elements[i]);
        return Flow::kNormal;
      }
      if (a && a->cLocks) RaiseRuntime(kErrArrayLocked);
      ClearStorage(storage);
      storage->vt = com::VT_ARRAY | com::VT_VARIANT;
      storage->parray = nullptr;
      return Flow::kNormal;
    }
    case StmtKind::kConst:
      for (const auto& d : s.decls)
        if (d.target->ref == Ref::kLocal) StoreValue(&f.locals[d.target->slot], Eval(d.bounds[0].get(), f));
      return Flow::kNormal;
    case StmtKind::kOnErrorResumeNext:
      f.resumeNext = true;
      runtime_.err().Clear();
      return Flow::kNormal;
    case StmtKind::kOnErrorGoto0:
      f.resumeNext = false;
      runtime_.err().Clear();
      return Flow::kNormal;
    case StmtKind::kWith: {
      try {
        Variant object = Eval(s.target.get(), f);
        if (!IsObject(object)) RaiseRuntime(kErrObjectRequired);
        StoreValue(&f.locals[s.slot], std::move(object));
      } catch (ScriptError& e) {
        if (!ResumeInHeader(e, s, f)) throw;  // the body runs without an object
      }
      struct Clear {
        Slot* slot;
        ~Clear() { slot->Clear(); }
      } clear{&f.locals[s.slot]};
      return ExecBlock(s.body, f);
    }
    case StmtKind::kNop:
      return Flow::kNormal;
  }
  return Flow::kNormal;
}

Flow Interpreter::ExecFor(const Stmt& s, Frame& f) {
  Variant start, limit, step;
  try {
    start = EvalPlain(s.value.get(), f);
    limit = EvalPlain(s.limit.get(), f);
    step = s.step ? EvalPlain(s.step.get(), f) : Variant::I2(1);
    // The counter takes numeric values only.
    for (Variant* v : {&start, &limit, &step}) {
      if (v->vt == com::VT_EMPTY) *v = Variant::I2(0);
      else if (v->vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
      else if (v->vt == com::VT_BSTR || v->vt == com::VT_BOOL) *v = Variant::R8(ToDouble(*v));
    }
  } catch (ScriptError& e) {
    if (!ResumeInHeader(e, s, f)) throw;
    // The body runs once; its Next finds the loop never began.
    Flow flow = ExecBlock(s.body, f);
    if (flow == Flow::kExitFor) return Flow::kNormal;
    if (flow != Flow::kNormal) return flow;
    RaiseRuntime(kErrForNotInit);
  }
  bool down = CompareTrue(Op::kLt, step, Variant::I2(0));
  VARIANT* var = Deref(Storage(s.target.get(), f));
  StoreValue(var, std::move(start));
  bool pendingStep = false;  // the body left a counter that the general path must step
  bool intBounds = (limit.vt == com::VT_I2 || limit.vt == com::VT_I4) && (step.vt == com::VT_I2 || step.vt == com::VT_I4);
  if (intBounds) {
    auto counter = [&] {
      VARIANT* v = VariableStorage(s.target.get(), f);
      return v ? v : Deref(Storage(s.target.get(), f));
    };
    // Whole-number counters (the usual loop) count in place; a counter the
    // body turned into anything else continues on the general path below.
    int64_t l = limit.vt == com::VT_I2 ? limit.iVal : limit.lVal;
    int64_t st = step.vt == com::VT_I2 ? step.iVal : step.lVal;
    bool wide = step.vt == com::VT_I4;
    for (;;) {
      var = counter();
      if (var->vt != com::VT_I2 && var->vt != com::VT_I4) break;
      int64_t c = var->vt == com::VT_I2 ? var->iVal : var->lVal;
      if (down ? c < l : c > l) return Flow::kNormal;
      Flow flow = ExecBlock(s.body, f);
      if (flow == Flow::kExitFor) return Flow::kNormal;
      if (flow != Flow::kNormal) return flow;
      CheckInterrupt();
      var = counter();
      if (var->vt != com::VT_I2 && var->vt != com::VT_I4) {
        pendingStep = true;
        break;
      }
      int64_t next = (var->vt == com::VT_I2 ? var->iVal : var->lVal) + st;
      SetWholeResult(var, next, var->vt == com::VT_I2 && !wide);
    }
  }
  auto stepCounter = [&] {
    VARIANT* counter = Deref(Storage(s.target.get(), f));
    const VARIANT* cur = PeekSlot(counter);
    Variant next;
    if (!FastIntegerOp(Op::kAdd, *cur, step, &next))
      next = BinaryOp(Op::kAdd, IsObject(*cur) ? static_cast<const VARIANT&>(DefaultValue(*cur)) : *cur, step);
    StoreValue(counter, std::move(next));
  };
  if (pendingStep) stepCounter();
  for (;;) {
    var = Deref(Storage(s.target.get(), f));
    const VARIANT* cur = PeekSlot(var);
    // Integer counters compare without building a result.
    if ((cur->vt == com::VT_I2 || cur->vt == com::VT_I4) && (limit.vt == com::VT_I2 || limit.vt == com::VT_I4)) {
      int64_t c = cur->vt == com::VT_I2 ? cur->iVal : cur->lVal;
      int64_t l = limit.vt == com::VT_I2 ? limit.iVal : limit.lVal;
      if (down ? c < l : c > l) break;
    } else if (CompareTrue(down ? Op::kLt : Op::kGt, *cur, limit)) {
      break;
    }
    Flow flow = ExecBlock(s.body, f);
    if (flow == Flow::kExitFor) break;
    if (flow != Flow::kNormal) return flow;
    CheckInterrupt();
    stepCounter();
  }
  return Flow::kNormal;
}

Flow Interpreter::ExecForEach(const Stmt& s, Frame& f) {
  Variant collection;
  com::ComPtr<com::IEnumVARIANT> e;
  try {
    collection = Eval(s.value.get(), f);
    if (!IsArrayValue(collection)) {
      com::IDispatch* d = ObjectOf(collection);
      if (!IsObject(collection)) RaiseRuntime(kErrNotCollection);
      if (!d) RaiseRuntime(kErrObjectNotSet);
      if (ClassInstance::From(d)) RaiseRuntime(kErrNotCollection);
      Variant enumValue;
      com::DISPPARAMS params{nullptr, nullptr, 0, 0};
      com::EXCEPINFO info{};
      com::HRESULT hr = d->Invoke(com::DISPID_NEWENUM, com::IID_NULL, com::LOCALE_USER_DEFAULT,
                                  com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &params, &enumValue, &info, nullptr);
      if (com::FAILED(hr)) {
        com::ClearExcepInfo(&info);
        RaiseRuntime(kErrNotCollection);
      }
      com::IUnknown* unk =
          enumValue.vt == com::VT_UNKNOWN || enumValue.vt == com::VT_DISPATCH ? enumValue.punkVal : nullptr;
      if (!unk || com::FAILED(unk->QueryInterface(com::IID_IEnumVARIANT, e.outVoid()))) RaiseRuntime(kErrNotCollection);
    }
  } catch (ScriptError& error) {
    // No collection: resumed, the body runs once.
    if (!ResumeInHeader(error, s, f)) throw;
    Flow flow = ExecBlock(s.body, f);
    return flow == Flow::kExitFor ? Flow::kNormal : flow;
  }
  auto assignItem = [&](Variant&& item) {
    VARIANT* var = Deref(Storage(s.target.get(), f));
    StoreValue(var, std::move(item));
  };
  if (IsArrayValue(collection)) {
    com::SAFEARRAY* a = ArrayOf(collection);
    if (!a) return Flow::kNormal;
    uint64_t n = com::SafeArrayElementCount(a);
    com::VARTYPE vt = com::VT_VARIANT;
    com::SafeArrayGetVartype(a, &vt);
    for (uint64_t i = 0; i < n; ++i) {
      Variant item;
      char* base = static_cast<char*>(a->pvData) + i * a->cbElements;
      if (vt == com::VT_VARIANT) {
        item = LoadSlot(reinterpret_cast<VARIANT*>(base));
      } else {
        item = ElementValue(vt, base, a->cbElements);
      }
      assignItem(std::move(item));
      Flow flow = ExecBlock(s.body, f);
      if (flow == Flow::kExitFor) break;
      if (flow != Flow::kNormal) return flow;
      CheckInterrupt();
    }
    return Flow::kNormal;
  }
  for (;;) {
    Variant item;
    com::ULONG fetched = 0;
    com::HRESULT hr = e->Next(1, &item, &fetched);
    if (com::FAILED(hr)) RaiseFromHresult(hr);
    if (hr != com::S_OK || fetched != 1) break;
    NormalizeResult(&item);
    assignItem(std::move(item));
    Flow flow = ExecBlock(s.body, f);
    if (flow == Flow::kExitFor) break;
    if (flow != Flow::kNormal) return flow;
    CheckInterrupt();
  }
  return Flow::kNormal;
}

Flow Interpreter::ExecDo(const Stmt& s, Frame& f) {
  auto stop = [&]() {
    bool c = EvalCondition(s.value.get(), f);
    return s.until ? c : !c;
  };
  for (;;) {
    if (s.value && !s.conditionAtEnd) {
      bool done;
      try {
        done = stop();
      } catch (ScriptError& e) {
        if (!ResumeInHeader(e, s, f)) throw;
        done = false;  // resumed into the body
      }
      if (done) break;
    }
    Flow flow = ExecBlock(s.body, f);
    if (flow == Flow::kExitDo && !s.whileWend) break;
    if (flow != Flow::kNormal) return flow;
    CheckInterrupt();
    if (s.value && s.conditionAtEnd && stop()) break;
  }
  return Flow::kNormal;
}

Flow Interpreter::ExecSelect(const Stmt& s, Frame& f) {
  Variant value;
  try {
    value = EvalPlain(s.value.get(), f);
  } catch (ScriptError& e) {
    // Resumed after the header: the first clause's statements come next.
    if (!ResumeInHeader(e, s, f)) throw;
    return s.cases.empty() ? Flow::kNormal : ExecBlock(s.cases[0].body, f);
  }
  bool valueConstant = IsConstantExpr(s.value.get());
  // Each test compares as the operator would: constants convert the other side.
  auto test = [&](Op op, const Expr* e, const Variant& b) {
    const VARIANT* l = &value;
    const VARIANT* r = &b;
    Variant lt, rt;
    CoerceConstantOperand(valueConstant, IsConstantExpr(e), l, r, &lt, &rt);
    return CompareTrue(op, *l, *r);
  };
  for (const auto& clause : s.cases) {
    bool match = clause.tests.empty();
    for (const auto& t : clause.tests) {
      try {
        Variant a = EvalPlain(t.value.get(), f);
        switch (t.kind) {
          case CaseKind::kValue: match = test(Op::kEq, t.value.get(), a); break;
          case CaseKind::kIs: match = test(t.op, t.value.get(), a); break;
          case CaseKind::kRange: {
            Variant b = EvalPlain(t.upper.get(), f);
            match = test(Op::kGe, t.value.get(), a) && test(Op::kLe, t.upper.get(), b);
            break;
          }
        }
      } catch (ScriptError& e) {
        // A failed Case test resumes with that clause's statements.
        if (!ResumeInHeader(e, s, f)) throw;
        match = true;
      }
      if (match) break;
    }
    if (match) return ExecBlock(clause.body, f);
  }
  return Flow::kNormal;
}

namespace {

com::SAFEARRAY* NewArray(const std::vector<int32_t>& uppers) {
  if (uppers.size() > com::kMaxArrayDims) RaiseRuntime(kErrSubscript);
  std::vector<com::SAFEARRAYBOUND> bounds(uppers.size());
  for (size_t i = 0; i < uppers.size(); ++i) {
    if (uppers[i] < -1) RaiseRuntime(kErrSubscript);
    bounds[i].lLbound = 0;
    bounds[i].cElements = static_cast<uint32_t>(uppers[i] + 1);
  }
  com::SAFEARRAY* a = com::SafeArrayCreate(com::VT_VARIANT, static_cast<uint32_t>(bounds.size()), bounds.data());
  if (!a) RaiseRuntime(kErrOutOfMemory);
  return a;
}

}  // namespace

void Interpreter::ExecDim(const Stmt& s, Frame& f) {
  for (const auto& d : s.decls) {
    if (!d.isArray) continue;
    VARIANT* storage = Storage(d.target.get(), f);
    if (!storage) continue;
    storage = Deref(storage);
    // Dim declares: running it again (in a loop) keeps the array it made.
    if (IsArrayValue(*storage)) continue;
    Variant v;
    v.vt = com::VT_ARRAY | com::VT_VARIANT;
    v.parray = nullptr;
    if (!d.bounds.empty()) {
      std::vector<int32_t> uppers;
      for (const auto& b : d.bounds) uppers.push_back(ToInt32(EvalPlain(b.get(), f)));
      v.parray = NewArray(uppers);
    }
    StoreValue(storage, std::move(v));
  }
}

void Interpreter::ExecReDim(const Stmt& s, Frame& f) {
  for (const auto& d : s.decls) {
    VARIANT* storage = Storage(d.target.get(), f);
    if (!storage) RaiseRuntime(kErrIllegalAssignment);
    storage = Deref(storage);
    if (d.fixedArray) RaiseRuntime(kErrArrayLocked);
    std::vector<int32_t> uppers;
    for (const auto& b : d.bounds) uppers.push_back(ToInt32(EvalPlain(b.get(), f)));
    com::SAFEARRAY* old = (storage->vt == (com::VT_ARRAY | com::VT_VARIANT)) ? storage->parray : nullptr;
    if (s.preserve && old) {
      if (com::SafeArrayGetDim(old) != uppers.size()) RaiseRuntime(kErrSubscript);
      // Only the last dimension may change.
      for (size_t i = 0; i + 1 < uppers.size(); ++i) {
        int32_t ub = 0;
        com::SafeArrayGetUBound(old, static_cast<uint32_t>(i + 1), &ub);
        if (ub != uppers[i]) RaiseRuntime(kErrSubscript);
      }
      if (uppers.back() < -1) RaiseRuntime(kErrSubscript);
      com::SAFEARRAYBOUND last{static_cast<uint32_t>(uppers.back() + 1), 0};
      com::HRESULT hr = com::SafeArrayRedim(old, &last);
      if (com::FAILED(hr)) RaiseFromHresult(hr == com::DISP_E_ARRAYISLOCKED ? hr : com::DISP_E_BADINDEX);
      continue;
    }
    if (old && old->cLocks) RaiseRuntime(kErrArrayLocked);
    Variant v;
    v.vt = com::VT_ARRAY | com::VT_VARIANT;
    v.parray = NewArray(uppers);
    StoreValue(storage, std::move(v));
  }
}

// ---- Expressions --------------------------------------------------------------

Frame* Interpreter::OuterFrame(Frame& f, uint32_t depth) {
  Frame* o = &f;
  for (uint32_t i = 0; i < depth; ++i) o = o->outer;
  return o;
}

ClassInstance* Interpreter::Me(Frame& f) {
  if (!f.me) RaiseRuntime(kErrObjectRequired);
  return f.me;
}

VARIANT* Interpreter::Storage(const Expr* e, Frame& f) {
  if (e->kind != ExprKind::kName) return nullptr;
  switch (e->ref) {
    case Ref::kLocal: return &f.locals[e->slot];
    case Ref::kOuter: return &OuterFrame(f, e->depth)->locals[e->slot];
    case Ref::kField: return &Me(f)->fields()[e->slot];
    case Ref::kGlobal: {
      GlobalEntry& g = *static_cast<GlobalEntry*>(e->global);
      if (g.kind == GlobalKind::kVariable) return &g.value;
      if (g.kind == GlobalKind::kUndeclared) RaiseRuntimeNamed(kErrUndefinedVariable, e->name);
      return nullptr;
    }
    default: return nullptr;
  }
}

const VARIANT* Interpreter::Peek(const Expr* e, Frame& f, Variant* tmp) {
  switch (e->kind) {
    case ExprKind::kLiteral: return &e->value;
    case ExprKind::kName:
      switch (e->ref) {
        case Ref::kLocal: return PeekSlot(Deref(&f.locals[e->slot]));
        case Ref::kConstant: return &e->value;
        case Ref::kOuter:
        case Ref::kField:
          return PeekSlot(Deref(Storage(e, f)));
        case Ref::kGlobal: {
          GlobalEntry& g = *static_cast<GlobalEntry*>(e->global);
          if (g.kind == GlobalKind::kVariable) return PeekSlot(Deref(&g.value));
          // A named item's object stays in its entry once loaded: no reference to take.
          if (g.kind == GlobalKind::kNamedItem && runtime_.NamedItem(g)) return &g.value;
          break;
        }
        default: break;
      }
      break;
    case ExprKind::kCall: {
      // An element of a one-dimensional array variable, read in place.
      const Expr* callee = e->left.get();
      if (callee->kind == ExprKind::kName && e->args.size() == 1 && e->args[0]) {
        if (VARIANT* storage = VariableStorage(callee, f)) {
          if (storage->vt == (com::VT_ARRAY | com::VT_VARIANT) && storage->parray && storage->parray->cDims == 1) {
            Variant scratch;
            return ElementRef(storage->parray, e, f, &scratch);
          }
        }
      }
      break;
    }
    default: break;
  }
  // Built straight into tmp: a move would reread it as a whole right after
  // its fields were written, which stalls the processor.
  tmp->Clear();
  switch (e->kind) {
    case ExprKind::kCall: new (tmp) Value(EvalCall(e, f, false)); break;
    case ExprKind::kBinary: new (tmp) Value(EvalBinary(e, f)); break;
    default: new (tmp) Value(Eval(e, f)); break;
  }
  return tmp;
}

Variant Interpreter::EvalPlain(const Expr* e, Frame& f) {
  Variant v = Eval(e, f);
  if (IsObject(v)) return DefaultValue(v);
  return v;
}

Variant Interpreter::Eval(const Expr* e, Frame& f) {
  switch (e->kind) {
    case ExprKind::kLiteral:
      return e->value;
    case ExprKind::kName:
      return EvalName(e, f);
    case ExprKind::kMember: {
      Variant tmp;
      const VARIANT* object = ObjectFor(e, f, &tmp);
      return CallMember(*object, e, nullptr, f, false, ObjectHeld(e, object, &tmp));
    }
    case ExprKind::kCall:
      return EvalCall(e, f, false);
    case ExprKind::kUnary: {
      Variant tmp;
      const VARIANT* v = PeekFast(e->left.get(), f, &tmp);
      if (IsObject(*v)) {
        tmp = DefaultValue(*v);
        v = &tmp;
      }
      return UnaryOp(e->op, *v);
    }
    case ExprKind::kBinary:
      return EvalBinary(e, f);
    case ExprKind::kNew: {
      auto* def = static_cast<ClassDef*>(const_cast<void*>(e->cache.classDef));
      if (!def) {
        def = runtime_.FindClass(e->folded);
        if (!def) {
          // The language's own class, unless the script defined one of that name.
          if (e->folded == u"regexp") return ObjectVariantTaken(CreateRegExpObject());
          RaiseRuntime(kErrClassNotDefined);
        }
        const_cast<Expr*>(e)->cache.classDef = def;
      }
      return NewInstance(def);
    }
    case ExprKind::kMe:
      return ObjectVariant(Me(f));
    case ExprKind::kNothing:
      return NothingVariant();
  }
  return Variant();
}

namespace {

void CoerceConstant(const Expr* e, const VARIANT*& l, const VARIANT*& r, Value* lt, Value* rt) {
  CoerceConstantOperand(IsConstantExpr(e->left.get()), IsConstantExpr(e->right.get()), l, r, lt, rt);
}

}  // namespace

// Comparisons of text with a number or a Boolean, as the language makes them:
//  - text beside a number written as a constant is read as a number (13 when
//    it is none): s = 5;
//  - a number beside text written as a constant is written as text and the
//    two compare as text: n = "5";
//  - with neither written as a constant, VarCmp puts any text above any number;
//  - a Boolean beside text is written as text ("True", "False"): b = "" is
//    False and raises nothing;
//  - a date beside text where either is a constant reads the text as a date.
void CoerceConstantOperand(bool leftConstant, bool rightConstant, const VARIANT*& l, const VARIANT*& r, Value* lt,
                           Value* rt) {
  bool ls = l->vt == com::VT_BSTR, rs = r->vt == com::VT_BSTR;
  if (ls == rs) return;
  const VARIANT*& other = ls ? r : l;
  Value* otherTemp = ls ? rt : lt;
  const VARIANT*& text = ls ? l : r;
  Value* textTemp = ls ? lt : rt;
  bool otherConstant = ls ? rightConstant : leftConstant;
  bool textConstant = ls ? leftConstant : rightConstant;
  auto convert = [](const VARIANT*& from, Value* into, com::VARTYPE vt) {
    Value out;
    com::HRESULT hr = com::VariantChangeTypeEx(&out, from, com::LOCALE_EN_US, com::VARIANT_ALPHABOOL, vt);
    if (com::FAILED(hr)) RaiseRuntime(kErrTypeMismatch);
    *into = std::move(out);
    from = into;
  };
  if (other->vt == com::VT_BOOL) {
    convert(other, otherTemp, com::VT_BSTR);
  } else if (other->vt == com::VT_DATE) {
    if (otherConstant || textConstant) convert(text, textTemp, com::VT_DATE);
  } else if (IsNumericType(other->vt)) {
    if (otherConstant) convert(text, textTemp, com::VT_R8);
    else if (textConstant) convert(other, otherTemp, com::VT_BSTR);
  }
}


Variant Interpreter::EvalBinary(const Expr* e, Frame& f) {
  // One named result for every path, so that it is built in the caller's place.
  Variant result;
  if (e->op == Op::kIs) {
    Variant a = Eval(e->left.get(), f);
    Variant b = Eval(e->right.get(), f);
    if (!IsObject(a) || !IsObject(b)) RaiseRuntime(kErrObjectRequired);
    auto identity = [](const VARIANT& v) -> com::IUnknown* {
      if (!v.punkVal) return nullptr;
      com::IUnknown* u = nullptr;
      if (com::FAILED(v.punkVal->QueryInterface(com::IID_IUnknown, reinterpret_cast<void**>(&u))) || !u)
        return v.punkVal;
      u->Release();
      return u;
    };
    result.vt = com::VT_BOOL;
    result.boolVal = identity(a) == identity(b) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return result;
  }
  Variant lt, rt;
  const VARIANT* l = PeekFast(e->left.get(), f, &lt);
  if (IsObject(*l)) {
    lt = DefaultValue(*l);
    l = &lt;
  } else if (l != &lt && e->right->kind != ExprKind::kLiteral && !ReadsOnly(e->right.get(), f)) {
    // The right side may run code (a call, an object's default value) that
    // changes the left variable: the left side is read first.
    lt = LoadSlot(l);
    l = &lt;
  }
  const VARIANT* r = PeekFast(e->right.get(), f, &rt);
  if (IsObject(*r)) {
    rt = DefaultValue(*r);
    r = &rt;
  }
  if (FastIntegerOp(e->op, *l, *r, &result)) return result;
  if (FastDoubleOp(e->op, *l, *r, &result)) return result;
  if (IsComparison(e->op)) CoerceConstant(e, l, r, &lt, &rt);
  result = BinaryOp(e->op, *l, *r);
  return result;
}

bool Interpreter::EvalCondition(const Expr* e, Frame& f) {
  if (e->kind == ExprKind::kBinary && IsComparison(e->op)) {
    Variant lt, rt;
    // The order of EvalBinary: the left side's value first, then the right.
    const VARIANT* l = PeekFast(e->left.get(), f, &lt);
    if (IsObject(*l)) {
      lt = DefaultValue(*l);
      l = &lt;
    } else if (l != &lt && e->right->kind != ExprKind::kLiteral && !ReadsOnly(e->right.get(), f)) {
      lt = LoadSlot(l);
      l = &lt;
    }
    const VARIANT* r = PeekFast(e->right.get(), f, &rt);
    if ((l->vt == com::VT_I2 || l->vt == com::VT_I4) && (r->vt == com::VT_I2 || r->vt == com::VT_I4)) {
      return CompareNumbers<int32_t>(e->op, l->vt == com::VT_I2 ? l->iVal : l->lVal, r->vt == com::VT_I2 ? r->iVal : r->lVal);
    }
    if (Variant truth; FastDoubleOp(e->op, *l, *r, &truth)) return truth.boolVal != 0;
    if (IsObject(*r)) {
      rt = DefaultValue(*r);
      r = &rt;
    }
    CoerceConstant(e, l, r, &lt, &rt);
    Variant v = BinaryOp(e->op, *l, *r);
    return IsTrue(v);
  }
  Variant tmp;
  const VARIANT* c = Peek(e, f, &tmp);
  if (IsObject(*c)) {
    tmp = DefaultValue(*c);
    c = &tmp;
  }
  return IsTrue(*c);
}

Variant Interpreter::EvalName(const Expr* e, Frame& f) {
  switch (e->ref) {
    case Ref::kLocal: return LoadSlot(Deref(&f.locals[e->slot]));
    case Ref::kConstant: return e->value;
    case Ref::kOuter:
    case Ref::kField:
      return LoadSlot(Deref(Storage(e, f)));
    case Ref::kMethod: {
      ClassInstance* me = Me(f);
      const MethodInfo& m = me->def()->methods[e->slot];
      if (!m.get) RaiseRuntime(kErrNoSuchMember);
      return CallProcedure(m.get, me, nullptr, 0);
    }
    case Ref::kBuiltin:
      return CallBuiltin(e->builtin, nullptr, f);
    case Ref::kGlobal: {
      GlobalEntry& g = *static_cast<GlobalEntry*>(e->global);
      switch (g.kind) {
        case GlobalKind::kVariable:
        case GlobalKind::kConstant:
          return LoadSlot(Deref(&g.value));
        case GlobalKind::kProcedure:
          return CallProcedure(g.procedure, nullptr, nullptr, 0);
        case GlobalKind::kNamedItem: {
          com::IDispatch* d = runtime_.NamedItem(g);
          if (!d) RaiseRuntime(kErrObjectRequired);
          return ObjectVariant(d);
        }
        case GlobalKind::kItemMember: {
          com::IDispatch* d = runtime_.NamedItem(runtime_.Global(g.itemIndex));
          if (!d) RaiseRuntime(kErrObjectRequired);
          return Invoke(d, g.dispid, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, nullptr, 0, false);
        }
        case GlobalKind::kUndeclared:
          RaiseRuntimeNamed(kErrUndefinedVariable, e->name);
      }
      break;
    }
    case Ref::kUnresolved:
      break;
  }
  RaiseRuntimeNamed(kErrUndefinedVariable, e->name);
}

const VARIANT* Interpreter::ObjectFor(const Expr* member, Frame& f, Value* tmp) {
  if (member->left) return PeekFast(member->left.get(), f, tmp);
  if (member->slot == 0xFFFFFFFFu) RaiseRuntime(505);
  return PeekSlot(Deref(&f.locals[member->slot]));
}

// ---- Calls --------------------------------------------------------------------

void Interpreter::BindScriptArgs(const Expr* call, Frame& f, Args* args) {
  uint32_t n = call ? static_cast<uint32_t>(call->args.size()) : 0;
  args->Reset(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Expr* a = call->args[i].get();
    Variant& out = (*args)[i];
    if (!a) {
      out = Variant::Missing();
      continue;
    }
    if (!a->parenthesized) {
      if (a->kind == ExprKind::kName) {
        if (VARIANT* storage = Storage(a, f)) {
          out.vt = kVtRef;
          out.pvarVal = Deref(storage);
          continue;
        }
      } else if (a->kind == ExprKind::kCall && a->left->kind == ExprKind::kName && !a->args.empty()) {
        // An array element goes by reference too; its array stays locked meanwhile.
        if (VARIANT* storage = Storage(a->left.get(), f)) {
          storage = Deref(storage);
          if (storage->vt == (com::VT_ARRAY | com::VT_VARIANT) && storage->parray) {
            Variant scratch;
            VARIANT* element = ElementRef(storage->parray, a, f, &scratch);
            if (element) {
              args->locks.Lock(storage->parray);
              out.vt = kVtRef;
              out.pvarVal = element;
              continue;
            }
          }
        }
      }
    }
    new (&out) Value(Eval(a, f));  // out is empty: built in place, see Peek
  }
}

void Interpreter::EvalForeignArgs(const Expr* call, Frame& f, Args* args) {
  uint32_t n = call ? static_cast<uint32_t>(call->args.size()) : 0;
  args->Reset(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Expr* a = call->args[i].get();
    Variant& out = (*args)[n - 1 - i];
    if (!a) {
      out = Variant::Missing();
      continue;
    }
    if (a->kind == ExprKind::kLiteral && !Value::Owns(a->value.vt)) {
      *static_cast<VARIANT*>(&out) = a->value;  // a number: nothing to own
      continue;
    }
    if (!a->parenthesized && a->kind == ExprKind::kName) {
      VARIANT* storage = VariableStorage(a, f);
      if (!storage && (storage = Storage(a, f))) storage = Deref(storage);
      if (storage) {
        if (storage->vt == kVtBuilder) NormalizeSlot(storage);
        out.vt = kVtRef;
        out.pvarVal = storage;
        continue;
      }
    }
    new (&out) Value(Eval(a, f));  // out is empty: built in place, see Peek
  }
}


// Whether evaluating the argument can run no code of any kind (a procedure,
// a property, a default member), so that a variable given as another
// argument cannot change while the builtin looks at it.
bool Interpreter::ReadsOnly(const Expr* a, Frame& f) {
  if (!a) return true;
  switch (a->kind) {
    case ExprKind::kLiteral:
      return true;
    case ExprKind::kName: {
      if (a->ref == Ref::kConstant) return true;
      if (a->ref != Ref::kLocal && a->ref != Ref::kOuter && a->ref != Ref::kField && a->ref != Ref::kGlobal)
        return false;
      VARIANT* storage = Storage(a, f);
      if (!storage) return false;
      // An object's default value is script code: the builtin (or the
      // operator) would run it while views are out.
      return !IsObject(*Deref(storage));
    }
    case ExprKind::kUnary:
      return ReadsOnly(a->left.get(), f);
    case ExprKind::kBinary:
      return a->op != Op::kIs && ReadsOnly(a->left.get(), f) && ReadsOnly(a->right.get(), f);
    default:
      return false;
  }
}

// Builtins never change their arguments, so a variable is handed over as a
// shallow view of its value instead of a copy (UBound of a big array, Len or
// InStr of a long string cost nothing). Views are only given when no argument
// can run code, so nothing can change the variables during the call; arrays
// stay locked meanwhile.
void Interpreter::EvalBuiltinArgs(const Builtin* b, const Expr* call, Frame& f, Args* args) {
  uint32_t n = call ? static_cast<uint32_t>(call->args.size()) : 0;
  args->Reset(n);
  bool views = n <= 64 && !RunsScript(b);
  for (uint32_t i = 0; i < n && views; ++i) views = ReadsOnly(call->args[i].get(), f);
  for (uint32_t i = 0; i < n; ++i) {
    const Expr* a = call->args[i].get();
    if (!a) {
      (*args)[i] = Variant::Missing();
      continue;
    }
    if (views && a->kind == ExprKind::kName && a->ref != Ref::kConstant) {
      const VARIANT* storage = PeekSlot(Deref(Storage(a, f)));
      *static_cast<VARIANT*>(&(*args)[i]) = *storage;
      args->borrowed |= uint64_t{1} << i;
      if ((storage->vt & com::VT_ARRAY) && storage->parray) args->locks.Lock(storage->parray);
      continue;
    }
    new (&(*args)[i]) Value(Eval(a, f));  // the entry is empty: built in place, see Peek
  }
}

Variant Interpreter::CallBuiltin(const Builtin* b, const Expr* call, Frame& f) {
  Args args;
  EvalBuiltinArgs(b, call, f, &args);
  if (args.count < b->minArgs || args.count > b->maxArgs) RaiseRuntime(kErrWrongArgs);
  CallContext ctx{*this, runtime_, f};
  com::Variant result;
  b->fn(ctx, args.data(), args.count, &result);
  return Value(std::move(result));
}

Variant Interpreter::EvalCall(const Expr* call, Frame& f, bool statement) {
  const Expr* callee = call->left.get();
  if (callee->kind == ExprKind::kName) {
    switch (callee->ref) {
      case Ref::kBuiltin:
        return CallBuiltin(callee->builtin, call, f);
      case Ref::kMethod: {
        ClassInstance* me = Me(f);
        const MethodInfo& m = me->def()->methods[callee->slot];
        if (!m.get) RaiseRuntime(kErrNoSuchMember);
        return CallScript(m.get, me, call, f);
      }
      case Ref::kGlobal: {
        GlobalEntry& g = *static_cast<GlobalEntry*>(callee->global);
        if (g.kind == GlobalKind::kProcedure) return CallScript(g.procedure, nullptr, call, f);
        if (g.kind == GlobalKind::kItemMember) {
          com::IDispatch* d = runtime_.NamedItem(runtime_.Global(g.itemIndex));
          if (!d) RaiseRuntime(kErrObjectRequired);
          Args args;
          EvalForeignArgs(call, f, &args);
          return Invoke(d, g.dispid,
                        statement ? com::DISPATCH_METHOD : com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET,
                        args.data(), args.count, false);
        }
        break;
      }
      default:
        break;
    }
    VARIANT* storage = VariableStorage(callee, f);
    if (!storage && (storage = Storage(callee, f))) storage = Deref(storage);
    if (storage) {
      // "r" and "r()" with an object in r call its default member.
      if (call->args.empty() && !IsObject(*PeekSlot(storage))) return LoadSlot(storage);
      if (IsArrayValue(*storage)) return IndexArray(*storage, call, f);
      const VARIANT* value = PeekSlot(storage);
      // A variable that holds neither an array nor an object called with
      // arguments: usually a misspelt or missing procedure.
      if (!IsObject(*value)) RaiseRuntimeNamed(kErrTypeMismatch, callee->name);
      return CallOnValue(*value, call, f);
    }
    Variant v = Eval(callee, f);
    if (call->args.empty() && !IsObject(v)) return v;
    return CallOnValue(v, call, f);
  }
  if (callee->kind == ExprKind::kMember) {
    Variant tmp;
    const VARIANT* object = ObjectFor(callee, f, &tmp);
    return CallMember(*object, callee, call, f, statement, ObjectHeld(callee, object, &tmp));
  }
  Variant v = Eval(callee, f);
  if (call->args.empty() && !IsObject(v)) return v;
  return CallOnValue(v, call, f);
}

Variant Interpreter::CallOnValue(const VARIANT& value, const Expr* call, Frame& f) {
  if (IsArrayValue(value)) return IndexArray(value, call, f);
  if (IsObject(value)) {
    com::IDispatch* d = ObjectOf(value);
    if (!d) RaiseRuntime(kErrObjectNotSet);
    if (ClassInstance* ci = ClassInstance::From(d); ci && ci->runtime() == &runtime_) {
      ClassDef* def = ci->def();
      if (def->defaultMethod < 0) RaiseRuntime(kErrNoSuchMember);
      const MethodInfo& m = def->methods[def->defaultMethod];
      if (!m.get) RaiseRuntime(kErrNoSuchMember);
      com::ComPtr<ClassInstance> keep(ci);
      return CallScript(m.get, ci, call, f);
    }
    Args args;
    EvalForeignArgs(call, f, &args);
    return Invoke(d, com::DISPID_VALUE, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args.data(), args.count,
                  false);
  }
  if (call && !call->args.empty()) RaiseRuntime(kErrTypeMismatch);
  return Variant(value);
}

// Holds an array in place while indexes into it are evaluated: code they run
// (a default member) cannot resize or erase it, which raises "This array is
// fixed or temporarily locked" instead of freeing the elements under us.
class HeldArray {
 public:
  explicit HeldArray(com::SAFEARRAY* a) : a_(com::SUCCEEDED(com::SafeArrayLock(a)) ? a : nullptr) {}
  ~HeldArray() {
    if (a_) com::SafeArrayUnlock(a_);
  }
  HeldArray(const HeldArray&) = delete;
  HeldArray& operator=(const HeldArray&) = delete;

 private:
  com::SAFEARRAY* a_;
};

VARIANT* Interpreter::ElementRef(com::SAFEARRAY* array, const Expr* call, Frame& f, Variant* scratch) {
  (void)scratch;
  // One-dimensional arrays of variants, the usual case, without library calls.
  if (array->cDims == 1 && array->vt == com::VT_VARIANT && call->args.size() == 1 && call->args[0]) {
    int64_t whole;
    if (WholeIndex(call->args[0].get(), f, &whole)) {
      int64_t index = whole - array->rgsabound[0].lLbound;
      if (index < 0 || index >= array->rgsabound[0].cElements) RaiseRuntime(kErrSubscript);
      return static_cast<VARIANT*>(array->pvData) + index;
    }
    HeldArray held(array);
    Variant tmp;
    const VARIANT* v = PeekFast(call->args[0].get(), f, &tmp);
    if (IsObject(*v)) {
      tmp = DefaultValue(*v);
      v = &tmp;
    }
    int32_t i = v->vt == com::VT_I2 ? v->iVal : v->vt == com::VT_I4 ? v->lVal : ToInt32(*v);
    int64_t index = static_cast<int64_t>(i) - array->rgsabound[0].lLbound;
    if (index < 0 || index >= array->rgsabound[0].cElements) RaiseRuntime(kErrSubscript);
    return static_cast<VARIANT*>(array->pvData) + index;
  }
  uint32_t dims = com::SafeArrayGetDim(array);
  if (call->args.size() != dims) RaiseRuntime(kErrSubscript);
  HeldArray held(array);
  int32_t indices[com::kMaxArrayDims];
  for (uint32_t i = 0; i < dims; ++i) {
    if (!call->args[i]) RaiseRuntime(kErrSubscript);
    Variant tmp;
    const VARIANT* v = Peek(call->args[i].get(), f, &tmp);
    if (IsObject(*v)) {
      tmp = DefaultValue(*v);
      v = &tmp;
    }
    indices[i] = ToInt32(*v);
  }
  void* element = nullptr;
  if (com::FAILED(com::SafeArrayPtrOfIndex(array, indices, &element)) || !element) RaiseRuntime(kErrSubscript);
  com::VARTYPE vt = com::VT_VARIANT;
  com::SafeArrayGetVartype(array, &vt);
  if (vt != com::VT_VARIANT) return nullptr;
  return static_cast<VARIANT*>(element);
}

Variant Interpreter::IndexArray(const VARIANT& value, const Expr* call, Frame& f) {
  com::SAFEARRAY* a = ArrayOf(value);
  if (!a) RaiseRuntime(kErrSubscript);
  com::VARTYPE vt = a->vt;
  if (vt == com::VT_VARIANT) {
    Variant scratch;
    return LoadSlot(ElementRef(a, call, f, &scratch));
  }
  uint32_t dims = com::SafeArrayGetDim(a);
  if (call->args.size() != dims) RaiseRuntime(kErrSubscript);
  HeldArray held(a);
  int32_t indices[com::kMaxArrayDims];
  for (uint32_t i = 0; i < dims; ++i) indices[i] = ToInt32(EvalPlain(call->args[i].get(), f));
  void* element = nullptr;
  if (com::FAILED(com::SafeArrayPtrOfIndex(a, indices, &element)) || !element) RaiseRuntime(kErrSubscript);
  return ElementValue(vt, element, a->cbElements);
}

namespace {

// A member as the script wrote it, for error texts: "obj.Member".
std::u16string MemberName(const Expr* member) {
  const Expr* object = member->left.get();
  if (object && object->kind == ExprKind::kName) return object->name + u"." + member->name;
  if (object && object->kind == ExprKind::kMe) return u"Me." + member->name;
  return member->name;
}

}  // namespace

com::DISPID Interpreter::DispidOfSlow(com::IDispatch* d, const Expr* member) {
  MemberCache& cache = const_cast<Expr*>(member)->cache;
  void* vtable = *reinterpret_cast<void**>(d);
  const com::OLECHAR* names[] = {member->name.c_str()};
  com::DISPID id = 0;
  com::HRESULT hr = d->GetIDsOfNames(com::IID_NULL, names, 1, com::LOCALE_USER_DEFAULT, &id);
  if (com::FAILED(hr)) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
  cache.object = d;
  cache.classDef = vtable;
  cache.dispid = id;
  return id;
}

void Interpreter::InvokeInto(com::IDispatch* d, com::DISPID id, uint16_t flags, VARIANT* args, uint32_t count,
                             VARIANT* result) {
  com::DISPPARAMS params{args, nullptr, count, 0};
  com::EXCEPINFO info{};
  uint32_t argErr = 0;
  com::HRESULT hr = d->Invoke(id, com::IID_NULL, com::LOCALE_USER_DEFAULT, flags, &params, result, &info, &argErr);
  if (com::FAILED(hr)) {
    ClearStorage(result);  // whatever a failing member left there
    RaiseFromInvoke(hr, &info);
  }
  NormalizeResult(static_cast<Variant*>(result));
}

Variant Interpreter::Invoke(com::IDispatch* d, com::DISPID id, uint16_t flags, VARIANT* args, uint32_t count,
                            bool putValue) {
  Variant result;
  if (!putValue) {
    InvokeInto(d, id, flags, args, count, &result);
    return result;
  }
  com::DISPID named = com::DISPID_PROPERTYPUT;
  com::DISPPARAMS params{args, &named, count, 1u};
  com::EXCEPINFO info{};
  uint32_t argErr = 0;
  com::HRESULT hr = d->Invoke(id, com::IID_NULL, com::LOCALE_USER_DEFAULT, flags, &params, nullptr, &info, &argErr);
  if (com::FAILED(hr)) RaiseFromInvoke(hr, &info);
  return result;
}

// Where member stands in one of our classes (a field >= 0, a method as
// ~index), remembered at the expression for the next call on that class.
bool Interpreter::FindMember(ClassDef* def, const Expr* member, int32_t* index) {
  MemberCache& cache = const_cast<Expr*>(member)->cache;
  if (cache.classDef != def) {
    auto it = def->members.find(member->folded);
    if (it == def->members.end()) return false;
    cache.classDef = def;
    cache.member = it->second;
    cache.object = nullptr;
  }
  *index = cache.member;
  return true;
}

// A variable's object may be let go while its member runs (the arguments or
// the member itself can assign the variable), so the call keeps a reference;
// a temporary of the caller's or a named item (the host's until the engine
// closes) needs none.
bool Interpreter::ObjectHeld(const Expr* member, const VARIANT* object, const VARIANT* tmp) {
  if (object == tmp) return true;
  const Expr* left = member->left.get();
  return left && left->kind == ExprKind::kName && left->ref == Ref::kGlobal &&
         static_cast<GlobalEntry*>(left->global)->kind == GlobalKind::kNamedItem;
}

Variant Interpreter::CallMember(const VARIANT& object, const Expr* member, const Expr* call, Frame& f,
                                bool statement, bool held) {
  if (!IsObject(object)) RaiseRuntime(kErrObjectRequired);
  com::IDispatch* d = ObjectOf(object);
  if (!d) RaiseRuntime(object.vt == com::VT_DISPATCH ? kErrObjectRequired : kErrNoSuchMember);
  if (ClassInstance* ci = ClassInstance::From(d); ci && ci->runtime() == &runtime_) {
    ClassDef* def = ci->def();
    int32_t index;
    if (!FindMember(def, member, &index)) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
    bool inside = f.me && f.me->def() == def;
    com::ComPtr<ClassInstance> keep(ci);
    if (index >= 0) {
      if (!def->fields[index].isPublic && !inside) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
      VARIANT* field = Deref(&ci->fields()[index]);
      if (!call || call->args.empty()) return LoadSlot(field);
      if (IsArrayValue(*field)) return IndexArray(*field, call, f);
      return CallOnValue(*PeekSlot(field), call, f);
    }
    const MethodInfo& m = def->methods[~index];
    if (!m.isPublic && !inside) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
    if (!m.get) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
    return CallScript(m.get, ci, call, f);
  }
  com::ComPtr<com::IDispatch> keep(held ? nullptr : d);
  com::DISPID id = DispidOf(d, member);
  Args args;
  EvalForeignArgs(call, f, &args);
  return Invoke(d, id, statement ? com::DISPATCH_METHOD : com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET,
                args.data(), args.count, false);
}

// ---- Objects ----------------------------------------------------------------------

Variant Interpreter::NewInstance(ClassDef* def) {
  ClassInstance* ci = ClassInstance::Create(runtime_.shared_from_this(), def);
  Variant v;
  v.vt = com::VT_DISPATCH;
  v.pdispVal = ci;  // takes the creation reference
  if (def->initialize) CallProcedure(def->initialize, ci, nullptr, 0);
  return v;
}

Variant Interpreter::DefaultValue(const VARIANT& object) {
  com::IDispatch* d = ObjectOf(object);
  if (!d) RaiseRuntime(object.vt == com::VT_DISPATCH ? kErrObjectNotSet : kErrNoSuchMember);
  com::ComPtr<com::IDispatch> keep(d);
  if (ClassInstance* ci = ClassInstance::From(d); ci && ci->runtime() == &runtime_) {
    ClassDef* def = ci->def();
    if (def->defaultMethod < 0 || !def->methods[def->defaultMethod].get) RaiseRuntime(kErrNoSuchMember);
    return CallProcedure(def->methods[def->defaultMethod].get, ci, nullptr, 0);
  }
  return Invoke(d, com::DISPID_VALUE, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, nullptr, 0, false);
}

Variant Interpreter::InvokeInstance(ClassInstance* ci, com::DISPID id, uint16_t flags, VARIANT* args,
                                    uint32_t count) {
  ClassDef* def = ci->def();
  bool put = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
  if (id == com::DISPID_VALUE) {
    if (def->defaultMethod < 0) RaiseFromHresult(com::DISP_E_MEMBERNOTFOUND);
    id = ClassInstance::kMethodBase + def->defaultMethod;
  }
  if (id >= 1 && static_cast<size_t>(id) <= def->fields.size()) {
    VARIANT* field = Deref(&ci->fields()[id - 1]);
    if (put) {
      if (count < 1) RaiseRuntime(kErrWrongArgs);
      Variant value;
      com::VariantCopyInd(&value, &args[count - 1]);
      if (count == 1) {
        StoreValue(field, std::move(value));
        return Variant();
      }
      if (!IsArrayValue(*field)) RaiseRuntime(kErrTypeMismatch);
      int32_t indices[com::kMaxArrayDims];
      if (count - 1 != com::SafeArrayGetDim(ArrayOf(*field))) RaiseRuntime(kErrSubscript);
      for (uint32_t i = 0; i + 1 < count; ++i) indices[i] = ToInt32(*FollowVariantRef(&args[i]));
      void* element = nullptr;
      if (com::FAILED(com::SafeArrayPtrOfIndex(ArrayOf(*field), indices, &element))) RaiseRuntime(kErrSubscript);
      StoreValue(static_cast<VARIANT*>(element), std::move(value));
      return Variant();
    }
    if (count == 0) return LoadSlot(field);
    if (!IsArrayValue(*field)) RaiseRuntime(kErrTypeMismatch);
    int32_t indices[com::kMaxArrayDims];
    if (count != com::SafeArrayGetDim(ArrayOf(*field))) RaiseRuntime(kErrSubscript);
    for (uint32_t i = 0; i < count; ++i) indices[i] = ToInt32(*FollowVariantRef(&args[i]));
    void* element = nullptr;
    if (com::FAILED(com::SafeArrayPtrOfIndex(ArrayOf(*field), indices, &element))) RaiseRuntime(kErrSubscript);
    return LoadSlot(static_cast<VARIANT*>(element));
  }
  if (id < ClassInstance::kMethodBase || static_cast<size_t>(id - ClassInstance::kMethodBase) >= def->methods.size())
    RaiseFromHresult(com::DISP_E_MEMBERNOTFOUND);
  const MethodInfo& m = def->methods[id - ClassInstance::kMethodBase];
  const Procedure* p = m.get;
  if (put) {
    p = (flags & com::DISPATCH_PROPERTYPUTREF) && m.set ? m.set : m.let ? m.let : m.set;
  }
  if (!p) RaiseFromHresult(com::DISP_E_MEMBERNOTFOUND);
  return CallProcedure(p, ci, args, count);
}

// ---- Assignment -------------------------------------------------------------------

void Interpreter::AssignStorage(VARIANT* storage, Variant&& value) {
  // A variable that holds an object is replaced like any other: only an
  // explicit default-member use ("x() = v", "x(k) = v") writes the object's
  // default property.
  StoreValue(Deref(storage), std::move(value));
}

void Interpreter::Assign(const Expr* target, Variant&& value, Frame& f, bool isSet) {
  switch (target->kind) {
    case ExprKind::kName: {
      if (VARIANT* storage = Storage(target, f)) {
        AssignStorage(storage, std::move(value));
        return;
      }
      if (target->ref == Ref::kMethod) {
        ClassInstance* me = Me(f);
        const MethodInfo& m = me->def()->methods[target->slot];
        const Procedure* p = isSet && m.set ? m.set : m.let ? m.let : m.set;
        if (!p) RaiseRuntime(kErrIllegalAssignment);
        CallProcedure(p, me, &value, 1);
        return;
      }
      if (target->ref == Ref::kGlobal) {
        GlobalEntry& g = runtime_.Global(target->slot);
        if (g.kind == GlobalKind::kItemMember) {
          com::IDispatch* d = runtime_.NamedItem(runtime_.Global(g.itemIndex));
          if (!d) RaiseRuntime(kErrObjectRequired);
          Invoke(d, g.dispid, isSet ? com::DISPATCH_PROPERTYPUTREF : com::DISPATCH_PROPERTYPUT, &value, 1, true);
          return;
        }
      }
      RaiseRuntime(kErrIllegalAssignment);
    }
    case ExprKind::kMember: {
      Variant tmp;
      Variant object = *ObjectFor(target, f, &tmp);
      PutMember(object, target, nullptr, std::move(value), f, isSet);
      return;
    }
    case ExprKind::kCall: {
      const Expr* callee = target->left.get();
      if (callee->kind == ExprKind::kMember) {
        Variant tmp;
        Variant object = *ObjectFor(callee, f, &tmp);
        PutMember(object, callee, target, std::move(value), f, isSet);
        return;
      }
      if (callee->kind == ExprKind::kName) {
        if (VARIANT* storage = Storage(callee, f)) {
          storage = Deref(storage);
          if (target->args.empty() && !(storage->vt == com::VT_DISPATCH && storage->pdispVal && !isSet)) {
            AssignStorage(storage, std::move(value));
            return;
          }
          if (IsArrayValue(*storage)) {
            com::SAFEARRAY* a = ArrayOf(*storage);
            if (!a) RaiseRuntime(kErrSubscript);
            PutElement(a, target, std::move(value), f, isSet);
            return;
          }
          if (storage->vt == com::VT_DISPATCH) {
            if (!storage->pdispVal) RaiseRuntime(kErrObjectNotSet);
            com::ComPtr<com::IDispatch> keep(storage->pdispVal);
            PutDefault(storage->pdispVal, target, std::move(value), &f, isSet);
            return;
          }
          RaiseRuntime(kErrTypeMismatch);
        }
        if (callee->ref == Ref::kMethod) {
          ClassInstance* me = Me(f);
          const MethodInfo& m = me->def()->methods[callee->slot];
          const Procedure* p = isSet && m.set ? m.set : m.let ? m.let : m.set;
          if (!p) RaiseRuntime(kErrIllegalAssignment);
          Args args;
          BindScriptArgs(target, f, &args);
          std::vector<Variant> all;
          all.reserve(args.count + 1);
          for (uint32_t i = 0; i < args.count; ++i) all.push_back(std::move(args[i]));
          all.push_back(std::move(value));
          CallProcedure(p, me, all.data(), static_cast<uint32_t>(all.size()));
          return;
        }
        if (callee->ref == Ref::kGlobal && runtime_.Global(callee->slot).kind == GlobalKind::kNamedItem) {
          com::IDispatch* d = runtime_.NamedItem(runtime_.Global(callee->slot));
          if (!d) RaiseRuntime(kErrObjectRequired);
          PutDefault(d, target, std::move(value), &f, isSet);
          return;
        }
        if (callee->ref == Ref::kGlobal && runtime_.Global(callee->slot).kind == GlobalKind::kItemMember) {
          GlobalEntry& g = runtime_.Global(callee->slot);
          com::IDispatch* d = runtime_.NamedItem(runtime_.Global(g.itemIndex));
          if (!d) RaiseRuntime(kErrObjectRequired);
          Args args;
          EvalForeignArgs(target, f, &args);
          std::vector<Variant> all;
          all.push_back(std::move(value));
          for (uint32_t i = 0; i < args.count; ++i) all.push_back(std::move(args[i]));
          Invoke(d, g.dispid, isSet ? com::DISPATCH_PROPERTYPUTREF : com::DISPATCH_PROPERTYPUT, all.data(),
                 static_cast<uint32_t>(all.size()), true);
          return;
        }
        RaiseRuntime(kErrIllegalAssignment);
      }
      std::deque<HeldArray> held;
      if (VARIANT* inner = NestedElement(callee, f, &held)) {
        // a(0)(1) = v: into the array or object that the element holds.
        if (IsArrayValue(*inner)) {
          com::SAFEARRAY* a = ArrayOf(*inner);
          if (!a) RaiseRuntime(kErrSubscript);
          PutElement(a, target, std::move(value), f, isSet);
          return;
        }
        if (!IsObject(*inner)) RaiseRuntime(kErrTypeMismatch);
        Variant object = LoadSlot(inner);
        held.clear();
        if (!ObjectOf(object)) RaiseRuntime(kErrObjectNotSet);
        PutDefault(ObjectOf(object), target, std::move(value), &f, isSet);
        return;
      }
      Variant object = Eval(callee, f);
      if (ObjectOf(object)) {
        PutDefault(ObjectOf(object), target, std::move(value), &f, isSet);
        return;
      }
      RaiseRuntime(kErrIllegalAssignment);
    }
    default:
      RaiseRuntime(kErrIllegalAssignment);
  }
}

VARIANT* Interpreter::NestedElement(const Expr* e, Frame& f, std::deque<HeldArray>* held) {
  if (e->kind != ExprKind::kCall || e->args.empty()) return nullptr;
  const Expr* callee = e->left.get();
  VARIANT* container = nullptr;
  if (callee->kind == ExprKind::kName) {
    container = Storage(callee, f);
    if (container) container = Deref(container);
  } else {
    container = NestedElement(callee, f, held);
  }
  if (!container || !IsArrayValue(*container)) return nullptr;
  com::SAFEARRAY* a = ArrayOf(*container);
  if (!a) RaiseRuntime(kErrSubscript);
  Variant scratch;
  VARIANT* element = ElementRef(a, e, f, &scratch);
  if (!element) return nullptr;
  held->emplace_back(a);
  return element;
}

void Interpreter::PutElement(com::SAFEARRAY* a, const Expr* call, Variant&& value, Frame& f, bool isSet) {
  (void)isSet;
  Variant scratch;
  VARIANT* element = ElementRef(a, call, f, &scratch);
  if (element) {
    StoreValue(element, std::move(value));
    return;
  }
  // A typed array (from an object): convert to its element type.
  com::VARTYPE vt = com::VT_EMPTY;
  com::SafeArrayGetVartype(a, &vt);
  int32_t indices[com::kMaxArrayDims];
  {
    HeldArray held(a);
    for (size_t i = 0; i < call->args.size(); ++i) indices[i] = ToInt32(EvalPlain(call->args[i].get(), f));
  }
  Variant converted;
  com::HRESULT hr = com::VariantChangeType(&converted, &value, 0, vt);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  const void* data = vt == com::VT_BSTR ? static_cast<const void*>(converted.bstrVal)
                     : (vt == com::VT_DISPATCH || vt == com::VT_UNKNOWN) ? static_cast<const void*>(converted.punkVal)
                                                                         : static_cast<const void*>(&converted.llVal);
  hr = com::SafeArrayPutElement(a, indices, data);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
}

void Interpreter::PutDefault(com::IDispatch* d, const Expr* call, Variant&& value, Frame* f, bool isSet) {
  if (ClassInstance* ci = ClassInstance::From(d); ci && ci->runtime() == &runtime_) {
    ClassDef* def = ci->def();
    if (def->defaultMethod < 0) RaiseRuntime(kErrNoSuchMember);
    const MethodInfo& m = def->methods[def->defaultMethod];
    const Procedure* p = isSet && m.set ? m.set : m.let ? m.let : m.set;
    if (!p) RaiseRuntime(kErrNoSuchMember);
    com::ComPtr<ClassInstance> keep(ci);
    std::vector<Variant> all;
    if (call) {
      Args args;
      BindScriptArgs(call, *f, &args);
      for (uint32_t i = 0; i < args.count; ++i) all.push_back(std::move(args[i]));
    }
    all.push_back(std::move(value));
    CallProcedure(p, ci, all.data(), static_cast<uint32_t>(all.size()));
    return;
  }
  std::vector<Variant> all;
  all.push_back(std::move(value));
  if (call) {
    Args args;
    EvalForeignArgs(call, *f, &args);
    for (uint32_t i = 0; i < args.count; ++i) all.push_back(std::move(args[i]));
  }
  Invoke(d, com::DISPID_VALUE, isSet ? com::DISPATCH_PROPERTYPUTREF : com::DISPATCH_PROPERTYPUT, all.data(),
         static_cast<uint32_t>(all.size()), true);
}

void Interpreter::PutMember(const VARIANT& object, const Expr* member, const Expr* call, Variant&& value, Frame& f,
                            bool isSet) {
  if (!IsObject(object)) RaiseRuntime(kErrObjectRequired);
  com::IDispatch* d = ObjectOf(object);
  if (!d) RaiseRuntime(object.vt == com::VT_DISPATCH ? kErrObjectRequired : kErrNoSuchMember);
  com::ComPtr<com::IDispatch> keep(d);
  if (ClassInstance* ci = ClassInstance::From(d); ci && ci->runtime() == &runtime_) {
    ClassDef* def = ci->def();
    auto it = def->members.find(member->folded);
    if (it == def->members.end()) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
    bool inside = f.me && f.me->def() == def;
    if (it->second >= 0) {
      if (!def->fields[it->second].isPublic && !inside) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
      VARIANT* field = Deref(&ci->fields()[it->second]);
      if (!call || call->args.empty()) {
        AssignStorage(field, std::move(value));
        return;
      }
      if (!IsArrayValue(*field) || !ArrayOf(*field)) RaiseRuntime(kErrTypeMismatch);
      PutElement(ArrayOf(*field), call, std::move(value), f, isSet);
      return;
    }
    const MethodInfo& m = def->methods[~it->second];
    if (!m.isPublic && !inside) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
    const Procedure* p = isSet && m.set ? m.set : m.let ? m.let : m.set;
    if (!p) RaiseRuntimeNamed(kErrNoSuchMember, MemberName(member));
    std::vector<Variant> all;
    if (call) {
      Args args;
      BindScriptArgs(call, f, &args);
      for (uint32_t i = 0; i < args.count; ++i) all.push_back(std::move(args[i]));
    }
    all.push_back(std::move(value));
    CallProcedure(p, ci, all.data(), static_cast<uint32_t>(all.size()));
    return;
  }
  com::DISPID id = DispidOf(d, member);
  std::vector<Variant> all;
  all.push_back(std::move(value));
  if (call) {
    Args args;
    EvalForeignArgs(call, f, &args);
    for (uint32_t i = 0; i < args.count; ++i) all.push_back(std::move(args[i]));
  }
  uint16_t flags = isSet ? com::DISPATCH_PROPERTYPUTREF : com::DISPATCH_PROPERTYPUT;
  if (isSet) {
    // Many objects only know PROPERTYPUT for object values.
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{all.data(), &named, static_cast<uint32_t>(all.size()), 1};
    com::EXCEPINFO info{};
    com::HRESULT hr = d->Invoke(id, com::IID_NULL, com::LOCALE_USER_DEFAULT, flags, &params, nullptr, &info, nullptr);
    if (com::SUCCEEDED(hr)) return;
    if (hr != com::DISP_E_MEMBERNOTFOUND && hr != com::E_NOTIMPL) RaiseFromInvoke(hr, &info);
    com::ClearExcepInfo(&info);
    flags = com::DISPATCH_PROPERTYPUT;
  }
  Invoke(d, id, flags, all.data(), static_cast<uint32_t>(all.size()), true);
}

}  // namespace vbs
