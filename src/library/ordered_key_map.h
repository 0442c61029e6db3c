// Keys without regard to (ASCII) case, kept in first-insertion order with
// the spelling first given: the shape of request collections and cookie
// sub-keys. Lookups are logarithmic, so hostile key counts stay cheap.
// Not locked: the owning object guards it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/codepage.h"

namespace library {

template <class V>
class OrderedKeyMap {
 public:
  struct Entry {
    std::u16string key;
    V value;
  };

  // The entry's position, or -1.
  ptrdiff_t Find(std::u16string_view key) const {
    auto it = index_.find(Fold(key));
    return it == index_.end() ? -1 : static_cast<ptrdiff_t>(it->second);
  }

  // The entry of key, appended with a default value when new.
  Entry& FindOrAdd(std::u16string_view key, bool* added = nullptr) {
    auto [it, inserted] = index_.try_emplace(Fold(key), entries_.size());
    if (inserted) entries_.push_back(Entry{std::u16string(key), V{}});
    if (added) *added = inserted;
    return entries_[it->second];
  }

  void Clear() {
    entries_.clear();
    index_.clear();
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entry& operator[](size_t i) { return entries_[i]; }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static std::u16string Fold(std::u16string_view key) {
    std::u16string folded(key);
    for (char16_t& c : folded) c = com::AsciiLower(c);
    return folded;
  }

  std::vector<Entry> entries_;
  std::map<std::u16string, size_t> index_;
};

}  // namespace library
