// The process's named locks: re-entrant per thread, created on first use and
// recycled when nobody holds or waits for them any more.
//
// Application.Lock, Velmar.Lock and their friends share one table, so two
// scripts that agree on a name serialise on it wherever they run.
//
// Rules:
//  1. Names are ASCII-lower-cased and then compared exactly.
//  2. A record is in use while its users (the owner plus the threads waiting
//     for it) are more than zero. A record nobody uses stays in the table,
//     idle, ready for the next taker of its name, while at most 33 records
//     are idle; beyond that it is destroyed. Taking and letting go of a
//     name again and again therefore allocates nothing.
//  3. No thread ever waits for a named lock while holding the table lock
//     (mutex_), so a waiting thread never blocks unrelated names.
//  4. Unlock by a thread that does not own the lock does nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace core {

class NamedLockTable {
 public:
  NamedLockTable() = default;
  NamedLockTable(const NamedLockTable&) = delete;
  NamedLockTable& operator=(const NamedLockTable&) = delete;

  // Waits without time-out until the calling thread owns the lock.
  void Lock(std::string_view name);
  // Takes the lock only when that needs no waiting: true when the lock is new
  // or already the caller's; false (and nothing changed) otherwise.
  bool TryLock(std::string_view name);
  // Releases one level of the caller's hold.
  void Unlock(std::string_view name);
  // Releases completely every lock the calling thread holds (end of a script,
  // job or request).
  void ReleaseAllHeldByThisThread();

  // For tests: the number of names in use and of idle records.
  size_t TEST_ActiveCount();
  size_t TEST_PoolCount();

 private:
  struct Record {
    std::thread::id owner;  // default id when free
    uint32_t depth = 0;
    uint32_t users = 0;     // the owner plus the threads waiting
  };

  static std::string Fold(std::string_view name);
  // Enters key, owned by me, into the table; caller holds mutex_.
  void TakeNewLocked(const std::string& key, std::thread::id me);
  // Makes me the owner of a record nobody owns; false when owned.
  bool TakeIfFreeLocked(Record& record, std::thread::id me);
  // Releases one level; caller holds mutex_.
  void ReleaseOnce(const std::string& name, Record& record);

  std::mutex mutex_;
  std::condition_variable released_;                              // signalled when an owner lets go
  using Table = std::unordered_map<std::string, std::unique_ptr<Record>>;
  Table table_;            // GUARDED_BY(mutex_): records in use and idle ones
  size_t idleCount_ = 0;   // GUARDED_BY(mutex_): records with no users
};

// The table the System object and the ASP Application objects share.
NamedLockTable& ProcessNamedLocks();

}  // namespace core
