// Argument lists of calls made by the interpreter, shared by the tree walker
// and the register machine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "com/safearray.h"
#include "engines/vbscript/interpreter.h"

namespace vbs {

// Arrays whose elements were passed ByRef stay locked during the call.
class ArrayLocks {
 public:
  ArrayLocks() = default;
  ArrayLocks(const ArrayLocks&) = delete;
  ArrayLocks& operator=(const ArrayLocks&) = delete;
  ~ArrayLocks() {
    if (locked_)
      for (auto* a : *locked_) com::SafeArrayUnlock(a);
  }
  void Lock(com::SAFEARRAY* a) {
    if (com::FAILED(com::SafeArrayLock(a))) return;
    if (!locked_) locked_ = std::make_unique<std::vector<com::SAFEARRAY*>>();
    locked_->push_back(a);
  }

 private:
  std::unique_ptr<std::vector<com::SAFEARRAY*>> locked_;
};

// Argument values for one call, kept inline for the usual few. Only the
// entries in use are constructed and destroyed.
struct Interpreter::Args {
  static constexpr uint32_t kInline = 6;
  alignas(Value) unsigned char inline_[kInline * sizeof(Value)];
  std::unique_ptr<Value[]> more;
  uint32_t count = 0;
  uint64_t borrowed = 0;  // entries that are shallow views of a variable: never cleared here
  ArrayLocks locks;

  Args() = default;
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  ~Args() {
    for (uint32_t i = 0; borrowed; ++i, borrowed >>= 1)
      if (borrowed & 1) (*this)[i].vt = com::VT_EMPTY;
    if (count <= kInline)
      for (uint32_t i = 0; i < count; ++i) reinterpret_cast<Value*>(inline_)[i].~Value();
  }
  void Reset(uint32_t n) {
    count = n;
    if (n > kInline) more = std::make_unique<Value[]>(n);
    else
      for (uint32_t i = 0; i < n; ++i) new (inline_ + i * sizeof(Value)) Value();
  }
  com::VARIANT* data() { return count > kInline ? more.get() : reinterpret_cast<Value*>(inline_); }
  Value& operator[](uint32_t i) { return count > kInline ? more[i] : reinterpret_cast<Value*>(inline_)[i]; }
};

}  // namespace vbs
