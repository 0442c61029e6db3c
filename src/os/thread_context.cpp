#include "os/thread_context.h"

namespace os {

namespace {
thread_local ThreadContext* tCurrent = nullptr;
}

ThreadContext::~ThreadContext() {
  inbox_->RunPending();
  if (destroyComponentPool_) destroyComponentPool_(componentPool_);
  // Releases handed over meanwhile, and those that race with the close, still
  // run here; later posts are refused.
  inbox_->RunPending();
  for (TaskQueue::Task& task : inbox_->Close()) task();
  if (destroyLibraryState_) destroyLibraryState_(libraryState_);
}

void ThreadContext::SetComponentPool(void* pool, StateDestroyer destroy) {
  void* old = componentPool_;
  StateDestroyer oldDestroy = destroyComponentPool_;
  componentPool_ = pool;
  destroyComponentPool_ = destroy;
  if (oldDestroy && old != pool) oldDestroy(old);
}

void ThreadContext::SetLibraryState(void* state, StateDestroyer destroy) {
  void* old = libraryState_;
  StateDestroyer oldDestroy = destroyLibraryState_;
  libraryState_ = state;
  destroyLibraryState_ = destroy;
  if (oldDestroy && old != state) oldDestroy(old);
}

ThreadContextScope::ThreadContextScope(std::string_view name) : context_(name), outer_(tCurrent) {
  tCurrent = &context_;
}

ThreadContextScope::~ThreadContextScope() { tCurrent = outer_; }

ThreadContext* CurrentThreadContext() { return tCurrent; }

std::string_view CurrentThreadName() { return tCurrent ? std::string_view(tCurrent->name()) : std::string_view(); }

}  // namespace os
