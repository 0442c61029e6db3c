/*
 * Binds every name in a parsed Unit to where it lives. It first registers the unit's classes and
 * procedures with the runtime. It then declares Dim and Const names, either as runtime globals or
 * as hoisted locals. Finally it resolves each procedure body, the global body and any expression,
 * binding every name to a constant, a local slot, an outer frame slot, a class field or method, a
 * global, a builtin or a named-item member. Classes and procedures are declared before any body is
 * resolved, so bodies can refer to them whatever the order in the text. Execute text run inside a
 * procedure arrives with an OuterScope chain, and the local names of that chain are searched after
 * the text's own locals.
 */
#include "engines/vbscript/compiler.h"

#include <unordered_map>
#include <unordered_set>

#include "com/safearray.h"
#include "com/variant_convert.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/runtime.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs {
namespace {

// Marks a member expression such as ".x" that stands outside any With block.
constexpr uint32_t kNoWith = 0xFFFFFFFFu;

// Naming state of one procedure, or of the global body, while its names are resolved.
struct Scope {
  Procedure* procedure = nullptr;
  std::unordered_map<std::u16string, uint32_t> locals;
  std::unordered_map<std::u16string, com::Variant> constants;
  ClassDef* owner = nullptr;
  const OuterScope* outer = nullptr;
  bool globalLevel = false;  // names declared here are globals
  // Hidden slots of the enclosing With targets, innermost last.
  std::vector<uint32_t> withSlots;
  std::unordered_map<std::u16string, bool> fixedArrays;  // locals declared with their size
  // Maps a local created at first use to its entry in the procedure's lateNames, so every later
  // use can be recorded there.
  std::unordered_map<uint32_t, size_t> lateSlots;  // implicit local slot -> procedure's lateNames entry
};

// The value of a Const initialiser (a literal, maybe negated).
com::Variant ConstantValue(const Expr& e) {
  // A unary node is folded at compile time, so "Const x = -5" stores UnaryOp(kNeg, 5).
  if (e.kind == ExprKind::kUnary) return UnaryOp(Op::kNeg, ConstantValue(*e.left));
  // Nothing as a constant is an empty VT_DISPATCH.
  if (e.kind == ExprKind::kNothing) {
    com::Variant v;
    v.vt = com::VT_DISPATCH;
    v.pdispVal = nullptr;
    return v;
  }
  return e.value;
}

class Compiler {
 public:
  Compiler(Runtime& rt, Unit& unit, const OuterScope* outer) : rt_(rt), unit_(unit), outer_(outer) {
    // Option Explicit binds the text that states it: each ParseScriptText,
    // Execute and ExecuteGlobal text decides for itself.
    explicit_ = unit.optionExplicit;
  }

  void Compile() {
    // Declarations become runtime globals for top-level text, or when the outer frame is the
    // global one; otherwise they become locals of the text's own global procedure.
    bool globalLevel = outer_ == nullptr || outer_->globalFrame;
    DeclareClasses();
    DeclareProcedures();
    Scope global;
    global.procedure = &unit_.global;
    global.outer = outer_;
    global.globalLevel = globalLevel;
    global.owner = outer_ ? outer_->owner : nullptr;
    // Code with an outer scope is dynamic: repeated Dims are skipped, Dim of an outer name reuses
    // that variable, and no late local bindings are recorded.
    unit_.global.dynamic = outer_ != nullptr;
    if (globalLevel) {
      DeclareGlobals(unit_.global.body);
    } else {
      Hoist(global, unit_.global.body);
    }
    globalConstants_ = &global.constants;
    // Procedure bodies are resolved before the global body, so a name the global body creates
    // implicitly is not yet a global when a procedure refers to it.
    for (auto& p : unit_.procedures) CompileProcedure(*p, nullptr);
    for (auto& c : unit_.classes)
      for (auto& p : c->procedures) CompileProcedure(*p, p->owner);
    ResolveBlock(global, unit_.global.body);
    // An expression unit is resolved in the same global scope as the body.
    if (unit_.expression) ResolveExpr(global, unit_.expression.get());
  }

 private:
  // ---- Declarations ---------------------------------------------------------

  void DeclareClasses() {
    for (auto& decl : unit_.classes) {
      auto def = std::make_unique<ClassDef>();
      def->name = decl->name;
      def->folded = decl->folded;
      for (auto& f : decl->fields) {
        // A field name repeated in one class is reported at the class declaration.
        if (def->members.count(f.folded)) RaiseCompile(kErrNameRedefined, decl->line, decl->column);
        FieldInfo info;
        info.name = f.name;
        info.folded = f.folded;
        info.isPublic = f.isPublic;
        info.isArray = f.isArray;
        for (auto& b : f.bounds) {
          // Field sizes must be literals, as in "Private a(5)"; each is converted with ToInt32.
          if (b->kind != ExprKind::kLiteral) RaiseCompile(kErrExpectedInteger, b->line, b->column);
          info.bounds.push_back(ToInt32(b->value));
        }
        // Non-negative member values index fields.
        def->members[f.folded] = static_cast<int32_t>(def->fields.size());
        def->fields.push_back(std::move(info));
      }
      for (auto& p : decl->procedures) {
        p->owner = def.get();
        // Class_Initialize and Class_Terminate are recognised only when declared as Subs.
        if (p->folded == u"class_initialize" && p->kind == ProcKind::kSub) def->initialize = p.get();
        if (p->folded == u"class_terminate" && p->kind == ProcKind::kSub) def->terminate = p.get();
        // Property Get, Let and Set of one name share one MethodInfo, stored as ~index (method 0
        // is -1). A name already taken by a field is a redefinition.
        auto it = def->members.find(p->folded);
        int32_t index;
        if (it == def->members.end()) {
          index = static_cast<int32_t>(def->methods.size());
          MethodInfo m;
          m.name = p->name;
          m.folded = p->folded;
          m.isPublic = p->isPublic;
          def->methods.push_back(std::move(m));
          def->members[p->folded] = ~index;
        } else {
          if (it->second >= 0) RaiseCompile(kErrNameRedefined, p->line, p->column);
          index = ~it->second;
        }
        MethodInfo& m = def->methods[index];
        // Let and Set accessors have their own places; every other kind, including Sub and
        // Function, fills get. A place filled twice is a redefinition.
        Procedure** place = p->kind == ProcKind::kPropertyLet   ? &m.let
                            : p->kind == ProcKind::kPropertySet ? &m.set
                                                                : &m.get;
        if (*place) RaiseCompile(kErrNameRedefined, p->line, p->column);
        *place = p.get();
        // A member is public if any one of its accessors is.
        if (p->isPublic) m.isPublic = true;
        if (p->isDefault) def->defaultMethod = index;
      }
      // The class name is checked against classes that are already registered, including those
      // from earlier texts.
      if (rt_.FindClass(def->folded)) RaiseCompile(kErrNameRedefined, decl->line, decl->column);
      rt_.AddClass(std::move(def));
    }
  }

  void DeclareProcedures() {
    for (auto& p : unit_.procedures) {
      // A procedure reuses an existing global entry of its name, such as a variable from an
      // earlier text; constants and named items cannot be replaced.
      uint32_t index = rt_.FindGlobal(p->folded);
      if (index == Runtime::kNoGlobal) index = rt_.AddGlobal(p->name, p->folded, GlobalKind::kProcedure);
      GlobalEntry& g = rt_.Global(index);
      if (g.kind == GlobalKind::kConstant || g.kind == GlobalKind::kNamedItem)
        RaiseCompile(kErrNameRedefined, p->line, p->column);
      rt_.SetGlobalKind(g, GlobalKind::kProcedure);
      g.procedure = p.get();
      g.isPublic = p->isPublic;
      // Any value a variable of this name held is dropped.
      ClearStorage(&g.value);
    }
  }

  // Dim, Public, Private and Const anywhere in global code declare globals.
  void DeclareGlobals(Block& block) {
    for (auto& s : block) {
      if (s->kind == StmtKind::kDim || s->kind == StmtKind::kConst) {
        for (auto& d : s->decls) {
          // One text declares a name once; another text may declare it again.
          if (!declaredHere_.insert(d.folded).second) RaiseCompile(kErrNameRedefined, d.line, d.column);
          uint32_t index = rt_.FindGlobal(d.folded);
          if (index == Runtime::kNoGlobal) {
            index = rt_.AddGlobal(d.name, d.folded, GlobalKind::kVariable);
          } else {
            GlobalEntry& g = rt_.Global(index);
            if (g.kind == GlobalKind::kProcedure || g.kind == GlobalKind::kConstant) {
              // Redefining what this same unit declared is an error; what an
              // earlier text declared is replaced (ExecuteGlobal).
              bool ours = false;
              // The entry counts as ours when its procedure was declared by this unit.
              for (auto& p : unit_.procedures) ours |= p.get() == g.procedure;
              // A constant cannot be redeclared, whichever text declared it.
              if (ours || g.kind == GlobalKind::kConstant) RaiseCompile(kErrNameRedefined, d.line, d.column);
            }
            // A named item keeps its kind; a Dim of its name only clears the implicit flag.
            if (g.kind != GlobalKind::kNamedItem) rt_.SetGlobalKind(g, GlobalKind::kVariable);
          }
          // A declared name no longer counts as implicitly created, so procedures may bind to it
          // (see ImplicitGlobal).
          rt_.Global(index).implicit = false;
          // "Dim a(3)" marks a fixed-size array, which IsFixedArray reports for ReDim and Erase.
          if (s->kind == StmtKind::kDim && d.isArray && !d.bounds.empty()) rt_.Global(index).fixedArray = true;
          if (s->kind == StmtKind::kConst) {
            GlobalEntry& g = rt_.Global(index);
            rt_.SetGlobalKind(g, GlobalKind::kConstant);
            // A Const's initialiser is held in bounds[0] and evaluated once here.
            StoreValue(&g.value, ConstantValue(*d.bounds[0]));
          }
        }
      }
      // Declarations inside If, Select and loop bodies count as well.
      ForEachChildBlock(*s, [this](Block& b) { DeclareGlobals(b); });
    }
  }

  template <class F>
  static void ForEachChildBlock(Stmt& s, F&& f) {
    for (auto& b : s.branches) f(b.body);
    for (auto& c : s.cases) f(c.body);
    f(s.body);
  }

  uint32_t AddLocal(Scope& scope, const std::u16string& folded) {
    Procedure* p = scope.procedure;
    // Slots are numbered in declaration order. An empty name is a hidden slot (a Sub's slot 0, For
    // state, With targets): it is recorded in localNames but cannot be found by name.
    uint32_t slot = p->localCount++;
    p->localNames.push_back(folded);
    if (!folded.empty()) scope.locals[folded] = slot;
    return slot;
  }

  // Dim and Const anywhere in a procedure declare locals for all of it.
  void Hoist(Scope& scope, Block& block) {
    for (auto& s : block) {
      if (s->kind == StmtKind::kDim || s->kind == StmtKind::kConst) {
        for (auto& d : s->decls) {
          // A repeated name is an error if a Const is involved. A repeated Dim is skipped only in
          // dynamic code.
          if (scope.locals.count(d.folded)) {
            if (s->kind == StmtKind::kConst || scope.constants.count(d.folded))
              RaiseCompile(kErrNameRedefined, d.line, d.column);
            if (scope.procedure->dynamic) continue;
            RaiseCompile(kErrNameRedefined, d.line, d.column);
          }
          // Dim in code that Execute runs inside a procedure declares in the
          // procedure: a name the procedure has is that variable (its later
          // statements see what the text stored).
          if (s->kind == StmtKind::kDim && scope.procedure->dynamic && OuterHas(scope.outer, d.folded)) continue;
          AddLocal(scope, d.folded);
          // A Const gets both a slot and a value. Lookups check constants first and so use the
          // value; the slot serves the Const statement itself (see ResolveStmt).
          if (s->kind == StmtKind::kConst) scope.constants[d.folded] = ConstantValue(*d.bounds[0]);
          else if (d.isArray && !d.bounds.empty()) scope.fixedArrays[d.folded] = true;
        }
      }
      ForEachChildBlock(*s, [&](Block& b) { Hoist(scope, b); });
    }
  }

  static bool OuterHas(const OuterScope* outer, const std::u16string& folded) {
    // Every frame of the outer chain is searched; hidden slots with empty names are skipped.
    for (const OuterScope* o = outer; o; o = o->next)
      for (const auto& name : o->procedure->localNames)
        if (!name.empty() && name == folded) return true;
    return false;
  }

  void CompileProcedure(Procedure& p, ClassDef* owner) {
    Scope scope;
    scope.procedure = &p;
    scope.owner = owner;
    // Slot tables are reset, so slot numbering starts at 0.
    p.localCount = 0;
    p.localNames.clear();
    p.lateNames.clear();
    // Slot 0: the result, named after the procedure in Functions and Property Get.
    bool hasResult = p.kind == ProcKind::kFunction || p.kind == ProcKind::kPropertyGet;
    // A Sub still takes slot 0, unnamed, so parameters always start at slot 1.
    AddLocal(scope, hasResult ? p.folded : std::u16string());
    p.firstParam = 1;
    for (auto& param : p.params) {
      // A duplicate parameter name is reported at the procedure's position.
      if (scope.locals.count(param.folded)) RaiseCompile(kErrNameRedefined, p.line, p.column);
      AddLocal(scope, param.folded);
    }
    // Hoisting comes first, so a name declared further down is already a local when an earlier
    // statement uses it.
    Hoist(scope, p.body);
    ResolveBlock(scope, p.body);
  }

  // ---- Names ----------------------------------------------------------------

  void ResolveName(Scope& scope, Expr* e) {
    ResolveNameKind(scope, e);
    if (e->ref == Ref::kGlobal) e->global = &rt_.Global(e->slot);
    // Every use of a local created at first use is recorded in its lateNames entry.
    if (e->ref == Ref::kLocal && !scope.lateSlots.empty()) {
      auto late = scope.lateSlots.find(e->slot);
      if (late != scope.lateSlots.end()) scope.procedure->lateNames[late->second].uses.push_back(e);
    }
  }

  void ResolveNameKind(Scope& scope, Expr* e) {
    const std::u16string& name = e->folded;
    // Lookup order: constants, locals, outer frames, class members, runtime globals, builtin
    // constants, builtin functions, members of named items, and finally creation of a new
    // variable.
    auto c = scope.constants.find(name);
    if (c != scope.constants.end()) {
      e->ref = Ref::kConstant;
      e->value = c->second;
      return;
    }
    auto l = scope.locals.find(name);
    if (l != scope.locals.end()) {
      e->ref = Ref::kLocal;
      e->slot = l->second;
      return;
    }
    // The nearest outer frame has depth 1, the next depth 2, and so on.
    uint32_t depth = 1;
    for (const OuterScope* o = scope.outer; o; o = o->next, ++depth) {
      const auto& names = o->procedure->localNames;
      for (uint32_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i] == name) {
          e->ref = Ref::kOuter;
          e->depth = depth;
          e->slot = i;
          return;
        }
    }
    if (scope.owner) {
      auto m = scope.owner->members.find(name);
      if (m != scope.owner->members.end()) {
        if (m->second >= 0) {
          e->ref = Ref::kField;
          e->slot = static_cast<uint32_t>(m->second);
        } else {
          e->ref = Ref::kMethod;
          e->slot = static_cast<uint32_t>(~m->second);
        }
        return;
      }
    }
    uint32_t g = rt_.FindGlobal(name);
    // Implicitly created global variables are visible only from global-level code; inside
    // procedures the lookup moves on to builtins.
    if (g != Runtime::kNoGlobal && !(ImplicitGlobal(g) && !scope.globalLevel)) {
      GlobalEntry& entry = rt_.Global(g);
      if (entry.kind == GlobalKind::kConstant) {
        e->ref = Ref::kConstant;
        // A global constant's value is copied into the expression.
        e->value = LoadSlot(&entry.value);
        return;
      }
      e->ref = Ref::kGlobal;
      e->slot = g;
      return;
    }
    com::Variant constant;
    if (FindBuiltinConstant(name, &constant)) {
      e->ref = Ref::kConstant;
      e->value = std::move(constant);
      return;
    }
    if (const Builtin* b = FindBuiltin(name)) {
      e->ref = Ref::kBuiltin;
      e->builtin = b;
      return;
    }
    if (ResolveGlobalMember(e)) return;
    // Reached for an implicit global seen from a procedure: under Option Explicit the name still
    // binds to that global.
    if (g != Runtime::kNoGlobal && (scope.globalLevel || explicit_)) {
      e->ref = Ref::kGlobal;
      e->slot = g;
      return;
    }
    if (scope.globalLevel || explicit_) {
      e->ref = Ref::kGlobal;
      // Under Option Explicit the new global is kUndeclared and not implicit; without it, the
      // global is an implicit variable.
      e->slot = rt_.AddGlobal(e->name, name, explicit_ ? GlobalKind::kUndeclared : GlobalKind::kVariable);
      rt_.Global(e->slot).implicit = !explicit_;
      return;
    }
    // Inside a procedure without Option Explicit, an unknown name becomes a new local at its first
    // use.
    e->ref = Ref::kLocal;
    e->slot = AddLocal(scope, name);
    // Globals may still appear before the code runs (named items are added
    // after the parse): the interpreter decides at the first call.
    if (!scope.procedure->dynamic) {
      // Records the index of the entry about to be pushed; its uses list fills as ResolveName
      // meets the name.
      scope.lateSlots[e->slot] = scope.procedure->lateNames.size();
      scope.procedure->lateNames.push_back({name, e->slot, {}});
    }
  }

  // True for a variable that was created by assignment without any Dim.
  bool ImplicitGlobal(uint32_t index) {
    const GlobalEntry& entry = rt_.Global(index);
    return entry.kind == GlobalKind::kVariable && entry.implicit;
  }

  // A member of a named item added with global members.
  bool ResolveGlobalMember(Expr* e) {
    // Named items with global members are asked in turn; the first whose GetIDsOfNames accepts the
    // name gets a new kItemMember global carrying its DISPID and item index.
    for (uint32_t item : rt_.GlobalMemberItems()) {
      com::IDispatch* d = rt_.NamedItem(rt_.Global(item));
      // Items that have no dispatch yet are skipped.
      if (!d) continue;
      const com::OLECHAR* names[] = {e->name.c_str()};
      com::DISPID id = 0;
      if (com::SUCCEEDED(d->GetIDsOfNames(com::IID_NULL, names, 1, com::LOCALE_USER_DEFAULT, &id))) {
        uint32_t index = rt_.AddGlobal(e->name, e->folded, GlobalKind::kItemMember);
        rt_.Global(index).dispid = id;
        rt_.Global(index).itemIndex = item;
        e->ref = Ref::kGlobal;
        e->slot = index;
        return true;
      }
    }
    return false;
  }

  void ResolveExpr(Scope& scope, Expr* e) {
    if (!e) return;
    ResolveExprKind(scope, e);
    if (e->kind == ExprKind::kName && e->ref == Ref::kGlobal) e->global = &rt_.Global(e->slot);
  }

  void ResolveExprKind(Scope& scope, Expr* e) {
    switch (e->kind) {
      case ExprKind::kLiteral:
      case ExprKind::kNothing:
      case ExprKind::kNew:
        return;
      case ExprKind::kName:
        ResolveName(scope, e);
        return;
      case ExprKind::kMember:
        if (e->left) ResolveExpr(scope, e->left.get());
        else e->slot = scope.withSlots.empty() ? kNoWith : scope.withSlots.back();
        return;
      case ExprKind::kCall: {
        Expr* callee = e->left.get();
        ResolveExpr(scope, callee);
        // Inside Function Fact, "Fact(n - 1)" first resolves to result slot 0. The mapping is
        // removed so the name resolves to the procedure itself, then restored so a bare "Fact"
        // remains the result.
        if (callee->kind == ExprKind::kName && callee->ref == Ref::kLocal && callee->slot == 0 && !e->args.empty() &&
            callee->folded == scope.procedure->folded && !scope.procedure->dynamic) {
          // Inside Function F, "F(x)" calls F again; a bare "F" is the result.
          auto it = scope.locals.find(callee->folded);
          scope.locals.erase(it);
          ResolveName(scope, callee);
          scope.locals[callee->folded] = 0;
        }
        for (auto& a : e->args) ResolveExpr(scope, a.get());
        return;
      }
      case ExprKind::kUnary:
        ResolveExpr(scope, e->left.get());
        return;
      case ExprKind::kBinary:
        ResolveExpr(scope, e->left.get());
        ResolveExpr(scope, e->right.get());
        return;
      case ExprKind::kMe: {
        bool inClass = scope.owner != nullptr;
        // Me is allowed only inside a class.
        if (!inClass) RaiseCompile(kErrInvalidMe, e->line, e->column);
        return;
      }
    }
  }

  void ResolveBlock(Scope& scope, Block& block) {
    for (auto& s : block) ResolveStmt(scope, *s);
  }

  void ResolveStmt(Scope& scope, Stmt& s) {
    if (scope.procedure->dynamic) s.positioned = false;
    switch (s.kind) {
      case StmtKind::kAssign:
      case StmtKind::kSet:
        ResolveExpr(scope, s.target.get());
        ResolveExpr(scope, s.value.get());
        // Only a plain assignment, not Set, is checked for the append form.
        if (s.kind == StmtKind::kAssign) FindAppendForm(s);
        break;
      case StmtKind::kCall:
        ResolveExpr(scope, s.target.get());
        break;
      case StmtKind::kIf:
        for (auto& b : s.branches) {
          ResolveExpr(scope, b.condition.get());
          ResolveBlock(scope, b.body);
        }
        break;
      case StmtKind::kSelect:
        ResolveExpr(scope, s.value.get());
        for (auto& c : s.cases) {
          for (auto& t : c.tests) {
            ResolveExpr(scope, t.value.get());
            ResolveExpr(scope, t.upper.get());
          }
          ResolveBlock(scope, c.body);
        }
        break;
      case StmtKind::kFor:
        ResolveLoopVariable(scope, s.target.get());
        ResolveExpr(scope, s.value.get());
        ResolveExpr(scope, s.limit.get());
        ResolveExpr(scope, s.step.get());
        // For takes two hidden slots in a row: s.slot and s.slot + 1.
        s.slot = AddLocal(scope, std::u16string());
        AddLocal(scope, std::u16string());
        ResolveBlock(scope, s.body);
        break;
      case StmtKind::kForEach:
        ResolveLoopVariable(scope, s.target.get());
        ResolveExpr(scope, s.value.get());
        ResolveBlock(scope, s.body);
        break;
      case StmtKind::kDo:
        ResolveExpr(scope, s.value.get());
        ResolveBlock(scope, s.body);
        break;
      case StmtKind::kDim:
      case StmtKind::kReDim:
      case StmtKind::kConst:
        for (auto& d : s.decls) {
          // Each declaration gets a synthesized name expression as its target, resolved like any
          // other name.
          auto target = std::make_unique<Expr>();
          target->kind = ExprKind::kName;
          target->name = d.name;
          target->folded = d.folded;
          target->line = d.line;
          target->column = d.column;
          if (s.kind == StmtKind::kConst) {
            // The constant's own slot, so that code run by Execute finds it.
            auto saved = scope.constants.find(d.folded);
            com::Variant value;
            bool had = saved != scope.constants.end();
            if (had) {
              value = saved->second;
              scope.constants.erase(saved);
            }
            ResolveName(scope, target.get());
            if (had) scope.constants[d.folded] = value;
            if (target->ref == Ref::kConstant) target->ref = Ref::kUnresolved;  // a global constant: nothing to store
          } else {
            ResolveName(scope, target.get());
          }
          // ReDim records whether its target was declared with a size.
          if (s.kind == StmtKind::kReDim) d.fixedArray = IsFixedArray(scope, target.get());
          d.target = std::move(target);
          // A Const's bounds[0] is its already-folded initialiser and is not resolved.
          if (s.kind != StmtKind::kConst)
            for (auto& b : d.bounds) ResolveExpr(scope, b.get());
        }
        break;
      case StmtKind::kErase:
        ResolveExpr(scope, s.target.get());
        s.fixedArray = IsFixedArray(scope, s.target.get());
        break;
      case StmtKind::kWith:
        ResolveExpr(scope, s.target.get());
        // The With target is kept in a fresh hidden slot; pushing it before the body and popping
        // it after lets With blocks nest.
        s.slot = AddLocal(scope, std::u16string());
        scope.withSlots.push_back(s.slot);
        ResolveBlock(scope, s.body);
        scope.withSlots.pop_back();
        break;
      case StmtKind::kExit:
      case StmtKind::kOnErrorResumeNext:
      case StmtKind::kOnErrorGoto0:
      case StmtKind::kNop:
        break;
    }
  }

  // "s = s & a & b" appends a and b to s in place (see value.h).
  static void FindAppendForm(Stmt& s) {
    const Expr* target = s.target.get();
    if (target->kind != ExprKind::kName ||
        (target->ref != Ref::kLocal && target->ref != Ref::kGlobal && target->ref != Ref::kField))
      return;
    std::vector<const Expr*> pieces;
    const Expr* e = s.value.get();
    // "s = s & a & b" parses as ((s & a) & b). Walking the left spine collects b and then a, each
    // inserted at the front, giving [a, b], and stops at s. Parentheses end the walk.
    while (e->kind == ExprKind::kBinary && e->op == Op::kConcat && !e->parenthesized) {
      pieces.insert(pieces.begin(), e->right.get());
      e = e->left.get();
    }
    // An empty chain, or one longer than kMaxAppendPieces, stays an ordinary assignment.
    if (pieces.empty() || pieces.size() > kMaxAppendPieces) return;
    // The leftmost operand must be the target itself: the same kind of reference and the same
    // slot.
    if (e->kind == ExprKind::kName && e->ref == target->ref && e->slot == target->slot) s.appendPieces = std::move(pieces);
  }

  bool IsFixedArray(Scope& scope, const Expr* name) {
    switch (name->ref) {
      // Locals are looked up by name in fixedArrays, globals by their entry's flag, and fields by
      // their declared sizes; any other reference is not fixed.
      case Ref::kLocal: return scope.fixedArrays.count(name->folded) != 0;
      case Ref::kGlobal: return rt_.Global(name->slot).fixedArray;
      case Ref::kField: {
        const FieldInfo& field = scope.owner->fields[name->slot];
        return field.isArray && !field.bounds.empty();
      }
      default: return false;
    }
  }

  void ResolveLoopVariable(Scope& scope, Expr* var) {
    ResolveName(scope, var);
    // A loop variable must be a plain variable (local, global, field or outer slot); constants,
    // builtins and methods are rejected.
    if (var->ref != Ref::kLocal && var->ref != Ref::kGlobal && var->ref != Ref::kField && var->ref != Ref::kOuter)
      RaiseCompile(kErrInvalidForVariable, var->line, var->column);
  }

  Runtime& rt_;
  Unit& unit_;
  const OuterScope* outer_;
  bool explicit_ = false;
  std::unordered_set<std::u16string> declaredHere_;  // global names this unit's Dim and Const declared
  std::unordered_map<std::u16string, com::Variant>* globalConstants_ = nullptr;
};

}  // namespace

void CompileUnit(Runtime& runtime, Unit& unit, const OuterScope* outer) {
  // outer is null for top-level text and non-null for text compiled inside a running scope.
  Compiler(runtime, unit, outer).Compile();
}

}  // namespace vbs
