#include "engines/jscript/js_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Stack.h>
#include <js/TracingAPI.h>
#include <jsapi.h>

#include "com/interfaces.h"

namespace jscript {
namespace {

// Generous: one context serves every page of a worker thread, and the
// default limit runs out after a few hundred globals between collections.
constexpr uint32_t kMaxHeapBytes = 0xF0000000u;
// Head room SpiderMonkey keeps below the thread's real stack end.
constexpr size_t kStackSafetyMargin = 128 * 1024;

std::mutex& ContextCreationMutex() {
  static std::mutex mutex;
  return mutex;
}

bool g_engineReady = false;       // guarded by ContextCreationMutex
int g_liveContexts = 0;           // guarded by ContextCreationMutex
bool g_shutdownRegistered = false;  // guarded by ContextCreationMutex

void ShutDownAtExit() {
  std::lock_guard lock(ContextCreationMutex());
  // A thread still holding a context at exit keeps SpiderMonkey up.
  if (g_liveContexts == 0 && g_engineReady) {
    JS_ShutDown();
    g_engineReady = false;
  }
}

size_t ThreadStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

bool InterruptCallback(JSContext* cx);

// Trivially destructible, so it can still be read after ThreadState is gone.
thread_local bool t_contextDestroyed = false;

struct ThreadState {
  JSContext* cx = nullptr;
  std::vector<InterruptTarget*> running;   // innermost last
  bool stoppedByInterrupt = false;
  std::vector<std::function<void()>> deferredReleases;
  std::shared_ptr<RootedObjectTable> roots = std::make_shared<RootedObjectTable>();
  std::unordered_set<WeakObjectCache*> weakCaches;

  ThreadState() {
    std::lock_guard lock(ContextCreationMutex());
    if (!g_engineReady) {
      if (!JS_Init()) return;
      g_engineReady = true;
      if (!g_shutdownRegistered) {
        g_shutdownRegistered = true;
        std::atexit(ShutDownAtExit);
      }
    }
    cx = JS_NewContext(kMaxHeapBytes);
    if (!cx) return;
    JS_SetGCParameter(cx, JSGC_MAX_BYTES, kMaxHeapBytes);
    // Whole collections: between an incremental collection's slices a
    // weak entry (WeakObjectCache) could hand out an object already found
    // dead, and the heaps of page scripts are small enough not to need it.
    JS_SetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED, 0);
    if (size_t stack = ThreadStackSize(); stack > 2 * kStackSafetyMargin)
      JS_SetNativeStackQuota(cx, stack - kStackSafetyMargin);
    if (!JS::InitSelfHostedCode(cx)) {
      JS_DestroyContext(cx);
      cx = nullptr;
      return;
    }
    JS_AddInterruptCallback(cx, InterruptCallback);
    JS_AddExtraGCRootsTracer(cx, TraceRoots, roots.get());
    JS_AddWeakPointerZonesCallback(cx, SweepWeakCaches, this);
    ++g_liveContexts;
  }

  ~ThreadState() {
    if (!cx) return;
    roots->KillAll();
    DrainReleases();
    JS_RemoveExtraGCRootsTracer(cx, TraceRoots, roots.get());
    JS_RemoveWeakPointerZonesCallback(cx, SweepWeakCaches);
    JS_DestroyContext(cx);
    t_contextDestroyed = true;
    // Released objects may release script objects in turn; those died with the roots.
    DrainReleases();
    std::lock_guard lock(ContextCreationMutex());
    --g_liveContexts;
  }

  void DrainReleases() {
    while (!deferredReleases.empty()) {
      std::vector<std::function<void()>> batch;
      batch.swap(deferredReleases);
      for (auto& cleanup : batch) cleanup();
    }
  }

  static void TraceRoots(JSTracer* trc, void* data) { static_cast<RootedObjectTable*>(data)->TraceAll(trc); }
  static void SweepWeakCaches(JSTracer* trc, void* data) {
    for (WeakObjectCache* cache : static_cast<ThreadState*>(data)->weakCaches) cache->Sweep(trc);
  }
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

bool InterruptCallback(JSContext*) {
  ThreadState& state = State();
  for (InterruptTarget* target : state.running)
    if (target->requested()) {
      state.stoppedByInterrupt = true;
      return false;  // uncatchable: finally blocks and catch clauses do not run
    }
  return true;
}

}  // namespace

JSContext* ThreadContext() { return t_contextDestroyed ? nullptr : State().cx; }

bool ThreadContextDestroyed() { return t_contextDestroyed; }

void InterruptTarget::Request(bool raiseError) {
  std::lock_guard lock(mutex_);
  raise_.store(raiseError, std::memory_order_release);
  requested_.store(true, std::memory_order_release);
  if (runningContext_) JS_RequestInterruptCallback(runningContext_);
}

void InterruptTarget::BeginRun(JSContext* cx) {
  std::lock_guard lock(mutex_);
  if (depth_++ == 0) {
    // A silent stop that found no run in progress is not for this run; a
    // raising one stops it.
    if (!raise_.load(std::memory_order_acquire)) requested_.store(false, std::memory_order_release);
    runningContext_ = cx;
    if (requested_.load(std::memory_order_acquire)) JS_RequestInterruptCallback(cx);
  }
}

void InterruptTarget::Reset() {
  std::lock_guard lock(mutex_);
  requested_.store(false, std::memory_order_release);
  raise_.store(false, std::memory_order_release);
}

void InterruptTarget::EndRun() {
  std::lock_guard lock(mutex_);
  if (--depth_ == 0) {
    // The run a stop was asked for is over.
    runningContext_ = nullptr;
    requested_.store(false, std::memory_order_release);
    raise_.store(false, std::memory_order_release);
  }
}

RunScope::RunScope(JSContext* cx, InterruptTarget* target) : target_(target) {
  target_->BeginRun(cx);
  State().running.push_back(target_);
}

RunScope::~RunScope() {
  auto& running = State().running;
  if (!running.empty()) running.pop_back();
  target_->EndRun();
  if (running.empty()) DrainDeferredReleases();
}

bool TakeInterruptStop() {
  ThreadState& state = State();
  return std::exchange(state.stoppedByInterrupt, false);
}

void DeferRelease(com::IUnknown* object) {
  if (object) State().deferredReleases.push_back([object] { object->Release(); });
}

void DeferCleanup(std::function<void()> cleanup) { State().deferredReleases.push_back(std::move(cleanup)); }

void DrainDeferredReleases() {
  ThreadState& state = State();
  if (!state.deferredReleases.empty()) state.DrainReleases();
}

void RootedObjectTable::Add(ObjectRoot* root) {
  std::lock_guard lock(mutex_);
  roots_.insert(root);
}

void RootedObjectTable::Remove(ObjectRoot* root) {
  std::lock_guard lock(mutex_);
  roots_.erase(root);
}

void RootedObjectTable::TraceAll(void* tracer) {
  std::lock_guard lock(mutex_);
  for (ObjectRoot* root : roots_)
    if (root->object) JS::TraceRoot(static_cast<JSTracer*>(tracer), &root->object, "jscript-outside-holder");
}

void RootedObjectTable::KillAll() {
  std::lock_guard lock(mutex_);
  alive_.store(false, std::memory_order_release);
  for (ObjectRoot* root : roots_) root->object = nullptr;
  roots_.clear();
}

WeakObjectCache::WeakObjectCache() {
  if (!t_contextDestroyed) State().weakCaches.insert(this);
}
WeakObjectCache::~WeakObjectCache() {
  if (!t_contextDestroyed) State().weakCaches.erase(this);
}

JSObject* WeakObjectCache::Find(const void* key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return nullptr;
  // A read barrier: the object may be unmarked in an incremental collection.
  JS::ExposeObjectToActiveJS(found->second);
  return found->second;
}

void WeakObjectCache::Add(const void* key, JSObject* object) { entries_[key] = object; }

void WeakObjectCache::Sweep(void* tracer) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (JS_UpdateWeakPointerAfterGCUnbarriered(static_cast<JSTracer*>(tracer), &it->second))
      ++it;
    else
      it = entries_.erase(it);
  }
}

void RegisterRoot(ObjectRoot* root, JSObject* object) {
  ThreadState& state = State();
  // A read barrier: during incremental marking the object may not be marked yet.
  JS::ExposeObjectToActiveJS(object);
  root->object = object;
  root->owner = std::this_thread::get_id();
  root->table = state.roots;
  state.roots->Add(root);
}

void UnregisterRoot(ObjectRoot* root) {
  if (root->table) {
    if (root->table->alive()) root->table->Remove(root);
    root->table.reset();
  }
  root->object = nullptr;
}

}  // namespace jscript
