// The SpiderMonkey side of a thread: one JSContext per thread, created on
// first use and destroyed when the thread ends.
//
// Rules that always hold:
//  1. JS_Init runs once per process, before the first context, under
//     ContextCreationMutex (SpiderMonkey wants its first context made alone).
//  2. A context is used only by the thread that created it. The one exception
//     is JS_RequestInterruptCallback, which InterruptTarget calls under its
//     own mutex while the owning thread is inside a run.
//  3. Nothing below releases a foreign object from inside the garbage
//     collector: finalizers hand their references to DeferRelease, and the
//     thread drops them at the end of the next run (DrainDeferredReleases).
//  4. Script objects handed out as automation objects are GC roots listed in
//     the thread's RootedObjectTable; the table is emptied (and each entry
//     marked dead) before the context goes away.
//  5. Collections are whole (not incremental), so weak entries
//     (WeakObjectCache) are swept before any script can read them again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct JSContext;
class JSObject;

namespace com {
struct IUnknown;
}

namespace jscript {

// The calling thread's context; nullptr when SpiderMonkey cannot start or
// the thread's context was already destroyed (the thread is ending).
JSContext* ThreadContext();
// Whether the thread's context is gone: objects that still hold roots in it
// (an engine destroyed by a static destructor) must leave them alone.
bool ThreadContextDestroyed();

// The state an engine shares with any thread that may interrupt it.
class InterruptTarget {
 public:
  // Any thread: asks the running script to stop at its next check.
  void Request(bool raiseError);
  // Owner thread: a new run starts on cx; an older silent request is
  // forgotten. When the outermost run ends, every request is.
  void BeginRun(JSContext* cx);
  // Owner thread: forgets every request (the engine starts afresh).
  void Reset();
  void EndRun();
  bool requested() const { return requested_.load(std::memory_order_acquire); }
  bool raiseError() const { return raise_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> requested_{false};
  std::atomic<bool> raise_{false};
  std::mutex mutex_;
  JSContext* runningContext_ = nullptr;  // guarded by mutex_; set while a run is on
  int depth_ = 0;                        // guarded by mutex_; nested runs of one engine
};

// Marks the calling thread as running code for target until destroyed. The
// interrupt callback stops the run when any target on the stack asks for it.
class RunScope {
 public:
  RunScope(JSContext* cx, InterruptTarget* target);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  InterruptTarget* target_;
};

// Whether the interrupt callback stopped the current thread's run.
bool TakeInterruptStop();

// Releases a reference (or runs a clean-up) later, outside the garbage
// collector, on this thread.
void DeferRelease(com::IUnknown* object);
void DeferCleanup(std::function<void()> cleanup);
void DrainDeferredReleases();

// A script object kept alive for an outside holder. Created and traced on
// the owner thread; Detach may run on any thread.
class RootedObjectTable;
struct ObjectRoot {
  JSObject* object = nullptr;  // traced as a root while listed; null once the thread ended
  std::thread::id owner;
  std::shared_ptr<RootedObjectTable> table;
};

class RootedObjectTable {
 public:
  void Add(ObjectRoot* root);
  void Remove(ObjectRoot* root);
  // Called by the GC tracer and at thread end.
  void TraceAll(void* tracer);
  void KillAll();
  bool alive() const { return alive_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::unordered_set<ObjectRoot*> roots_;  // guarded by mutex_
  std::atomic<bool> alive_{true};
};

// Script objects that stand for outside objects, found again by the
// outside object's identity for as long as the script object lives: the
// entries are weak, and the collector's sweep drops those it takes. Owner
// thread only. The objects must be tenured (proxies of our handlers are).
class WeakObjectCache {
 public:
  WeakObjectCache();
  ~WeakObjectCache();
  WeakObjectCache(const WeakObjectCache&) = delete;
  WeakObjectCache& operator=(const WeakObjectCache&) = delete;

  JSObject* Find(const void* key);
  void Add(const void* key, JSObject* object);
  void Clear() { entries_.clear(); }
  void Sweep(void* tracer);

 private:
  std::unordered_map<const void*, JSObject*> entries_;
};

// Roots object for as long as root stays registered (owner thread only).
void RegisterRoot(ObjectRoot* root, JSObject* object);
// Any thread: stops rooting.
void UnregisterRoot(ObjectRoot* root);

}  // namespace jscript
