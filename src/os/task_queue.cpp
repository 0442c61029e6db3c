#include "os/task_queue.h"

namespace os {

bool TaskQueue::Push(Item item) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(item));
    queued_.store(true, std::memory_order_release);
  }
  ready_.notify_one();
  return true;
}

bool TaskQueue::Post(Task task) { return Push(Item{std::move(task), false}); }

bool TaskQueue::PostQuit() { return Push(Item{nullptr, true}); }

void TaskQueue::Run() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      ready_.wait(guard, [this] { return !items_.empty(); });
      item = std::move(items_.front());
      items_.pop_front();
      queued_.store(!items_.empty(), std::memory_order_relaxed);
    }
    if (item.quit) return;
    if (item.task) item.task();
  }
}

bool TaskQueue::RunPending() {
  if (!queued_.load(std::memory_order_acquire)) return false;
  std::deque<Item> batch;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    batch.swap(items_);
    queued_.store(false, std::memory_order_relaxed);
  }
  while (!batch.empty()) {
    Item item = std::move(batch.front());
    batch.pop_front();
    if (item.quit) {
      // What came after the quit stays queued for the next run, in order.
      std::lock_guard<std::mutex> guard(mutex_);
      items_.insert(items_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
      queued_.store(!items_.empty(), std::memory_order_relaxed);
      return true;
    }
    if (item.task) item.task();
  }
  return false;
}

std::deque<TaskQueue::Task> TaskQueue::Close() {
  std::deque<Item> items;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
    items.swap(items_);
    queued_.store(false, std::memory_order_relaxed);
  }
  std::deque<Task> tasks;
  for (Item& item : items)
    if (!item.quit && item.task) tasks.push_back(std::move(item.task));
  return tasks;
}

void TaskQueue::Reopen() {
  std::lock_guard<std::mutex> guard(mutex_);
  closed_ = false;
}

bool TaskQueue::closed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return closed_;
}

size_t TaskQueue::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return items_.size();
}

}  // namespace os
