// A thread-safe first-in first-out queue of tasks, run by one thread.
//
// It stands in for a thread's message queue: other threads Post tasks, the
// owner thread Run()s them in order until it takes a quit task (the stand-in
// for WM_QUIT). Tasks run outside the queue's lock, so a task may post more
// tasks, and posting never waits for a running task.
//
// Lifecycle: open -> (Close) -> closed. A closed queue refuses new tasks;
// Close hands back what was still queued so the owner can finish it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace os {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Adds a task at the end; false when the queue is closed.
  bool Post(Task task);
  // Adds a quit task at the end: Run returns when it reaches it.
  bool PostQuit();

  // Runs tasks in order, waiting when the queue is empty, until a quit task.
  void Run();
  // Runs the tasks queued now without waiting; true when a quit task was taken.
  // Cheap when nothing is queued: no lock is taken then.
  bool RunPending();

  // Refuses further tasks and returns the ones not yet run (quit tasks dropped).
  std::deque<Task> Close();
  // Accepts tasks again after Close.
  void Reopen();
  bool closed() const;
  size_t size() const;

 private:
  struct Item {
    Task task;
    bool quit = false;
  };
  bool Push(Item item);

  mutable std::mutex mutex_;
  std::condition_variable ready_;  // signalled under mutex_ when items_ grows
  std::deque<Item> items_;         // guarded by mutex_
  std::atomic<bool> queued_{false};  // written under mutex_: items_ is not empty
  bool closed_ = false;            // guarded by mutex_
};

}  // namespace os
