#include "engines/vbscript/vm_compiler.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engines/vbscript/builtins.h"
#include "engines/vbscript/runtime.h"

namespace vbs {
namespace {

constexpr uint32_t kNoTarget = 0xFFFFFFFFu;

// The step of a For without Step.
const com::VARIANT& OneI2() {
  static const com::VARIANT one = [] {
    com::VARIANT v{};
    v.vt = com::VT_I2;
    v.iVal = 1;
    return v;
  }();
  return one;
}

// A name that stands for a variable (a global may still be declared later).
bool IsVariableName(const Expr* e) {
  if (e->kind != ExprKind::kName) return false;
  if (e->ref == Ref::kGlobal) {
    GlobalKind kind = static_cast<const GlobalEntry*>(e->global)->kind;
    return kind == GlobalKind::kVariable || kind == GlobalKind::kUndeclared;
  }
  return e->ref == Ref::kLocal || e->ref == Ref::kField;
}

// What a member call can be compiled on: a variable, or a named item (the
// host's object, read where the runtime keeps it).
bool IsObjectName(const Expr* e) {
  return IsVariableName(e) || (e->kind == ExprKind::kName && e->ref == Ref::kGlobal &&
                               static_cast<const GlobalEntry*>(e->global)->kind == GlobalKind::kNamedItem);
}

// The instruction for binop (kBinary or kJumpCompare as `general`), one of
// the per-operator forms where there is one.
VmOp VmOpFor(VmOp general, Op binop) {
  if (general == VmOp::kBinary) {
    switch (binop) {
      case Op::kAdd: return VmOp::kAdd;
      case Op::kSub: return VmOp::kSubtract;
      case Op::kMul: return VmOp::kMultiply;
      default: return general;
    }
  }
  switch (binop) {
    case Op::kLt: return VmOp::kJumpLt;
    case Op::kLe: return VmOp::kJumpLe;
    case Op::kGt: return VmOp::kJumpGt;
    case Op::kGe: return VmOp::kJumpGe;
    case Op::kEq: return VmOp::kJumpEq;
    case Op::kNe: return VmOp::kJumpNe;
    default: return general;
  }
}

// A literal, a constant or a plain name: evaluating it runs no code of the
// script, so a variable read before it keeps its value (the tree's rule).
bool IsLeaf(const Expr* e) { return e->kind == ExprKind::kLiteral || e->kind == ExprKind::kName; }

// An index that may be evaluated twice without a difference: the slow path
// of an element access hands the whole expression back to the tree.
bool IsPureIndex(const Expr* e) {
  if (e->kind == ExprKind::kLiteral) return true;
  if (e->kind == ExprKind::kName) {
    if (e->ref == Ref::kGlobal) return static_cast<const GlobalEntry*>(e->global)->kind == GlobalKind::kVariable;
    return e->ref == Ref::kConstant || e->ref == Ref::kLocal || e->ref == Ref::kField;
  }
  if (e->kind == ExprKind::kBinary)
    return (e->op == Op::kAdd || e->op == Op::kSub || e->op == Op::kMul || e->op == Op::kMod ||
            e->op == Op::kIntDiv) &&
           IsPureIndex(e->left.get()) && IsPureIndex(e->right.get());
  // The bounds and the length of a variable (a(i Mod (UBound(a) + 1))).
  if (e->kind == ExprKind::kCall && e->left->kind == ExprKind::kName && e->left->ref == Ref::kBuiltin) {
    const std::u16string_view name = e->left->builtin->name;
    return (name == u"ubound" || name == u"lbound" || name == u"len") && e->args.size() == 1 && e->args[0] &&
           e->args[0]->kind == ExprKind::kName && IsPureIndex(e->args[0].get());
  }
  return false;
}

bool IsElementOfVariable(const Expr* e) {
  return e->kind == ExprKind::kCall && e->left->kind == ExprKind::kName && IsVariableName(e->left.get()) &&
         e->args.size() == 1 && e->args[0] && IsPureIndex(e->args[0].get());
}

// An element read whose index needs no instruction of its own (a constant,
// a variable, a variable plus or minus a whole number): between an earlier
// operand and this read only its kGetElement runs, which keeps earlier
// element references whole when it must run code (see the machine).
bool IsDirectElementRead(const Expr* e) {
  if (!IsElementOfVariable(e)) return false;
  const Expr* index = e->args[0].get();
  if (index->kind != ExprKind::kBinary) return true;
  if (!(index->op == Op::kAdd || index->op == Op::kSub) || index->left->kind == ExprKind::kBinary ||
      index->right->kind != ExprKind::kLiteral)
    return false;
  const com::VARIANT& k = index->right->value;
  const int32_t whole = k.vt == com::VT_I2 ? k.iVal : k.vt == com::VT_I4 ? k.lVal : 65536;
  return whole > -65536 && whole < 65536;  // what CompileIndex folds into the instruction
}

class VmCompiler {
 public:
  // aliases: the global variables that get slots of their own (see VmCode).
  VmCompiler(const Procedure& p, const std::vector<VmGlobal>& aliases) : procedure_(p) {
    out_ = std::make_shared<VmCode>();
    out_->firstAlias = p.localCount;
    out_->globals = aliases;
    for (uint32_t k = 0; k < aliases.size(); ++k) aliasSlots_.emplace(aliases[k].entry, p.localCount + k);
    out_->aliasCount = static_cast<uint32_t>(aliases.size());
    out_->firstTemp = p.localCount + out_->aliasCount;
    tempBase_ = tempTop_ = maxTemp_ = out_->firstTemp;
    out_->statements.push_back({nullptr, 0});  // the procedure's end
  }

  // The global variables the code names, each once with one of its names.
  const std::vector<VmGlobal>& GlobalVariables() const { return variables_; }

  std::shared_ptr<const VmCode> Run() {
    CompileBlock(procedure_.body);
    info_ = 0;
    Emit({VmOp::kReturn});
    out_->frameSize = maxTemp_;
    return std::move(out_);
  }

 private:
  struct Operand {
    uint32_t value = 0;
    bool temp = false;      // an intermediate result of this statement
    bool borrowed = false;  // a variable or an element read in place: may change under later code
    bool constant = false;
  };
  struct Loop {
    bool isDo = false;
    bool whileWend = false;
    std::vector<std::pair<uint32_t, bool>> exits;  // instruction, and whether it is its d (else c)
  };

  uint32_t Emit(VmInstr i) {
    i.info = info_;
    out_->code.push_back(i);
    return static_cast<uint32_t>(out_->code.size() - 1);
  }
  uint32_t Here() const { return static_cast<uint32_t>(out_->code.size()); }
  uint32_t NewTemp() {
    uint32_t t = tempTop_++;
    if (tempTop_ > maxTemp_) maxTemp_ = tempTop_;
    return t;
  }
  uint32_t NewInfo(const Stmt* s) {
    out_->statements.push_back({s, 0});
    return static_cast<uint32_t>(out_->statements.size() - 1);
  }
  uint32_t Constant(const com::VARIANT* v) {
    out_->constants.push_back(v);
    return kOperandConst | static_cast<uint32_t>(out_->constants.size() - 1);
  }

  // ---- Statements ----

  void CompileBlock(const Block& block) {
    for (const auto& s : block) CompileStatement(*s);
  }

  void CompileStatement(const Stmt& s) {
    uint32_t saved = info_;
    info_ = NewInfo(&s);
    uint32_t myInfo = info_;
    tempTop_ = tempBase_;
    switch (s.kind) {
      case StmtKind::kAssign:
        if (s.appendPieces.empty()) CompileAssign(s);
        else if (!CompileAppend(s)) Fallback(s);  // the tree appends in place
        break;
      case StmtKind::kIf: CompileIf(s); break;
      case StmtKind::kFor:
        if (IsVariableName(s.target.get())) CompileFor(s);
        else Fallback(s);
        break;
      case StmtKind::kDo: CompileDo(s); break;
      case StmtKind::kCall:
        if (!CompileCallStatement(s)) Fallback(s);
        break;
      case StmtKind::kExit: CompileExit(s); break;
      case StmtKind::kOnErrorResumeNext: Emit({VmOp::kResumeNext}); break;
      case StmtKind::kOnErrorGoto0: Emit({VmOp::kErrorGoto0}); break;
      case StmtKind::kNop: break;
      default: Fallback(s); break;
    }
    out_->statements[myInfo].resume = Here();
    info_ = saved;
  }

  void Fallback(const Stmt& s) {
    VmInstr i{VmOp::kStatement};
    i.node = &s;
    i.c = kNoTarget;
    i.d = -1;
    uint32_t at = Emit(i);
    if (Loop* loop = InnermostDo()) loop->exits.push_back({at, false});
    if (Loop* loop = InnermostFor()) loop->exits.push_back({at, true});
  }

  Loop* InnermostDo() {
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
      if (it->isDo && !it->whileWend) return &*it;
    return nullptr;
  }
  Loop* InnermostFor() {
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
      if (!it->isDo) return &*it;
    return nullptr;
  }
  // Points the loop's exits at the current end of code.
  void CloseLoop(Loop& loop) {
    for (auto [at, isD] : loop.exits) {
      if (isD) out_->code[at].d = static_cast<int32_t>(Here());
      else out_->code[at].c = Here();
    }
  }

  void CompileAssign(const Stmt& s) {
    const Expr* target = s.target.get();
    if (IsVariableName(target) && s.value->kind == ExprKind::kBinary && s.value->op != Op::kIs) {
      // The operator's result goes straight to the variable.
      VmInstr i = BinaryInstr(s.value.get());
      i.c = VariableOperand(target);
      i.flags |= kToVariable;
      i.node = target;
      Emit(i);
      return;
    }
    if (IsDirectElementRead(s.value.get()) && (IsVariableName(target) || IsDirectElementRead(target))) {
      // t = a(j) and a(i) = a(j): the element is read where it lies.
      VmInstr i;
      if (IsVariableName(target)) {
        i.op = VmOp::kLoadElement;
        i.a = VariableOperand(target);
      } else {
        i = ElementInstr(VmOp::kMoveElement, target);
      }
      i.node = target;
      Emit(i);
      Emit(ElementInstr(VmOp::kElement, s.value.get()));
      return;
    }
    Operand value = CompileExpr(s.value.get());
    if (IsVariableName(target)) {
      VmInstr i{VmOp::kAssign};
      i.a = VariableOperand(target);
      i.b = value.value;
      i.flags = value.temp ? kRightTemp : 0;
      i.node = target;
      Emit(i);
      return;
    }
    if (IsElementOfVariable(target)) {
      VmInstr i{VmOp::kAssignElement};
      CompileIndex(target->args[0].get(), &i);
      i.a = VariableOperand(target->left.get());
      i.c = value.value;
      i.flags = value.temp ? kRightTemp : 0;
      i.node = target;
      Emit(i);
      return;
    }
    VmInstr i{VmOp::kAssignOther};
    i.b = value.value;
    i.flags = value.temp ? kRightTemp : 0;
    i.node = target;
    Emit(i);
  }

  // s = s & a & b with leaf pieces (constants and variables): nothing runs
  // between the check of what s holds and the append.
  bool CompileAppend(const Stmt& s) {
    for (const Expr* piece : s.appendPieces)
      if (!(piece->kind == ExprKind::kLiteral || (piece->kind == ExprKind::kName && piece->ref == Ref::kConstant) ||
            IsVariableName(piece)))
        return false;
    VmInstr i{VmOp::kAppend};
    i.a = VariableOperand(s.target.get());
    i.b = static_cast<uint32_t>(out_->args.size());
    i.c = static_cast<uint32_t>(s.appendPieces.size());
    for (const Expr* piece : s.appendPieces) out_->args.push_back({CompileExpr(piece).value, VmArgKind::kCopy});
    i.node = &s;
    Emit(i);
    return true;
  }

  void CompileIf(const Stmt& s) {
    std::vector<uint32_t> toEnd;
    uint32_t ifInfo = info_;
    for (const auto& branch : s.branches) {
      uint32_t skip = kNoTarget;
      if (branch.condition) {
        // A failed condition resumes with the first statement of its branch.
        info_ = NewInfo(&s);
        uint32_t conditionInfo = info_;
        tempTop_ = tempBase_;
        skip = CompileCondition(branch.condition.get(), false);
        out_->statements[conditionInfo].resume = Here();
        info_ = ifInfo;
      }
      CompileBlock(branch.body);
      if (skip != kNoTarget) {
        if (&branch != &s.branches.back()) toEnd.push_back(Emit({VmOp::kJump}));
        out_->code[skip].c = Here();
      }
    }
    for (uint32_t at : toEnd) out_->code[at].c = Here();
  }

  // Emits the jump taken when the condition is `jumpWhen`; returns it for patching.
  uint32_t CompileCondition(const Expr* e, bool jumpWhen) {
    if (e->kind == ExprKind::kBinary && IsComparison(e->op) && IsDirectElementRead(e->left.get()) &&
        IsDirectElementRead(e->right.get())) {
      VmInstr i = ElementInstr(VmOp::kJumpElements, e->left.get());
      i.binop = e->op;
      i.flags = jumpWhen ? kJumpWhenTrue : 0;
      i.node = e;
      uint32_t at = Emit(i);
      Emit(ElementInstr(VmOp::kElement, e->right.get()));
      return at;
    }
    if (e->kind == ExprKind::kBinary && IsComparison(e->op)) {
      VmInstr i = BinaryInstr(e);
      i.op = VmOpFor(VmOp::kJumpCompare, e->op);
      if (jumpWhen) i.flags |= kJumpWhenTrue;
      return Emit(i);
    }
    Operand c = CompileExpr(e);
    VmInstr i{VmOp::kJumpFalse};
    i.a = c.value;
    i.flags = (c.temp ? kLeftTemp : 0) | (jumpWhen ? kJumpWhenTrue : 0);
    return Emit(i);
  }

  void CompileFor(const Stmt& s) {
    // A failed header resumes with the body, whose Next then fails (VmStatementInfo).
    uint32_t forInfo = info_;
    info_ = NewInfo(&s);
    uint32_t headerInfo = info_;
    Operand start = CompileExpr(s.value.get());
    bool laterRunsCode = !IsLeaf(s.limit.get()) || (s.step && !IsLeaf(s.step.get()));
    if (start.borrowed && laterRunsCode) start = Copy(start);
    // Limit, step and direction live in three slots kept for the whole loop,
    // above the temporary that may hold the start value until kForStart.
    uint32_t outerBase = tempBase_;
    uint32_t hidden = std::max(tempTop_, tempBase_);
    tempBase_ = hidden + 3;
    if (tempBase_ > maxTemp_) maxTemp_ = tempBase_;
    tempTop_ = tempBase_;
    Operand limit = CompileExpr(s.limit.get());
    CopyInto(limit, hidden);
    Operand step = s.step ? CompileExpr(s.step.get()) : Operand{Constant(&OneI2()), false, false, true};
    CopyInto(step, hidden + 1);
    VmInstr prep{VmOp::kForStart};
    prep.a = VariableOperand(s.target.get());
    prep.b = start.value;
    prep.d = static_cast<int32_t>(hidden);
    prep.node = &s;
    uint32_t startAt = Emit(prep);
    uint32_t body = Here();
    out_->statements[headerInfo].resume = body;
    out_->statements[headerInfo].forSlots = static_cast<int32_t>(hidden);
    info_ = forInfo;
    loops_.push_back({});
    CompileBlock(s.body);
    VmInstr next{VmOp::kForNext};
    next.a = prep.a;
    next.c = body;
    next.d = static_cast<int32_t>(hidden);
    next.node = &s;
    Emit(next);
    out_->code[startAt].c = Here();
    CloseLoop(loops_.back());
    loops_.pop_back();
    tempBase_ = outerBase;
  }

  void CompileDo(const Stmt& s) {
    uint32_t top = Here();
    loops_.push_back({});
    loops_.back().isDo = true;
    loops_.back().whileWend = s.whileWend;
    uint32_t exitJump = kNoTarget;
    if (s.value && !s.conditionAtEnd) {
      // A failed condition resumes with the first statement of the body.
      uint32_t doInfo = info_;
      info_ = NewInfo(&s);
      uint32_t conditionInfo = info_;
      tempTop_ = tempBase_;
      exitJump = CompileCondition(s.value.get(), s.until);  // leaves when Until holds or While fails
      out_->statements[conditionInfo].resume = Here();
      info_ = doInfo;
    }
    CompileBlock(s.body);
    if (s.value && s.conditionAtEnd) {
      tempTop_ = tempBase_;
      uint32_t back = CompileCondition(s.value.get(), !s.until);  // goes round while While holds
      out_->code[back].c = top;
    } else {
      VmInstr back{VmOp::kJump};
      back.c = top;
      Emit(back);
    }
    if (exitJump != kNoTarget) out_->code[exitJump].c = Here();
    CloseLoop(loops_.back());
    loops_.pop_back();
  }

  void CompileExit(const Stmt& s) {
    Loop* loop = nullptr;
    if (s.exit == ExitKind::kDo) loop = InnermostDo();
    else if (s.exit == ExitKind::kFor) loop = InnermostFor();
    if (!loop) {
      Emit({VmOp::kReturn});
      return;
    }
    uint32_t at = Emit({VmOp::kJump});
    loop->exits.push_back({at, false});
  }

  // ---- Expressions ----

  uint32_t VariableOperand(const Expr* e) {
    switch (e->ref) {
      case Ref::kLocal: return kOperandSlot | e->slot;
      case Ref::kField: return kOperandField | e->slot;
      default: {
        auto* entry = static_cast<GlobalEntry*>(e->global);
        if (entry->kind == GlobalKind::kVariable || entry->kind == GlobalKind::kUndeclared) {
          if (auto it = aliasSlots_.find(entry); it != aliasSlots_.end()) return kOperandSlot | it->second;
          if (seen_.insert(entry).second) variables_.push_back({entry, e});
        }
        out_->globals.push_back({entry, e});
        return kOperandGlobal | static_cast<uint32_t>(out_->globals.size() - 1);
      }
    }
  }

  static uint8_t OperandFlags(const Operand& l, const Operand& r) {
    return static_cast<uint8_t>((l.temp ? kLeftTemp : 0) | (r.temp ? kRightTemp : 0) |
                                (l.constant ? kLeftConst : 0) | (r.constant ? kRightConst : 0));
  }

  Operand Copy(const Operand& o) {
    Operand t{NewTemp(), true, false, false};
    CopyInto(o, t.value);
    return t;
  }
  void CopyInto(const Operand& o, uint32_t slot) {
    VmInstr i{VmOp::kCopy};
    i.a = o.value;
    i.c = slot;
    Emit(i);
  }

  Operand CompileExpr(const Expr* e) {
    switch (e->kind) {
      case ExprKind::kLiteral: return {Constant(&e->value), false, false, true};
      case ExprKind::kName:
        if (e->ref == Ref::kConstant) return {Constant(&e->value), false, false, true};
        if (IsVariableName(e)) return {VariableOperand(e), false, true, false};
        break;
      case ExprKind::kBinary: {
        if (e->op == Op::kIs) break;
        uint32_t mark = tempTop_;
        VmInstr i = BinaryInstr(e);
        tempTop_ = mark;  // the operands' temporaries are read before the result is written
        i.c = NewTemp();
        Emit(i);
        return {i.c, true, false, false};
      }
      case ExprKind::kMember:
        if (e->left && IsObjectName(e->left.get())) return CompileMemberCall(e, e, false);
        break;
      case ExprKind::kUnary: {
        uint32_t mark = tempTop_;
        Operand o = CompileExpr(e->left.get());
        VmInstr i{VmOp::kUnary};
        i.binop = e->op;
        i.a = o.value;
        tempTop_ = mark;
        i.c = NewTemp();
        i.flags = o.temp ? kLeftTemp : 0;
        Emit(i);
        return {i.c, true, false, false};
      }
      case ExprKind::kCall:
        if (const Procedure* callee = KnownProcedure(e)) {
          if (auto call = CompileCall(e, callee)) return *call;
          break;
        }
        if (e->left->kind == ExprKind::kMember && e->left->left && IsObjectName(e->left->left.get())) {
          if (auto call = CompileMemberCallArgs(e, e->left.get(), false)) return *call;
          break;
        }
        if (auto call = CompileBuiltinCall(e)) return *call;
        if (IsElementOfVariable(e)) {
          VmInstr i{VmOp::kGetElement};
          CompileIndex(e->args[0].get(), &i);
          i.a = VariableOperand(e->left.get());
          i.c = NewTemp();
          i.node = e;
          Emit(i);
          return {i.c, true, true, false};
        }
        break;
      default:
        break;
    }
    VmInstr i{VmOp::kEval};
    i.c = NewTemp();
    i.node = e;
    Emit(i);
    return {i.c, true, false, false};
  }

  // The script procedure a call names, when it is fixed now: a global Sub
  // or Function, or a method of the class this code belongs to.
  const Procedure* KnownProcedure(const Expr* call) {
    const Expr* callee = call->left.get();
    if (callee->kind != ExprKind::kName) return nullptr;
    const Procedure* p = nullptr;
    if (callee->ref == Ref::kGlobal) {
      auto* g = static_cast<const GlobalEntry*>(callee->global);
      if (g->kind == GlobalKind::kProcedure) p = g->procedure;
    } else if (callee->ref == Ref::kMethod && procedure_.owner) {
      p = procedure_.owner->methods[callee->slot].get;
    }
    if (!p || p->params.size() != call->args.size()) return nullptr;
    return p;
  }

  // Arguments are evaluated in order; variables go by reference where the
  // parameter asks for it. Element arguments by reference stay with the tree.
  std::optional<Operand> CompileCall(const Expr* call, const Procedure* p) {
    uint32_t mark = tempTop_;
    for (size_t k = 0; k < call->args.size(); ++k) {
      const Expr* a = call->args[k].get();
      if (!a || a->parenthesized || p->params[k].byVal) continue;
      bool outer = a->kind == ExprKind::kName && a->ref == Ref::kOuter;
      bool maybeElement = a->kind == ExprKind::kCall && a->left->kind == ExprKind::kName &&
                          (IsVariableName(a->left.get()) || a->left->ref == Ref::kOuter) && !a->args.empty();
      if (outer || maybeElement) return std::nullopt;
    }
    std::vector<VmArg> args;
    for (size_t k = 0; k < call->args.size(); ++k) {
      const Expr* a = call->args[k].get();
      if (!a) {
        args.push_back({0, VmArgKind::kMissing});
        continue;
      }
      if (!a->parenthesized && IsVariableName(a) && !p->params[k].byVal) {
        args.push_back({VariableOperand(a), VmArgKind::kRef});
        continue;
      }
      args.push_back(ValueArg(call, k));
    }
    VmCall c{p, nullptr, static_cast<uint32_t>(out_->args.size()), static_cast<uint32_t>(args.size())};
    if (call->left->ref == Ref::kGlobal) c.global = static_cast<GlobalEntry*>(call->left->global);
    out_->args.insert(out_->args.end(), args.begin(), args.end());
    out_->calls.push_back(c);
    VmInstr i{VmOp::kCallScript};
    i.a = static_cast<uint32_t>(out_->calls.size() - 1);
    tempTop_ = mark;  // the arguments' temporaries are handed over before the result comes back
    i.c = NewTemp();
    i.node = call;
    Emit(i);
    return Operand{i.c, true, false, false};
  }

  // Argument k passed as a value: a temporary is handed over; a variable
  // read in place is copied first when a later argument runs code.
  // A call of a builtin function with every argument given and as many as
  // it takes (else the tree raises the error); not Eval or Execute. Its
  // arguments are constants and variables with operators: while none of
  // the variables holds an object (the guard's check), computing them runs
  // no code, so the function may read them where they lie, as the tree's
  // views do. Otherwise the guard hands the whole call to the tree.
  std::optional<Operand> CompileBuiltinCall(const Expr* call) {
    const Expr* callee = call->left.get();
    if (callee->kind != ExprKind::kName || callee->ref != Ref::kBuiltin) return std::nullopt;
    const Builtin* b = callee->builtin;
    const size_t n = call->args.size();
    if (n == 0 || n > kMaxBuiltinArgs || n < b->minArgs || n > b->maxArgs || RunsScript(b)) return std::nullopt;
    std::vector<VmArg> variables;
    for (const auto& a : call->args)
      if (!a || !PlainArgument(a.get(), &variables)) return std::nullopt;
    VmInstr guard{VmOp::kBuiltinGuard};
    guard.a = static_cast<uint32_t>(out_->args.size());
    guard.b = static_cast<uint32_t>(variables.size());
    guard.node = call;
    out_->args.insert(out_->args.end(), variables.begin(), variables.end());
    uint32_t guardAt = Emit(guard);
    uint32_t mark = tempTop_;
    std::vector<VmArg> args;
    for (size_t k = 0; k < n; ++k) {
      Operand o = CompileExpr(call->args[k].get());
      args.push_back({o.value, o.temp ? VmArgKind::kTake : VmArgKind::kCopy});
    }
    VmInstr i{VmOp::kCallBuiltin};
    i.a = static_cast<uint32_t>(out_->args.size());
    i.b = static_cast<uint32_t>(n);
    i.node = call;
    out_->args.insert(out_->args.end(), args.begin(), args.end());
    tempTop_ = mark;  // the result is written once the arguments are done with
    i.c = NewTemp();
    Emit(i);
    out_->code[guardAt].c = i.c;
    out_->code[guardAt].d = static_cast<int32_t>(Here());
    return Operand{i.c, true, false, false};
  }

  // Whether e is made of constants and variables with operators other than
  // Is; its variables are added to *variables.
  bool PlainArgument(const Expr* e, std::vector<VmArg>* variables) {
    switch (e->kind) {
      case ExprKind::kLiteral:
        return true;
      case ExprKind::kName:
        if (e->ref == Ref::kConstant) return true;
        if (!IsVariableName(e)) return false;
        variables->push_back({VariableOperand(e), VmArgKind::kCopy});
        return true;
      case ExprKind::kUnary:
        return PlainArgument(e->left.get(), variables);
      case ExprKind::kBinary:
        return e->op != Op::kIs && PlainArgument(e->left.get(), variables) &&
               PlainArgument(e->right.get(), variables);
      default:
        return false;
    }
  }

  VmArg ValueArg(const Expr* call, size_t k) {
    Operand o = CompileExpr(call->args[k].get());
    bool laterRunsCode = false;
    for (size_t j = k + 1; j < call->args.size(); ++j)
      if (call->args[j] && !IsLeaf(call->args[j].get())) laterRunsCode = true;
    if (o.borrowed && laterRunsCode) o = Copy(o);
    return {o.value, o.temp ? VmArgKind::kTake : VmArgKind::kCopy};
  }

  // The operands of a binary operator; the caller sets the destination.
  VmInstr BinaryInstr(const Expr* e) {
    Operand l = CompileExpr(e->left.get());
    // An element read in place stays so when the right side is a direct
    // element read; anything else read in place is copied before code runs.
    if (l.borrowed && !IsLeaf(e->right.get()) && !(l.temp && IsDirectElementRead(e->right.get()))) l = Copy(l);
    Operand r = CompileExpr(e->right.get());
    VmInstr i{VmOpFor(VmOp::kBinary, e->op)};
    i.binop = e->op;
    i.a = l.value;
    i.b = r.value;
    i.flags = OperandFlags(l, r);
    return i;
  }

  // An instruction naming element e, a direct element read: a(b + d).
  VmInstr ElementInstr(VmOp op, const Expr* e) {
    VmInstr i{op};
    CompileIndex(e->args[0].get(), &i);
    i.a = VariableOperand(e->left.get());
    i.node = e;
    return i;
  }

  // An element's index: `j + 1` and `j - 1` keep the whole number apart (d).
  void CompileIndex(const Expr* index, VmInstr* i) {
    if (index->kind == ExprKind::kBinary && (index->op == Op::kAdd || index->op == Op::kSub) &&
        index->right->kind == ExprKind::kLiteral &&
        (index->right->value.vt == com::VT_I2 || index->right->value.vt == com::VT_I4)) {
      int32_t k = index->right->value.vt == com::VT_I2 ? index->right->value.iVal : index->right->value.lVal;
      if (k > -65536 && k < 65536) {
        i->b = CompileExpr(index->left.get()).value;
        i->d = index->op == Op::kAdd ? k : -k;
        return;
      }
    }
    i->b = CompileExpr(index).value;
    i->d = 0;
  }

  // The arguments of a call whose procedure is known only when it runs: a
  // variable goes as its storage, and the callee copies it for a ByVal
  // parameter; other values are evaluated in order. Nullopt when the tree
  // must take the call: an argument that may be an array element (by
  // reference), or a variable followed by an argument that runs code (a
  // ByVal copy must be taken before that code runs).
  std::optional<std::vector<VmArg>> DeferredArgs(const Expr* call) {
    std::vector<VmArg> args;
    if (!call) return args;
    bool variableSeen = false;
    for (const auto& arg : call->args) {
      const Expr* a = arg.get();
      if (!a) continue;
      if (!IsLeaf(a) && variableSeen) return std::nullopt;
      if (a->parenthesized) continue;
      if (IsVariableName(a)) variableSeen = true;
      else if (a->kind == ExprKind::kName && a->ref == Ref::kOuter) return std::nullopt;
      else if (a->kind == ExprKind::kCall && a->left->kind == ExprKind::kName && !a->args.empty() &&
               (IsVariableName(a->left.get()) || a->left->ref == Ref::kOuter))
        return std::nullopt;
    }
    for (size_t k = 0; k < call->args.size(); ++k) {
      const Expr* a = call->args[k].get();
      if (!a) {
        args.push_back({0, VmArgKind::kMissing});
      } else if (!a->parenthesized && IsVariableName(a)) {
        args.push_back({VariableOperand(a), VmArgKind::kRef});
      } else {
        args.push_back(ValueArg(call, k));
      }
    }
    return args;
  }

  // object.member [args] on an object in a variable or a named item.
  // kMemberCheck takes the object (kept in a temporary for the call) and the
  // method of one of our instances or the member's DISPID on another object;
  // anything else goes to the tree before any argument runs.
  std::optional<Operand> CompileMemberCallArgs(const Expr* call, const Expr* member, bool statement) {
    VmInstr check{VmOp::kMemberCheck};
    check.a = VariableOperand(member->left.get());
    check.b = NewTemp();  // the object, for the call
    NewTemp();            // and the method (b + 1)
    uint32_t result = NewTemp();
    check.c = result;
    check.flags = statement ? kStatementCall : 0;
    check.node = call;
    size_t codeMark = out_->code.size(), constantMark = out_->constants.size(), globalMark = out_->globals.size();
    uint32_t at = Emit(check);
    auto args = DeferredArgs(call == member ? nullptr : call);
    if (!args) {
      out_->code.resize(codeMark);
      out_->constants.resize(constantMark);
      out_->globals.resize(globalMark);
      return std::nullopt;
    }
    VmCall c{nullptr, nullptr, static_cast<uint32_t>(out_->args.size()), static_cast<uint32_t>(args->size())};
    out_->args.insert(out_->args.end(), args->begin(), args->end());
    out_->calls.push_back(c);
    VmInstr i{VmOp::kCallMember};
    i.a = static_cast<uint32_t>(out_->calls.size() - 1);
    i.b = check.b;
    i.c = result;
    i.flags = check.flags;
    i.node = call;
    Emit(i);
    out_->code[at].d = static_cast<int32_t>(Here());
    return Operand{result, true, false, false};
  }
  Operand CompileMemberCall(const Expr* call, const Expr* member, bool statement) {
    if (auto o = CompileMemberCallArgs(call, member, statement)) return *o;
    VmInstr i{VmOp::kEval};
    i.c = NewTemp();
    i.node = call;
    Emit(i);
    return {i.c, true, false, false};
  }

  bool CompileCallStatement(const Stmt& s) {
    const Expr* call = s.target.get();
    if (call->kind != ExprKind::kCall) return false;
    const Expr* callee = call->left.get();
    if (callee->kind == ExprKind::kMember && callee->left && IsObjectName(callee->left.get()))
      return CompileMemberCallArgs(call, callee, true).has_value();
    if (const Procedure* p = KnownProcedure(call)) return CompileCall(call, p).has_value();
    return false;
  }

  const Procedure& procedure_;
  std::unordered_map<const GlobalEntry*, uint32_t> aliasSlots_;
  std::vector<VmGlobal> variables_;
  std::unordered_set<const GlobalEntry*> seen_;  // in variables_
  std::shared_ptr<VmCode> out_;
  std::vector<Loop> loops_;
  uint32_t info_ = 0;
  uint32_t tempBase_, tempTop_, maxTemp_;
};

}  // namespace

void UnaliasGlobal(VmCode& code, uint32_t k) {
  const uint32_t alias = kOperandSlot | (code.firstAlias + k);
  auto fix = [&](uint32_t& operand) {
    if (operand == alias) operand = kOperandGlobal | k;
  };
  // The fields that hold a variable operand, instruction by instruction
  // (vm_code.h); the others are temporaries, targets and indexes.
  for (VmInstr& i : code.code) {
    switch (i.op) {
      case VmOp::kBinary:
      case VmOp::kAdd:
      case VmOp::kSubtract:
      case VmOp::kMultiply:
        fix(i.a);
        fix(i.b);
        if (i.flags & kToVariable) fix(i.c);
        break;
      case VmOp::kAssignElement:
        fix(i.a);
        fix(i.b);
        fix(i.c);
        break;
      case VmOp::kGetElement:
      case VmOp::kJumpElements:
      case VmOp::kMoveElement:
      case VmOp::kElement:
      case VmOp::kAssign:
      case VmOp::kForStart:
      case VmOp::kJumpCompare:
      case VmOp::kJumpLt:
      case VmOp::kJumpLe:
      case VmOp::kJumpGt:
      case VmOp::kJumpGe:
      case VmOp::kJumpEq:
      case VmOp::kJumpNe:
        fix(i.a);
        fix(i.b);
        break;
      case VmOp::kUnary:
      case VmOp::kCopy:
      case VmOp::kMemberCheck:
      case VmOp::kAppend:
      case VmOp::kJumpFalse:
      case VmOp::kForNext:
      case VmOp::kLoadElement:
        fix(i.a);
        break;
      case VmOp::kAssignOther:
        fix(i.b);
        break;
      case VmOp::kEval:
      case VmOp::kBuiltinGuard:  // their operands are in code.args
      case VmOp::kCallBuiltin:
      case VmOp::kCallScript:
      case VmOp::kCallMember:
      case VmOp::kStatement:
      case VmOp::kJump:
      case VmOp::kResumeNext:
      case VmOp::kErrorGoto0:
      case VmOp::kReturn:
        break;
    }
  }
  for (VmArg& arg : code.args)  // call arguments and append pieces
    if (arg.kind != VmArgKind::kMissing) fix(arg.operand);
}

std::shared_ptr<const VmCode> CompileVm(const Procedure& p) {
  VmCompiler first(p, {});
  std::shared_ptr<const VmCode> code = first.Run();
  if (first.GlobalVariables().empty()) return code;
  // Compiled again, now that the slots the variables get are known: they
  // come before the temporaries.
  return VmCompiler(p, first.GlobalVariables()).Run();
}

}  // namespace vbs
