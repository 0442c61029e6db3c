// The per-thread context of every runtime thread.
//
// Each runtime thread ("Main", "ScriptMain", "ServiceMain", "JobWorker",
// "TCPListener", "TCPReader", "HTTPSender", "TimeCache") enters a context
// with its role name when it starts and leaves it when it ends. Subsystems
// above this layer keep their per-thread state in the context's slots; the
// slots are opaque here so that os never depends on them.
//
// Rules:
//  1. A context belongs to one thread and is only touched by that thread, so
//     it needs no lock.
//  2. The library state is owned by the context: its destroy function runs
//     when the context ends. The other slots are borrowed pointers whose
//     owners clear them.
//  3. Contexts nest: a scope entered while another is current restores the
//     outer one when it ends (a thread that runs a nested job keeps its name).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "os/task_queue.h"

namespace os {

class ThreadContext {
 public:
  using StateDestroyer = void (*)(void* state);

  explicit ThreadContext(std::string_view name) : name_(name), inbox_(std::make_shared<TaskQueue>()) {}
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  const std::string& name() const { return name_; }

  // The script site running on this thread.
  void* scriptSite() const { return scriptSite_; }
  void SetScriptSite(void* site) { scriptSite_ = site; }

  // The site of the transactional script running on this thread.
  void* transactionSite() const { return transactionSite_; }
  void SetTransactionSite(void* site) { transactionSite_ = site; }

  // The library objects' per-thread state; destroyed with the context.
  // Setting a new state destroys the previous one.
  void* libraryState() const { return libraryState_; }
  void SetLibraryState(void* state, StateDestroyer destroy);

  // The script components pooled on this thread; destroyed with the context,
  // on this thread, before the library state. Setting a new pool destroys
  // the previous one.
  void* componentPool() const { return componentPool_; }
  void SetComponentPool(void* pool, StateDestroyer destroy);

  // Work that other threads hand to this thread: the last release of an
  // object that must die on the thread that made it. The thread runs it at
  // its own quiet points (RunInbox) and when the context ends; after that the
  // queue is closed and refuses work, so a poster learns the thread is gone.
  const std::shared_ptr<TaskQueue>& inbox() const { return inbox_; }
  void RunInbox() { inbox_->RunPending(); }

  void* currentDatabase() const { return currentDatabase_; }
  void SetCurrentDatabase(void* database) { currentDatabase_ = database; }

  void* modalWindow() const { return modalWindow_; }
  void SetModalWindow(void* window) { modalWindow_ = window; }

 private:
  std::string name_;
  void* scriptSite_ = nullptr;
  void* transactionSite_ = nullptr;
  std::shared_ptr<TaskQueue> inbox_;
  void* componentPool_ = nullptr;
  StateDestroyer destroyComponentPool_ = nullptr;
  void* libraryState_ = nullptr;
  StateDestroyer destroyLibraryState_ = nullptr;
  void* currentDatabase_ = nullptr;
  void* modalWindow_ = nullptr;
};

// Makes a new context current for the lifetime of the scope.
class ThreadContextScope {
 public:
  explicit ThreadContextScope(std::string_view name);
  ~ThreadContextScope();
  ThreadContextScope(const ThreadContextScope&) = delete;
  ThreadContextScope& operator=(const ThreadContextScope&) = delete;

  ThreadContext& context() { return context_; }

 private:
  ThreadContext context_;
  ThreadContext* outer_;
};

// The calling thread's context, or null outside any scope.
ThreadContext* CurrentThreadContext();

// The calling thread's role name, or "" outside any scope.
std::string_view CurrentThreadName();

}  // namespace os
