#include "engines/vbscript/runtime.h"

#include <cstdlib>
#include <string_view>

#include "engines/vbscript/err_object.h"
#include "engines/vbscript/interpreter.h"

namespace vbs {

Runtime::Runtime() : errObject_(com::MakeObject<ErrObject>()), interpreter_(std::make_unique<Interpreter>(*this)) {
  const char* tree = std::getenv("VELMAR_VBS_TREE_ONLY");
  treeOnly = tree && *tree && std::string_view(tree) != "0";
}

Runtime::~Runtime() { Shutdown(); }

uint32_t Runtime::FindGlobal(const std::u16string& folded) const {
  auto it = globalIndex_.find(folded);
  return it == globalIndex_.end() ? kNoGlobal : it->second;
}

uint32_t Runtime::AddGlobal(std::u16string_view name, const std::u16string& folded, GlobalKind kind) {
  uint32_t index = static_cast<uint32_t>(globals_.size());
  globals_.push_back(std::make_unique<GlobalEntry>());
  GlobalEntry& g = *globals_.back();
  g.name = std::u16string(name);
  g.folded = folded;
  g.kind = kind;
  globalIndex_[folded] = index;
  return index;
}

void Runtime::SetGlobalKind(GlobalEntry& g, GlobalKind kind) {
  if (g.kind == GlobalKind::kVariable && kind != GlobalKind::kVariable) interpreter_->UnbindGlobal(&g);
  g.kind = kind;
}

ClassDef* Runtime::FindClass(const std::u16string& folded) const {
  auto it = classes_.find(folded);
  return it == classes_.end() ? nullptr : it->second.get();
}

ClassDef* Runtime::AddClass(std::unique_ptr<ClassDef> def) {
  ClassDef* raw = def.get();
  classes_[def->folded] = std::move(def);
  return raw;
}

com::IDispatch* Runtime::NamedItem(GlobalEntry& entry) {
  if (!entry.itemLoaded && site && !closed) {
    com::ComPtr<com::IUnknown> unknown;
    if (com::SUCCEEDED(site->GetItemInfo(entry.name, &unknown)) && unknown) {
      com::IDispatch* d = nullptr;
      if (com::SUCCEEDED(unknown->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
        ClearStorage(&entry.value);
        entry.value.vt = com::VT_DISPATCH;
        entry.value.pdispVal = d;
        entry.itemLoaded = true;
      }
    }
  }
  return entry.value.vt == com::VT_DISPATCH ? entry.value.pdispVal : nullptr;
}

ErrState& Runtime::err() { return errObject_->state(); }

com::IDispatch* Runtime::ErrDispatch() { return errObject_.get(); }

void Runtime::Shutdown() {
  if (closed) return;
  // Values die while the runtime is still open, so that Class_Terminate runs;
  // moving them out first keeps the table consistent if a terminator looks at it.
  std::vector<com::Variant> dying;
  for (auto& entry : globals_) {
    GlobalEntry& g = *entry;
    if (g.kind == GlobalKind::kVariable || g.kind == GlobalKind::kNamedItem || g.kind == GlobalKind::kConstant) {
      NormalizeSlot(&g.value);
      com::Variant v;
      *static_cast<com::VARIANT*>(&v) = g.value;
      g.value.vt = com::VT_EMPTY;
      g.itemLoaded = false;
      dying.push_back(std::move(v));
    }
  }
  try {
    dying.clear();
  } catch (...) {
  }
  closed = true;
}

}  // namespace vbs
