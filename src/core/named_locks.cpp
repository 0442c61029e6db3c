#include "core/named_locks.h"

namespace core {
namespace {

constexpr size_t kPoolLimit = 33;
constexpr int kSpins = 64;

}  // namespace

std::string NamedLockTable::Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return folded;
}

void NamedLockTable::TakeNewLocked(const std::string& key, std::thread::id me) {
  auto record = std::make_unique<Record>();
  record->owner = me;
  record->depth = 1;
  record->users = 1;
  table_.emplace(key, std::move(record));
}

bool NamedLockTable::TakeIfFreeLocked(Record& record, std::thread::id me) {
  if (record.owner != std::thread::id()) return false;
  // Idle, or let go a moment ago with its woken waiters not there yet.
  if (record.users == 0) --idleCount_;
  ++record.users;
  record.owner = me;
  record.depth = 1;
  return true;
}

void NamedLockTable::Lock(std::string_view name) {
  const std::string key = Fold(name);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  Record* record = nullptr;
  for (int spin = 0;; ++spin) {
    auto it = table_.find(key);
    if (it == table_.end()) return TakeNewLocked(key, me);
    record = it->second.get();
    if (record->owner == me) {
      ++record->depth;
      return;
    }
    if (TakeIfFreeLocked(*record, me)) return;
    if (spin == kSpins) break;
    // Locks are mostly held for a few statements: a short wait in line
    // costs less than sleeping and being woken.
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  // Count ourselves as a user so the record outlives our wait. Waiting on the
  // condition variable gives up mutex_, so other names stay usable meanwhile.
  ++record->users;
  released_.wait(lock, [&] { return record->owner == std::thread::id(); });
  record->owner = me;
  record->depth = 1;
}

bool NamedLockTable::TryLock(std::string_view name) {
  const std::string key = Fold(name);
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  auto it = table_.find(key);
  if (it == table_.end()) {
    TakeNewLocked(key, me);
    return true;
  }
  Record& record = *it->second;
  if (record.owner == me) {
    ++record.depth;
    return true;
  }
  // Owned by another thread, or promised to one that waits: false.
  return record.users == 0 && TakeIfFreeLocked(record, me);
}

void NamedLockTable::ReleaseOnce(const std::string& key, Record& record) {
  if (--record.depth > 0) return;
  record.owner = std::thread::id();
  if (--record.users > 0) {
    released_.notify_all();
    return;
  }
  // Nobody holds or wants it: it waits in the table, idle, for the next
  // taker of its name, while there are few such records.
  if (idleCount_ < kPoolLimit) {
    ++idleCount_;
    return;
  }
  table_.erase(key);
}

void NamedLockTable::Unlock(std::string_view name) {
  const std::string key = Fold(name);
  std::lock_guard lock(mutex_);
  auto it = table_.find(key);
  if (it == table_.end() || it->second->owner != std::this_thread::get_id()) return;
  ReleaseOnce(key, *it->second);
}

void NamedLockTable::ReleaseAllHeldByThisThread() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  std::vector<std::string> held;
  for (auto& [key, record] : table_)
    if (record->owner == me) held.push_back(key);
  for (const std::string& key : held) {
    Record& record = *table_.at(key);
    record.depth = 1;
    ReleaseOnce(key, record);
  }
}

size_t NamedLockTable::TEST_ActiveCount() {
  std::lock_guard lock(mutex_);
  return table_.size() - idleCount_;
}

size_t NamedLockTable::TEST_PoolCount() {
  std::lock_guard lock(mutex_);
  return idleCount_;
}

NamedLockTable& ProcessNamedLocks() {
  static NamedLockTable* table = new NamedLockTable;  // never destroyed: threads may still unlock at exit
  return *table;
}

}  // namespace core
