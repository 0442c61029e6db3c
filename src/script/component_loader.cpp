#include "script/component_loader.h"

#include <unordered_map>

#include "com/class_registry.h"
#include "com/codepage.h"
#include "core/script_raise.h"
#include "os/interface_table.h"
#include "os/main_thread.h"
#include "os/thread_context.h"
#include "package/path_rule.h"
#include "script/kel_script_object.h"

namespace script {

namespace {

using ComponentPool = std::unordered_map<std::string, com::ComPtr<CKelScriptObject>>;

ComponentPool* ThreadPool(bool create) {
  os::ThreadContext* context = os::CurrentThreadContext();
  if (!context) return nullptr;
  auto* pool = static_cast<ComponentPool*>(context->componentPool());
  if (!pool && create) {
    pool = new ComponentPool();
    context->SetComponentPool(pool, [](void* p) { delete static_cast<ComponentPool*>(p); });
  }
  return pool;
}

// The outcome of one load, carried back from the thread that made it.
struct Loaded {
  com::ComPtr<CKelScriptObject> object;  // null on failure
  int32_t result = kLoadOk;
  ScriptErrorRecord error;
};

Loaded LoadHere(const std::string& path, bool init) {
  Loaded loaded;
  loaded.object = com::ComPtr<CKelScriptObject>::Attach(new CKelScriptObject);
  loaded.result = loaded.object->Load(path);
  if (loaded.result == kLoadOk && init) loaded.result = loaded.object->Init();
  if (loaded.result != kLoadOk) {
    loaded.error = loaded.object->error();
    loaded.object = nullptr;  // released here, on the thread that made it
  }
  return loaded;
}

[[noreturn]] void RaiseLoadFailure(const std::string& path, const Loaded& loaded) {
  if (loaded.result == kLoadNotFound) core::RaiseError(std::string(kFileNotFoundText) + path);
  core::RaiseError(FileLineReport(loaded.error));
}

}  // namespace

com::ComPtr<com::IDispatch> LoadComponent(const std::string& path, bool mainThread) {
  ComponentPool* pool = ThreadPool(false);
  if (os::ThreadContext* context = os::CurrentThreadContext()) context->RunInbox();
  if (!mainThread && pool) {
    auto found = pool->find(path);
    if (found != pool->end()) return found->second->Object();
  }
  Loaded loaded;
  if (mainThread) {
    if (!os::CallOnMainThread([&] { loaded = LoadHere(path, true); })) core::RaiseStatus(os::RPC_E_DISCONNECTED);
  } else {
    loaded = LoadHere(path, true);
  }
  if (!loaded.object) RaiseLoadFailure(path, loaded);
  if (loaded.object->pooled()) {
    if (ComponentPool* own = ThreadPool(true)) (*own)[path] = loaded.object;
  }
  return loaded.object->Object();
}

void ReleaseThreadComponents() {
  os::ThreadContext* context = os::CurrentThreadContext();
  if (!context) return;
  context->SetComponentPool(nullptr, nullptr);
  context->RunInbox();
}

void RegisterComponentClass(const std::string& path) {
  Loaded loaded = LoadHere(path, false);
  if (!loaded.object) RaiseLoadFailure(path, loaded);
  std::u16string progId = com::Utf8ToUtf16(loaded.object->progId());
  com::CLSID clsid = loaded.object->classId();
  loaded.object = nullptr;
  if (progId.empty() || clsid == com::GUID_NULL) core::RaiseError(std::string(kNoRegistrationText) + path);
  const std::string key = pkg::LowerAscii(path);
  com::RegisterClass(progId, clsid, [key](com::REFIID riid, void** out) -> com::HRESULT {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    com::ComPtr<com::IDispatch> face;
    try {
      face = LoadComponent(key, false);
    } catch (...) {
      return com::CO_E_CLASSSTRING;
    }
    return face->QueryInterface(riid, out);
  });
}

}  // namespace script
