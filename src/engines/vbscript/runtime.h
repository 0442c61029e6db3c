// The state of one engine instance: globals, classes, compiled units, the
// Err object and the interrupt flag.
//
// Rules:
//  1. One Runtime per engine; nothing here is shared between engines, so many
//     threads run their own engines without locks. The interrupt flag is the
//     only field another thread touches, and it is atomic.
//  2. The global table only grows (entries are allocated one by one, so references stay valid:
//     ByRef arguments point into it). Names map to indices once, at compile time.
//  3. Class instances, function references and the script dispatch hold the
//     runtime through a shared_ptr; Close clears the globals, which breaks the
//     cycles through them, and marks the runtime closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/com_ptr.h"
#include "engines/script_engine.h"
#include "engines/vbscript/ast.h"
#include "engines/vbscript/value.h"

namespace vbs {

class ErrObject;
class Interpreter;

enum class GlobalKind : uint8_t {
  kUndeclared,  // named by code compiled under Option Explicit, not (yet) declared
  kVariable,
  kConstant,
  kProcedure,
  kNamedItem,
  kItemMember,  // a member of a named item added with global members
};

struct GlobalEntry {
  std::u16string name;
  std::u16string folded;
  GlobalKind kind = GlobalKind::kVariable;
  Slot value;                 // variable, constant, or the loaded named item
  Procedure* procedure = nullptr;
  bool isPublic = true;
  bool itemLoaded = false;
  bool fixedArray = false;    // declared with its size: ReDim refused, Erase keeps the size
  // A variable that global code uses without declaring it. Procedures treat
  // it as absent until it holds a value: their own undeclared names of the
  // same spelling stay locals until then.
  bool implicit = false;
  uint32_t itemFlags = 0;
  com::DISPID dispid = 0;     // kItemMember
  uint32_t itemIndex = 0;     // kItemMember: the named item's entry
};

struct FieldInfo {
  std::u16string name;
  std::u16string folded;
  bool isPublic = true;
  bool isArray = false;
  std::vector<int32_t> bounds;  // fixed array upper bounds
};

struct MethodInfo {
  std::u16string name;
  std::u16string folded;
  bool isPublic = true;
  Procedure* get = nullptr;  // Sub, Function or Property Get
  Procedure* let = nullptr;
  Procedure* set = nullptr;
};

struct ClassDef {
  std::u16string name;
  std::u16string folded;
  std::vector<FieldInfo> fields;
  std::vector<MethodInfo> methods;
  // Member name -> field index (>= 0) or ~method index (< 0).
  std::unordered_map<std::u16string, int32_t> members;
  int32_t defaultMethod = -1;
  Procedure* initialize = nullptr;
  Procedure* terminate = nullptr;
};

struct ErrState {
  int32_t number = 0;
  std::u16string description;
  std::u16string source;
  std::u16string helpFile;
  uint32_t helpContext = 0;
  void Clear() { *this = ErrState(); }
};

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Global table.
  uint32_t FindGlobal(const std::u16string& folded) const;  // kNoGlobal when absent
  uint32_t AddGlobal(std::u16string_view name, const std::u16string& folded, GlobalKind kind);
  GlobalEntry& Global(uint32_t index) { return *globals_[index]; }
  // Changes what an existing global is. Code running now stops reaching a
  // variable's storage directly before it becomes something else.
  void SetGlobalKind(GlobalEntry& g, GlobalKind kind);
  size_t GlobalCount() const { return globals_.size(); }
  static constexpr uint32_t kNoGlobal = 0xFFFFFFFFu;

  ClassDef* FindClass(const std::u16string& folded) const;
  ClassDef* AddClass(std::unique_ptr<ClassDef> def);

  void KeepUnit(std::unique_ptr<Unit> unit) { units_.push_back(std::move(unit)); }

  // The object of a named item, asked of the site once.
  com::IDispatch* NamedItem(GlobalEntry& entry);
  std::vector<uint32_t>& GlobalMemberItems() { return globalMemberItems_; }

  ErrState& err();
  com::IDispatch* ErrDispatch();

  engines::ScriptSite* site = nullptr;
  std::atomic<uint32_t> interrupt{0};  // kInterruptNone / Silent / Raise
  static constexpr uint32_t kInterruptSilent = 1;
  static constexpr uint32_t kInterruptRaise = 2;
  bool closed = false;
  // Runs every procedure on the tree walker alone, never compiling register
  // code: the tree defines what each shape means, and this mode lets tests
  // compare the two. Set by the engine option or VELMAR_VBS_TREE_ONLY.
  bool treeOnly = false;
  std::u16string source;        // the last program text given by the host, for error reports
  uint32_t depth = 0;        // nesting of entries into script code
  Interpreter& interpreter() { return *interpreter_; }

  // Drops globals (running Class_Terminate of what dies) and marks the runtime closed.
  void Shutdown();

 private:
  std::vector<std::unique_ptr<GlobalEntry>> globals_;  // entries never move
  std::unordered_map<std::u16string, uint32_t> globalIndex_;
  std::unordered_map<std::u16string, std::unique_ptr<ClassDef>> classes_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::vector<uint32_t> globalMemberItems_;
  com::ComPtr<ErrObject> errObject_;
  std::unique_ptr<Interpreter> interpreter_;
};

}  // namespace vbs
