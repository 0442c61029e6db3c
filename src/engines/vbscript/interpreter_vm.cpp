// The register machine that runs a procedure's flat code (vm_code.h). The
// common shapes run here without building values; everything else goes back
// to the tree walker (interpreter.cpp), which keeps the language's rules in
// one place.
#include <cstdint>
#include <memory>

#include "com/safearray.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/class_object.h"
#include "engines/vbscript/err_object.h"

#include "engines/vbscript/interpreter.h"
#include "engines/vbscript/interpreter_args.h"
#include "engines/vbscript/vbs_error.h"
#include "engines/vbscript/vm_code.h"
#include "engines/vbscript/vm_compiler.h"

namespace vbs {

using com::VARIANT;

namespace {

// A temporary holding an instance pinned for a member call (ClassInstance::Pin).
constexpr com::VARTYPE kVtPinned = 0x0FFD;

[[gnu::always_inline]] inline bool IsWhole(com::VARTYPE vt) { return vt == com::VT_I2 || vt == com::VT_I4; }
[[gnu::always_inline]] inline int32_t WholeOf(const VARIANT& v) { return v.vt == com::VT_I2 ? v.iVal : v.lVal; }

// The element of a one-dimensional array of variants at a whole-number
// index, or nullptr when the array or index is of another kind.
[[gnu::always_inline]] inline VARIANT* PlainElement(const VARIANT* array, const VARIANT* index, int32_t offset) {
  if (array->vt != (com::VT_ARRAY | com::VT_VARIANT) || !array->parray || !IsWhole(index->vt)) return nullptr;
  com::SAFEARRAY* a = array->parray;
  if (a->cDims != 1 || a->vt != com::VT_VARIANT) return nullptr;
  int64_t whole = static_cast<int64_t>(WholeOf(*index)) + offset;
  if (whole < INT32_MIN || whole > INT32_MAX) return nullptr;  // the general path's overflow
  int64_t at = whole - a->rgsabound[0].lLbound;
  if (at < 0 || at >= a->rgsabound[0].cElements) RaiseRuntime(kErrSubscript);
  return static_cast<VARIANT*>(a->pvData) + at;
}

// Moves a plain value out of a temporary: its own contents, or the bits of
// the element it refers to when that element owns nothing. False for what
// needs the general way (objects, elements holding text or objects).
[[gnu::always_inline]] inline bool TakePlainTemp(VARIANT* temp, VARIANT* out) {
  if (temp->vt == kVtRef) {
    if (Value::Owns(temp->pvarVal->vt) || temp->pvarVal->vt == kVtRef) return false;
    CopyBits(out, *temp->pvarVal);
  } else {
    if (IsObject(*temp)) return false;
    CopyBits(out, *temp);
  }
  temp->vt = com::VT_EMPTY;
  return true;
}

}  // namespace

Interpreter::AliasScope::AliasScope(Interpreter& interpreter, const VmCode& code, Slot* slots)
    // The code belongs to one runtime, whose thread alone runs it: a global
    // that is not a variable has its operands rewritten in place.
    : interpreter_(interpreter), code_(const_cast<VmCode&>(code)), slots_(slots), next_(interpreter.aliasScopes_) {
  for (uint32_t k = 0; k < code.aliasCount; ++k) {
    const VmGlobal& g = code.globals[k];
    if (g.entry->kind == GlobalKind::kVariable) {
      VARIANT* slot = &slots[code.firstAlias + k];
      slot->vt = kVtRef;
      slot->pvarVal = &g.entry->value;
    } else {
      UnaliasGlobal(code_, k);
    }
  }
  interpreter.aliasScopes_ = this;
}

Interpreter::AliasScope::~AliasScope() {
  for (uint32_t k = 0; k < code_.aliasCount; ++k) slots_[code_.firstAlias + k].vt = com::VT_EMPTY;
  interpreter_.aliasScopes_ = next_;
}

void Interpreter::AliasScope::Unbind(const GlobalEntry* entry) {
  for (uint32_t k = 0; k < code_.aliasCount; ++k) {
    if (code_.globals[k].entry != entry) continue;
    UnaliasGlobal(code_, k);
    slots_[code_.firstAlias + k].vt = com::VT_EMPTY;
  }
}

void Interpreter::RunCodeWithAliases(const VmCode& code, Frame& f) {
  AliasScope aliases(*this, code, f.locals);
  RunCode(code, f);
}

void Interpreter::UnbindGlobal(const GlobalEntry* entry) {
  for (AliasScope* scope = aliasScopes_; scope; scope = scope->next()) scope->Unbind(entry);
}

const VARIANT* Interpreter::VmReadSlow(uint32_t operand, const VmCode& code, Frame& f, Value* tmp) {
  uint32_t index = operand & kOperandIndex;
  const VARIANT* v;
  switch (operand & ~kOperandIndex) {
    case kOperandGlobal: {
      const VmGlobal& g = code.globals[index];
      if (g.entry->kind == GlobalKind::kVariable) {
        v = Deref(&g.entry->value);
        break;
      }
      if (g.entry->kind == GlobalKind::kNamedItem && runtime_.NamedItem(*g.entry)) return &g.entry->value;
      *tmp = EvalName(g.name, f);
      return tmp;
    }
    case kOperandField:
      v = Deref(&Me(f)->fields()[index]);
      break;
    case kOperandConst:
      return code.constants[index];
    default:
      v = Deref(&f.locals[index]);
      break;
  }
  return PeekSlot(v);
}

VARIANT* Interpreter::VmStorage(uint32_t operand, const VmCode& code, Frame& f) {
  uint32_t index = operand & kOperandIndex;
  switch (operand & ~kOperandIndex) {
    case kOperandSlot: return Deref(&f.locals[index]);
    case kOperandField: return f.me ? Deref(&f.me->fields()[index]) : nullptr;
    case kOperandGlobal: {
      GlobalEntry* g = code.globals[index].entry;
      return g->kind == GlobalKind::kVariable ? Deref(&g->value) : nullptr;
    }
    default: return nullptr;
  }
}

// The storage of a variable operand, or nullptr for the slow path.
[[gnu::always_inline]] inline VARIANT* Interpreter::VmStorageFast(uint32_t operand, const VmCode& code, Frame& f) {
  const uint32_t kind = operand & ~kOperandIndex;
  if (kind == kOperandSlot) [[likely]]
    return Deref(&f.locals[operand]);
  if (kind == kOperandGlobal) {
    GlobalEntry* g = code.globals[operand & kOperandIndex].entry;
    return g->kind == GlobalKind::kVariable ? Deref(&g->value) : nullptr;
  }
  if (!f.me) return nullptr;
  return Deref(&f.me->fields()[operand & kOperandIndex]);
}

// The value of an operand to store somewhere: a temporary's is taken over,
// anything else copied; objects give their default value.
Value Interpreter::VmTake(uint32_t operand, bool temp, const VmCode& code, Frame& f) {
  Value v;
  if (temp) {
    VARIANT* slot = &f.locals[operand & kOperandIndex];
    if (slot->vt == kVtRef) {
      v = LoadSlot(slot->pvarVal);
    } else {
      *static_cast<VARIANT*>(&v) = *slot;
      slot->vt = com::VT_EMPTY;
    }
  } else if ((operand & ~kOperandIndex) == kOperandConst) {
    v = LoadSlot(code.constants[operand & kOperandIndex]);
  } else {
    Value tmp;
    const VARIANT* read = VmReadSlow(operand, code, f, &tmp);
    v = read == &tmp ? std::move(tmp) : LoadSlot(read);
  }
  if (IsObject(v)) v = DefaultValue(v);
  return v;
}

// The value of an operand read where it lies, or nullptr when reading it
// could run script code: a global that is no variable, or an object (whose
// default value is code). While no code runs, the other operand may be read
// in place too.
const VARIANT* Interpreter::VmPeekPlain(uint32_t operand, const VmCode& code, Frame& f) {
  VARIANT* v;
  uint32_t index = operand & kOperandIndex;
  switch (operand & ~kOperandIndex) {
    case kOperandConst:
      return code.constants[index];
    case kOperandSlot:
      v = &f.locals[index];
      break;
    case kOperandField:
      if (!f.me) return nullptr;
      v = &f.me->fields()[index];
      break;
    default: {
      GlobalEntry* g = code.globals[index].entry;
      if (g->kind != GlobalKind::kVariable) return nullptr;
      v = &g->value;
      break;
    }
  }
  const VARIANT* plain = PeekSlot(Deref(v));
  return IsObject(*plain) ? nullptr : plain;
}

Value Interpreter::VmBinarySlow(const VmInstr& i, const VmCode& code, Frame& f) {
  Value lt, rt;
  const VARIANT* l = VmReadSlow(i.a, code, f, &lt);
  if (IsObject(*l)) {
    lt = DefaultValue(*l);
    l = &lt;
  } else if (l != &lt && !VmPeekPlain(i.b, code, f)) {
    lt = LoadSlot(l);  // reading the right side may run code that changes the left
    l = &lt;
  }
  const VARIANT* r = VmReadSlow(i.b, code, f, &rt);
  if (IsObject(*r)) {
    rt = DefaultValue(*r);
    r = &rt;
  }
  if (IsComparison(i.binop))
    CoerceConstantOperand(i.flags & kLeftConst, i.flags & kRightConst, l, r, &lt, &rt);
  Value result = BinaryOp(i.binop, *l, *r);
  // Temporaries hand their contents over: an object in one must not outlive its use.
  if (i.flags & kLeftTemp) ClearStorage(&f.locals[i.a & kOperandIndex]);
  if (i.flags & kRightTemp) ClearStorage(&f.locals[i.b & kOperandIndex]);
  return result;
}

// Stores an operator's result in the variable of a kToVariable instruction
// when the fast path could not.
void Interpreter::VmStoreResult(const VmInstr& i, Value&& value, const VmCode& code, Frame& f) {
  VARIANT* storage = VmStorage(i.c, code, f);
  if (storage && storage->vt != com::VT_DISPATCH) {
    StoreValue(storage, std::move(value));
    return;
  }
  Assign(static_cast<const Expr*>(i.node), std::move(value), f, false);
  CheckInterrupt();
}

void Interpreter::VmUnarySlow(const VmInstr& i, const VmCode& code, Frame& f) {
  Value tmp;
  const VARIANT* v = VmReadSlow(i.a, code, f, &tmp);
  if (IsObject(*v)) {
    tmp = DefaultValue(*v);
    v = &tmp;
  }
  Value result = UnaryOp(i.binop, *v);
  if (i.flags & kLeftTemp) ClearStorage(&f.locals[i.a & kOperandIndex]);
  StoreValue(&f.locals[i.c], std::move(result));
}

bool Interpreter::VmCompareSlow(const VmInstr& i, const VmCode& code, Frame& f) {
  return IsTrue(VmBinarySlow(i, code, f));  // Null is not true
}

// Whether the counter is still within the limit, in the loop's direction.
bool Interpreter::VmWithinLimit(const VARIANT& counter, const Slot* hidden) {
  const VARIANT& limit = hidden[0];
  bool down = hidden[2].boolVal != 0;
  if (IsWhole(counter.vt) && IsWhole(limit.vt)) {
    int32_t c = WholeOf(counter), l = WholeOf(limit);
    return down ? c >= l : c <= l;
  }
  Value tmp;
  const VARIANT* cur = &counter;
  if (IsObject(counter)) {
    tmp = DefaultValue(counter);
    cur = &tmp;
  }
  return !CompareTrue(down ? Op::kLt : Op::kGt, *cur, limit);
}

// For counter = start To limit Step step: limit and step were copied to
// hidden[0] and hidden[1]; the direction goes to hidden[2]. False when the
// loop does not run at all.
bool Interpreter::VmForStart(const VmInstr& i, const VmCode& code, Frame& f) {
  bool temp = (i.b & ~kOperandIndex) == kOperandSlot && i.b >= code.firstTemp;
  Value start = VmTake(i.b, temp, code, f);
  Slot* hidden = &f.locals[i.d];
  Value* values[3] = {&start, static_cast<Value*>(static_cast<VARIANT*>(&hidden[0])),
                      static_cast<Value*>(static_cast<VARIANT*>(&hidden[1]))};
  for (Value* v : values) {
    if (IsObject(*v)) *v = DefaultValue(*v);
    if (v->vt == com::VT_EMPTY) *v = Value::I2(0);
    else if (v->vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
    else if (v->vt == com::VT_BSTR || v->vt == com::VT_BOOL) *v = Value::R8(ToDouble(*v));
  }
  bool down = CompareTrue(Op::kLt, hidden[1], Value::I2(0));
  hidden[2].Clear();
  hidden[2].vt = com::VT_BOOL;
  hidden[2].boolVal = down ? com::VARIANT_TRUE : com::VARIANT_FALSE;
  VARIANT* counter = VmStorage(i.a, code, f);
  if (!counter) {
    counter = Storage(static_cast<const Stmt*>(i.node)->target.get(), f);
    if (!counter) RaiseRuntime(kErrIllegalAssignment);
    counter = Deref(counter);
  }
  StoreValue(counter, std::move(start));
  return VmWithinLimit(*PeekSlot(counter), hidden);
}

// The tree stores what the target expression of i names (properties,
// default members, elements it alone handles).
void Interpreter::VmAssignByTree(const VmInstr& i, Value&& value, Frame& f) {
  Assign(static_cast<const Expr*>(i.node), std::move(value), f, false);
  CheckInterrupt();
}

// Steps the counter; true while the loop goes on.
bool Interpreter::VmForNext(const VmInstr& i, const VmCode& code, Frame& f) {
  CheckInterrupt();
  Slot* hidden = &f.locals[i.d];
  if (hidden[2].vt != com::VT_BOOL) RaiseRuntime(kErrForNotInit);  // the header failed and was resumed
  VARIANT* counter = VmStorage(i.a, code, f);
  if (!counter) {
    counter = Storage(static_cast<const Stmt*>(i.node)->target.get(), f);
    if (!counter) RaiseRuntime(kErrIllegalAssignment);
    counter = Deref(counter);
  }
  const VARIANT& step = hidden[1];
  if (IsWhole(counter->vt) && IsWhole(step.vt)) {
    int64_t next = static_cast<int64_t>(WholeOf(*counter)) + WholeOf(step);
    SetWholeResult(counter, next, counter->vt == com::VT_I2 && step.vt == com::VT_I2);
    const VARIANT& limit = hidden[0];
    if (IsWhole(counter->vt) && IsWhole(limit.vt)) {  // not once the counter has widened to Double
      int32_t c = WholeOf(*counter), l = WholeOf(limit);
      return hidden[2].boolVal ? c >= l : c <= l;
    }
    return VmWithinLimit(*counter, hidden);
  }
  const VARIANT* cur = PeekSlot(counter);
  Value next;
  if (!FastIntegerOp(Op::kAdd, *cur, step, &next))
    next = BinaryOp(Op::kAdd, IsObject(*cur) ? static_cast<const VARIANT&>(DefaultValue(*cur)) : *cur, step);
  StoreValue(counter, std::move(next));
  return VmWithinLimit(*PeekSlot(counter), hidden);
}

// An operand's value for reading, valid until the next instruction: slots
// and constants here, the rest (builders, globals, fields) out of line.
[[gnu::always_inline]] inline const VARIANT* Interpreter::VmRead(uint32_t operand, const VmCode& code, Frame& f,
                                                                  Value* tmp) {
  // Slots first: most operands are variables and temporaries of the frame.
  const uint32_t kind = operand & ~kOperandIndex;
  if (kind == kOperandSlot) [[likely]] {
    const VARIANT* v = Deref(&f.locals[operand]);
    if (v->vt != kVtBuilder) [[likely]] return v;
  } else if (kind == kOperandConst) {
    return code.constants[operand & kOperandIndex];
  } else if (kind == kOperandGlobal) {
    GlobalEntry* g = code.globals[operand & kOperandIndex].entry;
    if (g->kind == GlobalKind::kVariable) {
      const VARIANT* v = Deref(&g->value);
      if (v->vt != kVtBuilder) return v;
    }
  } else if (f.me) {
    const VARIANT* v = Deref(&f.me->fields()[operand & kOperandIndex]);
    if (v->vt != kVtBuilder) return v;
  }
  return VmReadSlow(operand, code, f, tmp);
}

// An argument passed as a value: a temporary's is taken over (an element
// it refers to is copied), anything else copied.
[[gnu::always_inline]] inline Value Interpreter::VmArgValue(const VmArg& arg, const VmCode& code, Frame& f) {
  if (arg.kind == VmArgKind::kTake) {
    VARIANT* from = &f.locals[arg.operand];
    if (from->vt == kVtRef) return LoadSlot(from->pvarVal);
    Value v;
    CopyBits(&v, *from);
    from->vt = com::VT_EMPTY;
    return v;
  }
  Value tmp;
  const VARIANT* v = VmRead(arg.operand, code, f, &tmp);
  return v == &tmp ? std::move(tmp) : LoadSlot(v);
}

// A builtin function called with its arguments in operands (after its
// guard). Builtins never change their arguments, so while no argument is an
// object (whose default value, taken inside the function, is script code)
// each is handed over where it lies, as the tree does; otherwise they go as
// values.
void Interpreter::VmCallBuiltin(const VmInstr& i, const VmCode& code, Frame& f) {
  const Builtin* b = static_cast<const Expr*>(i.node)->left->builtin;
  const VmArg* first = &code.args[i.a];
  const uint32_t n = i.b;
  const VARIANT* plain[kMaxBuiltinArgs];
  bool views = true;
  for (uint32_t k = 0; k < n && views; ++k) views = (plain[k] = VmPeekPlain(first[k].operand, code, f)) != nullptr;
  com::Variant result;
  {
    Args args;  // gone (arrays unlocked) before the temporaries it viewed are cleared
    args.Reset(n);
    for (uint32_t k = 0; k < n; ++k) {
      if (views) {
        *static_cast<VARIANT*>(&args[k]) = *plain[k];
        args.borrowed |= uint64_t{1} << k;
        if ((plain[k]->vt & com::VT_ARRAY) && plain[k]->parray) args.locks.Lock(plain[k]->parray);
      } else {
        args[k] = VmArgValue(first[k], code, f);
      }
    }
    CallContext ctx{*this, runtime_, f};
    b->fn(ctx, args.data(), n, &result);
  }
  if (views)
    for (uint32_t k = 0; k < n; ++k)
      if (first[k].kind == VmArgKind::kTake) ClearStorage(&f.locals[first[k].operand]);
  StoreValue(&f.locals[i.c], Value(std::move(result)));
}

// The storage an argument passed by reference names; nullptr when the
// variable has none any more (then *value holds its value).
[[gnu::always_inline]] inline VARIANT* Interpreter::VmArgStorage(const VmArg& arg, const Expr* a, const VmCode& code,
                                                                   Frame& f, Value* value) {
  if (VARIANT* storage = VmStorageFast(arg.operand, code, f)) return storage;
  if (VARIANT* s = Storage(a, f)) return Deref(s);
  *value = Eval(a, f);
  return nullptr;
}

// Runs p with the arguments of call, which the code evaluated already. The
// result goes straight to *result, which the call clears.
[[gnu::always_inline]] inline void Interpreter::VmInvoke(const Procedure* p, ClassInstance* me, const VmCall& call,
                                                        const Expr* e, const VmCode& code, Frame& f,
                                                        VARIANT* result) {
  CheckInterrupt();
  CheckStack();
  Prepare(p);
  FrameSlots slots(stack_, FrameSize(p));
  Slot* locals = slots.get();
  const VmArg* args = code.args.data() + call.firstArg;
  for (uint32_t k = 0; k < call.count; ++k) {
    VARIANT* param = &locals[p->firstParam + k];
    const VmArg& arg = args[k];
    switch (arg.kind) {
      case VmArgKind::kTake:
      case VmArgKind::kCopy:
        new (static_cast<void*>(param)) Value(VmArgValue(arg, code, f));
        break;
      case VmArgKind::kRef: {
        Value value;
        VARIANT* storage = VmArgStorage(arg, e->args[k].get(), code, f, &value);
        if (!storage) {
          new (static_cast<void*>(param)) Value(std::move(value));
        } else if (p->params[k].byVal) {
          new (static_cast<void*>(param)) Value(LoadSlot(storage));
        } else {
          param->vt = kVtRef;
          param->pvarVal = storage;
        }
        break;
      }
      case VmArgKind::kMissing:
        param->vt = com::VT_ERROR;
        param->scode = com::DISP_E_PARAMNOTFOUND;
        break;
    }
  }
  RunBodyInto(p, me, locals, result);
}

// Invokes member `id` of another object with the arguments of call, which
// go last-first as Invoke expects them: variables by reference, other values
// taken from their temporaries or copied. The result is written in place
// (result holds nothing): no copy of a value the callee has just written.
void Interpreter::VmInvokeForeign(com::IDispatch* d, com::DISPID id, const VmCall& call, const Expr* e,
                                  const VmCode& code, Frame& f, bool statement, VARIANT* result) {
  // Only the entries in use are made and dropped: most calls pass a few.
  constexpr uint32_t kInline = 8;
  alignas(Value) unsigned char buffer[kInline * sizeof(Value)];
  std::unique_ptr<Value[]> more;
  Value* args = reinterpret_cast<Value*>(buffer);
  const uint32_t inlined = call.count <= kInline ? call.count : 0;
  if (inlined) std::uninitialized_default_construct_n(args, inlined);
  else if (call.count) args = (more = std::make_unique<Value[]>(call.count)).get();
  struct Drop {
    Value* args;
    uint32_t count;
    ~Drop() { std::destroy_n(args, count); }
  } drop{args, inlined};
  const VmArg* vmArgs = code.args.data() + call.firstArg;
  for (uint32_t k = 0; k < call.count; ++k) {
    Value& out = args[call.count - 1 - k];
    const VmArg& arg = vmArgs[k];
    switch (arg.kind) {
      case VmArgKind::kTake:
      case VmArgKind::kCopy:
        out = VmArgValue(arg, code, f);
        break;
      case VmArgKind::kRef:
        if (VARIANT* storage = VmArgStorage(arg, e->args[k].get(), code, f, &out)) {
          if (storage->vt == kVtBuilder) NormalizeSlot(storage);
          out.vt = kVtRef;
          out.pvarVal = storage;
        }
        break;
      case VmArgKind::kMissing:
        out.vt = com::VT_ERROR;
        out.scode = com::DISP_E_PARAMNOTFOUND;
        break;
    }
  }
  InvokeInto(d, id, statement ? com::DISPATCH_METHOD : com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args,
             call.count, result);
}

// A call of a script procedure known when the code was compiled, made by
// the tree when the procedure has been redefined since.
void Interpreter::VmCallScript(const VmInstr& i, const VmCode& code, Frame& f) {
  // Redefined since (ExecuteGlobal) or not reachable: the tree decides. The
  // arguments' temporaries are dropped; they are evaluated again there.
  const VmCall& call = code.calls[i.a];
  for (uint32_t k = 0; k < call.count; ++k)
    if (code.args[call.firstArg + k].kind == VmArgKind::kTake)
      ClearStorage(&f.locals[code.args[call.firstArg + k].operand]);
  StoreValue(&f.locals[i.c], EvalCall(static_cast<const Expr*>(i.node), f, false));
  CheckInterrupt();
}

// s = s & pieces in place, when s holds text and no piece is an object
// (whose default value the tree reads); false when the tree must run it.
bool Interpreter::VmAppend(const VmInstr& i, const VmCode& code, Frame& f) {
  VARIANT* storage = VmStorageFast(i.a, code, f);
  if (!storage || (storage->vt != com::VT_BSTR && storage->vt != kVtBuilder)) return false;
  Value copies[kMaxAppendPieces];
  const VARIANT* pieces[kMaxAppendPieces];
  for (uint32_t k = 0; k < i.c; ++k) {
    const VARIANT* v = VmRead(code.args[i.b + k].operand, code, f, &copies[k]);
    if (IsObject(*v)) return false;
    if (v->vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
    // The variable itself (or a ByRef alias of it) is read before it changes.
    if (v == storage) {
      copies[k] = LoadSlot(v);
      v = &copies[k];
    }
    pieces[k] = v;
  }
  for (uint32_t k = 0; k < i.c; ++k) AppendToSlot(storage, *pieces[k]);
  return true;
}

// The method a member call names on one of our instances, when the call
// can run here: found, visible from this code, with as many parameters as
// arguments. Anything else (fields, errors) is the tree's.
const Procedure* Interpreter::VmMethodOf(ClassInstance* ci, const Expr* call, uint32_t count, Frame& f) {
  const Expr* member = call->kind == ExprKind::kMember ? call : call->left.get();
  ClassDef* def = ci->def();
  int32_t index;
  if (!FindMember(def, member, &index) || index >= 0) return nullptr;
  const MethodInfo& m = def->methods[~index];
  if (!m.isPublic && !(f.me && f.me->def() == def)) return nullptr;
  if (!m.get || m.get->params.size() != count) return nullptr;
  return m.get;
}

// Threaded dispatch: each handler jumps straight to the next one's, which
// the processor predicts far better than one shared switch. Handlers keep
// their values inside their own braces, so nothing is live across a jump.
#define VM_NEXT() goto* kHandlers[static_cast<uint8_t>(ip->op)]

// c = a op b, or the variable c when flags has kToVariable. op is i.binop,
// given as a constant by the per-operator instructions so that the choice
// of operator is made when they are dispatched.
[[gnu::always_inline]] inline void Interpreter::VmBinary(const VmInstr& i, Op op, const VmCode& code, Frame& f,
                                                         Value* t1, Value* t2) {
  const VARIANT* l = VmRead(i.a, code, f, t1);
  const VARIANT* r = VmRead(i.b, code, f, t2);
  // The fast operators read both operands before they write, so the
  // result may go straight into storage that is also an operand; storage
  // that owns something (text, an object) goes the general way.
  if (!(i.flags & kToVariable)) {
    auto* out = static_cast<Value*>(static_cast<VARIANT*>(&f.locals[i.c]));
    if (!(IsPlainStorage(*out) && (FastIntegerOp(op, *l, *r, out) || FastDoubleOp(op, *l, *r, out))))
      StoreValue(out, VmBinarySlow(i, code, f));
  } else {
    auto* storage = static_cast<Value*>(VmStorageFast(i.c, code, f));
    if (!(storage && IsPlainStorage(*storage) &&
          (FastIntegerOp(op, *l, *r, storage) || FastDoubleOp(op, *l, *r, storage))))
      VmStoreResult(i, VmBinarySlow(i, code, f), code, f);
  }
}

// Whether a op b holds, for kJumpCompare and its per-operator forms.
[[gnu::always_inline]] inline bool Interpreter::VmCompare(const VmInstr& i, Op op, const VmCode& code, Frame& f,
                                                          Value* t1, Value* t2) {
  const VARIANT* l = VmRead(i.a, code, f, t1);
  const VARIANT* r = VmRead(i.b, code, f, t2);
  if (IsWhole(l->vt) && IsWhole(r->vt)) return CompareNumbers<int32_t>(op, WholeOf(*l), WholeOf(*r));
  if (Value r8; FastDoubleOp(op, *l, *r, &r8)) return r8.boolVal != 0;
  if (l->vt == com::VT_BSTR && r->vt == com::VT_BSTR) {
    // Text beside text compares as text, whatever was written as a constant.
    bool result = CompareNumbers<int>(op, CompareStrings(l->bstrVal, r->bstrVal), 0);
    if (i.flags & kLeftTemp) ClearStorage(&f.locals[i.a & kOperandIndex]);
    if (i.flags & kRightTemp) ClearStorage(&f.locals[i.b & kOperandIndex]);
    return result;
  }
  return VmCompareSlow(i, code, f);
}

// The element instruction i names when it is a plain one (PlainElement).
[[gnu::always_inline]] inline VARIANT* Interpreter::VmElement(const VmInstr& i, const VmCode& code, Frame& f,
                                                               Value* tmp) {
  const VARIANT* array = VmStorageFast(i.a, code, f);
  const VARIANT* index = VmRead(i.b, code, f, tmp);
  return array ? PlainElement(array, index, i.d) : nullptr;
}

// The value of the element instruction i names, to store: a copy of a
// plain element, else what the tree reads; objects give their default value.
[[gnu::always_inline]] inline Value Interpreter::VmElementValue(const VmInstr& i, const VmCode& code, Frame& f,
                                                                Value* tmp) {
  const VARIANT* from = VmElement(i, code, f, tmp);
  if (from && !Value::Owns(from->vt)) {
    Value v;
    CopyBits(&v, *from);
    return v;
  }
  Value v = from ? LoadSlot(from) : EvalCall(static_cast<const Expr*>(i.node), f, false);
  if (IsObject(v)) v = DefaultValue(v);
  return v;
}

// Turns the element references that temporaries hold into copies of the
// elements' values.
void Interpreter::VmMaterializeTemps(const VmCode& code, Frame& f) {
  for (uint32_t s = code.firstTemp; s < code.frameSize; ++s) {
    VARIANT* temp = &f.locals[s];
    if (temp->vt == kVtRef) {
      Value v = LoadSlot(temp->pvarVal);
      CopyBits(temp, v);
      v.vt = com::VT_EMPTY;
    }
  }
}

// Lets go of the instances that member calls cut short by an error pinned.
void Interpreter::VmUnpinTemps(const VmCode& code, Frame& f) {
  for (uint32_t s = code.firstTemp; s < code.frameSize; ++s) {
    VARIANT* temp = &f.locals[s];
    if (temp->vt == kVtPinned) {
      temp->vt = com::VT_EMPTY;
      static_cast<ClassInstance*>(temp->pdispVal)->Unpin();
    }
  }
}

// Where a conditional jump of `size` instructions (kJumpElements has two)
// goes on; a jump backwards (a loop) checks for an interrupt.
[[gnu::always_inline]] inline const VmInstr* Interpreter::VmBranch(const VmInstr* ip, const VmInstr* base, bool truth,
                                                                    uint32_t size) {
  if (truth != static_cast<bool>(ip->flags & kJumpWhenTrue)) return ip + size;
  if (ip->c <= static_cast<uint32_t>(ip - base)) CheckInterrupt();
  return base + ip->c;
}

void Interpreter::RunCode(const VmCode& code, Frame& f) {
  static void* const kHandlers[] = {
      &&binary, &&unary, &&copy, &&eval, &&callScript, &&memberCheck, &&callMember, &&getElement, &&assign, &&assignElement, &&assignOther, &&append,
      &&statement, &&jump, &&jumpFalse, &&jumpCompare, &&forStart, &&forNext, &&resumeNext, &&errorGoto0,
      &&finish, &&add, &&subtract, &&multiply, &&jumpLt, &&jumpLe, &&jumpGt, &&jumpGe, &&jumpEq, &&jumpNe,
      &&jumpElements, &&moveElement, &&loadElement, &&builtinGuard, &&callBuiltin, &&element};
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == static_cast<size_t>(VmOp::kElement) + 1);
  const VmInstr* const base = code.code.data();
  const VmInstr* ip = base;
  Slot* const slots = f.locals;
  Value t1, t2;  // builders and other values read out of place
  for (;;) {
    try {
      VM_NEXT();

    binary:
      VmBinary(*ip, ip->binop, code, f, &t1, &t2);
      ++ip;
      VM_NEXT();
    add:
      VmBinary(*ip, Op::kAdd, code, f, &t1, &t2);
      ++ip;
      VM_NEXT();
    subtract:
      VmBinary(*ip, Op::kSub, code, f, &t1, &t2);
      ++ip;
      VM_NEXT();
    multiply:
      VmBinary(*ip, Op::kMul, code, f, &t1, &t2);
      ++ip;
      VM_NEXT();

    unary: {
      const VmInstr& i = *ip;
      const VARIANT* v = VmRead(i.a, code, f, &t1);
      VARIANT* out = &slots[i.c];
      if (i.binop == Op::kNeg && (v->vt == com::VT_I4 && v->lVal != INT32_MIN)) {
        int32_t x = -v->lVal;
        ClearStorage(out);
        out->vt = com::VT_I4;
        out->lVal = x;
      } else if (i.binop == Op::kNeg && v->vt == com::VT_R8) {
        double x = -v->dblVal;
        ClearStorage(out);
        out->vt = com::VT_R8;
        out->dblVal = x;
      } else {
        VmUnarySlow(i, code, f);
      }
      ++ip;
    }
      VM_NEXT();

    copy: {
      const VmInstr& i = *ip;
      const VARIANT* v = VmRead(i.a, code, f, &t1);
      StoreValue(&slots[i.c], LoadSlot(v));
      ++ip;
    }
      VM_NEXT();

    eval: {
      const VmInstr& i = *ip;
      auto* e = static_cast<const Expr*>(i.node);
      Value v = e->kind == ExprKind::kCall ? EvalCall(e, f, false) : Eval(e, f);
      StoreValue(&slots[i.c], std::move(v));
      CheckInterrupt();
      ++ip;
    }
      VM_NEXT();

    builtinGuard: {
      const VmInstr& i = *ip;
      const VmArg* variable = &code.args[i.a];
      bool plain = true;
      for (uint32_t k = 0; k < i.b && plain; ++k) plain = VmPeekPlain(variable[k].operand, code, f) != nullptr;
      if (plain) {
        ++ip;
      } else {
        StoreValue(&slots[i.c], EvalCall(static_cast<const Expr*>(i.node), f, false));
        CheckInterrupt();
        ip = base + i.d;
      }
    }
      VM_NEXT();

    callBuiltin:
      VmCallBuiltin(*ip, code, f);
      CheckInterrupt();
      ++ip;
      VM_NEXT();

    callScript: {
      // Called from here, not through VmCallScript: one C++ frame less for
      // each level of script recursion keeps more returns predictable.
      const VmInstr& i = *ip;
      const VmCall& call = code.calls[i.a];
      if (call.global ? call.global->kind == GlobalKind::kProcedure && call.global->procedure == call.procedure
                      : f.me != nullptr) {
        VmInvoke(call.procedure, call.global ? nullptr : f.me, call, static_cast<const Expr*>(i.node), code, f,
                 &slots[i.c]);
      } else {
        VmCallScript(i, code, f);
      }
      ++ip;
    }
      VM_NEXT();

    memberCheck: {
      const VmInstr& i = *ip;
      // A named item the site has handed over already is read where the
      // runtime keeps it (Response.Write and the like).
      const VARIANT* object;
      if (GlobalEntry* g = (i.a & ~kOperandIndex) == kOperandGlobal ? code.globals[i.a & kOperandIndex].entry : nullptr;
          g && g->kind == GlobalKind::kNamedItem && g->itemLoaded)
        object = &g->value;
      else
        object = VmRead(i.a, code, f, &t1);
      ClassInstance* ci = object->vt == com::VT_DISPATCH ? ClassInstance::From(object->pdispVal) : nullptr;
      auto* e = static_cast<const Expr*>(i.node);
      const Procedure* method = nullptr;
      if (ci && ci->runtime() == &runtime_) {
        const VmCall& call = code.calls[base[i.d - 1].a];  // of the kCallMember that ends the call
        if (ci->def() == call.lastClass) {
          method = call.lastMethod;
        } else if ((method = VmMethodOf(ci, e, e->kind == ExprKind::kMember ? 0 : static_cast<uint32_t>(e->args.size()),
                                        f))) {
          call.lastClass = ci->def();
          call.lastMethod = method;
        }
      }
      if (method) {
        // The object stays alive for the call (the method may drop the
        // variable's reference): it is pinned until the call ends. The next
        // slot carries the method to it.
        ci->Pin();
        ClearStorage(&slots[i.b]);
        slots[i.b].vt = kVtPinned;
        slots[i.b].pdispVal = ci;
        slots[i.b + 1].vt = com::VT_BYREF | com::VT_UI1;
        slots[i.b + 1].byref = const_cast<Procedure*>(method);
        ++ip;
      } else if (object->vt == com::VT_DISPATCH && object->pdispVal && !(ci && ci->runtime() == &runtime_)) {
        // Another object: the member's DISPID now, before the arguments, as
        // the tree does. A named item is the host's until the engine closes
        // and is borrowed; a variable's object is kept for the call.
        com::IDispatch* d = object->pdispVal;
        com::DISPID id = DispidOf(d, e->kind == ExprKind::kMember ? e : e->left.get());
        bool namedItem = (i.a & ~kOperandIndex) == kOperandGlobal &&
                         code.globals[i.a & kOperandIndex].entry->kind == GlobalKind::kNamedItem;
        ClearStorage(&slots[i.b]);
        if (namedItem) {
          slots[i.b].vt = com::VT_BYREF | com::VT_DISPATCH;
          slots[i.b].ppdispVal = &const_cast<VARIANT*>(object)->pdispVal;
        } else {
          d->AddRef();
          slots[i.b].vt = com::VT_DISPATCH;
          slots[i.b].pdispVal = d;
        }
        slots[i.b + 1].vt = com::VT_I4;
        slots[i.b + 1].lVal = id;
        ++ip;
      } else {
        bool statement = i.flags & kStatementCall;
        Value v = e->kind == ExprKind::kMember ? Eval(e, f) : EvalCall(e, f, statement);
        if (!statement) StoreValue(&slots[i.c], std::move(v));
        CheckInterrupt();
        ip = base + i.d;
      }
    }
      VM_NEXT();

    callMember: {
      const VmInstr& i = *ip;
      auto* e = static_cast<const Expr*>(i.node);
      VARIANT* object = &slots[i.b];
      const VmCall& call = code.calls[i.a];
      const bool foreign = slots[i.b + 1].vt == com::VT_I4;
      {
        struct Drop {  // the object's reference, however the call ends
          VARIANT* slot;
          ~Drop() {
            if (slot->vt == com::VT_DISPATCH) slot->pdispVal->Release();
            else if (slot->vt == kVtPinned) static_cast<ClassInstance*>(slot->pdispVal)->Unpin();
            slot->vt = com::VT_EMPTY;
            slot[1].vt = com::VT_EMPTY;
          }
        } drop{object};
        const bool statement = i.flags & kStatementCall;
        if (foreign) {
          com::IDispatch* d = object->vt == com::VT_DISPATCH ? object->pdispVal : *object->ppdispVal;
          Value discarded;
          VARIANT* out = statement ? static_cast<VARIANT*>(&discarded) : &slots[i.c];
          ClearStorage(out);
          VmInvokeForeign(d, slots[i.b + 1].lVal, call, e, code, f, statement, out);
        } else {
          auto* ci = static_cast<ClassInstance*>(object->pdispVal);
          Value discarded;
          VmInvoke(static_cast<const Procedure*>(slots[i.b + 1].byref), ci, call, e, code, f,
                   statement ? static_cast<VARIANT*>(&discarded) : &slots[i.c]);
        }
      }
      CheckInterrupt();
      ++ip;
    }
      VM_NEXT();

    getElement: {
      const VmInstr& i = *ip;
      const VARIANT* array = VmStorageFast(i.a, code, f);
      const VARIANT* index = VmRead(i.b, code, f, &t1);
      VARIANT* out = &slots[i.c];
      if (VARIANT* element = array ? PlainElement(array, index, i.d) : nullptr) {
        ClearStorage(out);
        out->vt = kVtRef;
        out->pvarVal = element;
      } else {
        // The tree may run code (a default member) that changes arrays: the
        // element references earlier operands hold become values first.
        VmMaterializeTemps(code, f);
        StoreValue(out, EvalCall(static_cast<const Expr*>(i.node), f, false));
        CheckInterrupt();
      }
      ++ip;
    }
      VM_NEXT();

    assign: {
      const VmInstr& i = *ip;
      VARIANT* storage = VmStorageFast(i.a, code, f);
      bool done = false;
      if (storage && storage->vt != com::VT_DISPATCH) {
        if (i.flags & kRightTemp) {
          // The usual case: a plain result moves from its temporary to a
          // variable. It is taken first: an element may belong to the array
          // that the variable holds and is about to let go.
          VARIANT plain;
          if (TakePlainTemp(&slots[i.b], &plain)) {
            ClearStorage(storage);
            CopyBits(storage, plain);
            done = true;
          }
        } else if (const VARIANT* v = VmRead(i.b, code, f, &t1); !Value::Owns(v->vt)) {
          VARIANT copy = *v;  // v may be the storage itself
          ClearStorage(storage);
          *storage = copy;
          done = true;
        }
      }
      if (!done) {
        Value v = VmTake(i.b, i.flags & kRightTemp, code, f);
        storage = VmStorage(i.a, code, f);
        if (storage && storage->vt != com::VT_DISPATCH) StoreValue(storage, std::move(v));
        else VmAssignByTree(i, std::move(v), f);
      }
      ++ip;
    }
      VM_NEXT();

    assignElement: {
      const VmInstr& i = *ip;
      Value v;
      bool taken;
      if (i.flags & kRightTemp) {
        taken = TakePlainTemp(&slots[i.c], &v);
      } else {
        // A variable or a constant that owns nothing is copied as it is; a
        // value read out of place (a name the tree evaluated) is taken.
        const VARIANT* from = VmRead(i.c, code, f, &t2);
        taken = true;
        if (from == &t2) {
          v = std::move(t2);
          if (IsObject(v)) v = DefaultValue(v);
        } else if (!Value::Owns(from->vt)) {
          CopyBits(&v, *from);
        } else {
          taken = false;
        }
      }
      if (!taken) v = VmTake(i.c, i.flags & kRightTemp, code, f);
      const VARIANT* array = VmStorageFast(i.a, code, f);
      const VARIANT* index = VmRead(i.b, code, f, &t1);
      if (VARIANT* element = array ? PlainElement(array, index, i.d) : nullptr) StoreValue(element, std::move(v));
      else VmAssignByTree(i, std::move(v), f);
      ++ip;
    }
      VM_NEXT();

    assignOther: {
      const VmInstr& i = *ip;
      VmAssignByTree(i, VmTake(i.b, i.flags & kRightTemp, code, f), f);
      ++ip;
    }
      VM_NEXT();

    append: {
      const VmInstr& i = *ip;
      if (!VmAppend(i, code, f)) {
        ExecStmt(*static_cast<const Stmt*>(i.node), f);
        CheckInterrupt();
      }
      ++ip;
    }
      VM_NEXT();

    statement: {
      const VmInstr& i = *ip;
      Flow flow = ExecStmt(*static_cast<const Stmt*>(i.node), f);
      CheckInterrupt();
      uint32_t to = 0;
      if (flow == Flow::kNormal) to = static_cast<uint32_t>(ip - base) + 1;
      else if (flow == Flow::kExitDo) to = i.c;
      else if (flow == Flow::kExitFor) to = static_cast<uint32_t>(i.d);
      else return;
      if (to == 0xFFFFFFFFu) return;  // no enclosing loop here: the procedure ends
      ip = base + to;
    }
      VM_NEXT();

    jump:
      if (ip->c <= static_cast<uint32_t>(ip - base)) CheckInterrupt();
      ip = base + ip->c;
      VM_NEXT();

    jumpFalse: {
      const VmInstr& i = *ip;
      const VARIANT* v = VmRead(i.a, code, f, &t1);
      bool truth;
      if (v->vt == com::VT_BOOL) {
        truth = v->boolVal != 0;
      } else if (IsObject(*v)) {
        t2 = DefaultValue(*v);
        truth = IsTrue(t2);
      } else {
        truth = IsTrue(*v);
      }
      if (i.flags & kLeftTemp) ClearStorage(&slots[i.a]);
      ip = VmBranch(ip, base, truth);
    }
      VM_NEXT();

    jumpCompare:
      ip = VmBranch(ip, base, VmCompare(*ip, ip->binop, code, f, &t1, &t2));
      VM_NEXT();
    jumpLt:
      ip = VmBranch(ip, base, VmCompare(*ip, Op::kLt, code, f, &t1, &t2));
      VM_NEXT();
    jumpLe:
      ip = VmBranch(ip, base, VmCompare(*ip, Op::kLe, code, f, &t1, &t2));
      VM_NEXT();
    jumpGt:
      ip = VmBranch(ip, base, VmCompare(*ip, Op::kGt, code, f, &t1, &t2));
      VM_NEXT();
    jumpGe:
      ip = VmBranch(ip, base, VmCompare(*ip, Op::kGe, code, f, &t1, &t2));
      VM_NEXT();
    jumpEq:
      ip = VmBranch(ip, base, VmCompare(*ip, Op::kEq, code, f, &t1, &t2));
      VM_NEXT();
    jumpNe:
      ip = VmBranch(ip, base, VmCompare(*ip, Op::kNe, code, f, &t1, &t2));
      VM_NEXT();

    jumpElements: {
      // Both elements plain: compared where they lie. Otherwise the tree
      // evaluates the comparison; reading the indexes here ran no code.
      const VmInstr& i = *ip;
      const VARIANT* l = VmElement(i, code, f, &t1);
      const VARIANT* r = l ? VmElement(ip[1], code, f, &t2) : nullptr;
      bool truth;
      if (l && r && IsWhole(l->vt) && IsWhole(r->vt)) {
        truth = CompareNumbers<int32_t>(i.binop, WholeOf(*l), WholeOf(*r));
      } else if (Value r8; l && r && FastDoubleOp(i.binop, *l, *r, &r8)) {
        truth = r8.boolVal != 0;
      } else {
        truth = EvalCondition(static_cast<const Expr*>(i.node), f);
        CheckInterrupt();
      }
      ip = VmBranch(ip, base, truth, 2);
    }
      VM_NEXT();

    moveElement: {
      // The value first, then the target, as the tree does.
      const VmInstr& i = *ip;
      Value v = VmElementValue(ip[1], code, f, &t2);
      if (VARIANT* to = VmElement(i, code, f, &t1)) StoreValue(to, std::move(v));
      else VmAssignByTree(i, std::move(v), f);
      ip += 2;
    }
      VM_NEXT();

    loadElement: {
      const VmInstr& i = *ip;
      Value v = VmElementValue(ip[1], code, f, &t2);
      VARIANT* storage = VmStorageFast(i.a, code, f);
      if (storage && storage->vt != com::VT_DISPATCH) StoreValue(storage, std::move(v));
      else VmAssignByTree(i, std::move(v), f);
      ip += 2;
    }
      VM_NEXT();

    element:  // read by the instruction before, which steps over it
      ++ip;
      VM_NEXT();

    forStart:
      ip = VmForStart(*ip, code, f) ? ip + 1 : base + ip->c;
      VM_NEXT();

    forNext: {
      // Whole-number counter, step and limit: stepped here.
      const VmInstr& i = *ip;
      Slot* hidden = &slots[i.d];
      VARIANT* counter = VmStorageFast(i.a, code, f);
      bool within;
      if (counter && IsWhole(counter->vt) && IsWhole(hidden[0].vt) && IsWhole(hidden[1].vt) &&
          !runtime_.interrupt.load(std::memory_order_relaxed)) {
        int64_t next = static_cast<int64_t>(WholeOf(*counter)) + WholeOf(hidden[1]);
        if (next >= INT32_MIN && next <= INT32_MAX) {
          SetWholeResult(counter, next, counter->vt == com::VT_I2 && hidden[1].vt == com::VT_I2);
          int32_t limit = WholeOf(hidden[0]);
          within = hidden[2].boolVal ? next >= limit : next <= limit;
        } else {
          within = VmForNext(i, code, f);  // widens to Double there
        }
      } else {
        within = VmForNext(i, code, f);
      }
      ip = within ? base + i.c : ip + 1;
    }
      VM_NEXT();

    resumeNext:
      f.resumeNext = true;
      runtime_.err().Clear();
      ++ip;
      VM_NEXT();

    errorGoto0:
      f.resumeNext = false;
      runtime_.err().Clear();
      ++ip;
      VM_NEXT();

    finish:
      return;
    } catch (ScriptError& e) {
      VmUnpinTemps(code, f);
      const VmStatementInfo& info = code.statements[ip->info];
      if (!e.positioned && info.stmt && info.stmt->positioned) {
        e.positioned = true;
        e.line = info.stmt->line;
        e.column = info.stmt->column;
      }
      if (!f.resumeNext || e.interrupt) throw;
      static_cast<ErrObject*>(runtime_.ErrDispatch())->Record(e);
      if (info.forSlots >= 0) {
        // Limit, step and direction go: Next leaves its quick path and raises
        // 92, and no text the header left stays in slots later code reuses.
        for (int32_t k = 0; k < 3; ++k) ClearStorage(&f.locals[info.forSlots + k]);
      }
      ip = base + info.resume;
    } catch (...) {
      VmUnpinTemps(code, f);
      throw;
    }
  }
}

#undef VM_NEXT

}  // namespace vbs
