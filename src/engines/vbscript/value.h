// Script values: what variables hold and the operators on them.
//
// Rules:
//  1. A Slot is a variable's storage (a local, a global, a field). It is a
//     VARIANT that may also hold a string builder (kVtBuilder): `s = s & x`
//     appends to the builder in place, which makes building a string in a loop
//     amortised linear. A builder never leaves a Slot: LoadSlot copies its text
//     out, PeekSlot reads it in place, and StoreValue is the only way to overwrite.
//  2. Array elements and values handed to other code are plain VARIANTs.
//  3. A ByRef parameter slot holds VT_BYREF|VT_VARIANT pointing at the
//     caller's storage; Deref follows it.
//  4. Operators take plain values (objects already reduced to their default
//     value by the interpreter) and raise VBScript errors on failure.
#pragma once

#include <string>
#include <string_view>

#include "com/variant.h"
#include "engines/vbscript/ast.h"

namespace vbs {

constexpr com::VARTYPE kVtBuilder = 0x0FFE;
constexpr com::VARTYPE kVtRef = com::VT_BYREF | com::VT_VARIANT;

// Text being built by `s = s & x`: a BSTR with room to grow, its length kept
// current, so the text can be read in place and handed over as a BSTR
// without a copy. It grows through realloc, which moves a large buffer by
// remapping its pages rather than copying and touching them. Its length is
// counted in bytes: a byte string (ChrB) may end in half a character, and
// the next piece goes on right after that byte.
class StringBuilder {
 public:
  // Takes `text` over (null is empty).
  explicit StringBuilder(com::BSTR text) {
    text_.vt = com::VT_BSTR;
    text_.bstrVal = text;
    bytes_ = com::SysStringByteLen(text);
    capacity_ = bytes_ / 2;  // whole characters: an odd length grows at the first append
  }
  ~StringBuilder() { com::SysFreeString(text_.bstrVal); }
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;

  // `text` may be part of this builder's own text. Raises "Out of memory"
  // beyond the longest string a variable can hold.
  void append(std::u16string_view text) { appendBytes(reinterpret_cast<const char*>(text.data()), text.size() * 2); }
  void appendBytes(const char* bytes, size_t count);
  void push_back(char16_t c) { append(std::u16string_view(&c, 1)); }
  std::u16string_view view() const { return {text_.bstrVal, bytes_ / 2}; }
  // The text as a VT_BSTR value to read, valid until the next append.
  const com::VARIANT& AsVariant() const { return text_; }
  // Hands the text over, spare room trimmed; the builder is left empty.
  com::BSTR Release();

 private:
  com::VARIANT text_;
  uint32_t bytes_ = 0;
  uint32_t capacity_ = 0;  // characters
};

// Copies a VARIANT's bits as its type and its 8-byte payload: two loads
// that each find the store that wrote them, where one 16-byte load of a
// value written a moment ago stalls until the stores reach the cache. The
// fast operators write whole payloads for this. DECIMAL fills the reserved
// bytes as well.
[[gnu::always_inline]] inline void CopyBits(com::VARIANT* to, const com::VARIANT& from) {
  if (from.vt == com::VT_DECIMAL) {
    *to = from;
    return;
  }
  to->vt = from.vt;
  to->llVal = from.llVal;
}

// A temporary script value: a VARIANT that owns its contents, like
// com::Variant, but whose destructor only calls out for types that own
// something (the interpreter makes and drops millions of plain numbers).
class Value : public com::VARIANT {
 public:
  Value() { vt = com::VT_EMPTY; }
  Value(const com::VARIANT& other) { vt = com::VT_EMPTY; CopyFrom(other); }
  Value(const Value& other) : Value(static_cast<const com::VARIANT&>(other)) {}
  [[gnu::always_inline]] Value(Value&& other) noexcept { CopyBits(this, other); other.vt = com::VT_EMPTY; }
  Value(com::Variant&& other) { *static_cast<com::VARIANT*>(this) = other.Detach(); }
  Value& operator=(const Value& other) {
    if (this != &other) { Clear(); CopyFrom(other); }
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) { Clear(); CopyBits(this, other); other.vt = com::VT_EMPTY; }
    return *this;
  }
  Value& operator=(com::Variant&& other) {
    Clear();
    *static_cast<com::VARIANT*>(this) = other.Detach();
    return *this;
  }
  [[gnu::always_inline]] ~Value() { Clear(); }
  operator com::Variant() && {
    com::Variant v;
    *static_cast<com::VARIANT*>(&v) = Detach();
    return v;
  }

  [[gnu::always_inline]] static bool Owns(com::VARTYPE t) {
    if (t < com::VT_BSTR) return false;
    if (t & com::VT_ARRAY) return !(t & com::VT_BYREF);
    return t == com::VT_BSTR || t == com::VT_DISPATCH || t == com::VT_UNKNOWN || t == com::VT_RECORD;
  }
  [[gnu::always_inline]] void Clear() {
    if (Owns(vt)) com::VariantClear(this);
    vt = com::VT_EMPTY;
  }
  com::VARIANT Detach() {
    com::VARIANT v = *this;
    vt = com::VT_EMPTY;
    return v;
  }

  static Value Null() { Value v; v.vt = com::VT_NULL; return v; }
  static Value Missing() { Value v; v.vt = com::VT_ERROR; v.scode = com::DISP_E_PARAMNOTFOUND; return v; }
  static Value I2(int16_t x) { Value v; v.vt = com::VT_I2; v.iVal = x; return v; }
  static Value I4(int32_t x) { Value v; v.vt = com::VT_I4; v.lVal = x; return v; }
  static Value R8(double x) { Value v; v.vt = com::VT_R8; v.dblVal = x; return v; }
  static Value Bool(bool x) { Value v; v.vt = com::VT_BOOL; v.boolVal = x ? com::VARIANT_TRUE : com::VARIANT_FALSE; return v; }
  static Value Str(std::u16string_view s) { Value v; v.vt = com::VT_BSTR; v.bstrVal = com::SysAllocString(s); return v; }
  static Value AttachBstr(com::BSTR s) { Value v; v.vt = com::VT_BSTR; v.bstrVal = s; return v; }
  static Value Dispatch(com::IDispatch* d) { return Value(com::Variant::Dispatch(d)); }

 private:
  void CopyFrom(const com::VARIANT& other) {
    if (!Owns(other.vt)) {
      *static_cast<com::VARIANT*>(this) = other;
      return;
    }
    com::VariantCopy(this, &other);
  }
};

struct Slot : com::VARIANT {
  Slot() { vt = com::VT_EMPTY; }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() { Clear(); }
  inline void Clear();
};

// The slow halves of the slot functions below (builders, owned contents).
void ClearStorageSlow(com::VARIANT* storage);
Value LoadSlotSlow(const com::VARIANT* storage);

// True when the storage holds nothing to release: it may be overwritten as is.
[[gnu::always_inline]] inline bool IsPlainStorage(const com::VARIANT& storage) {
  return storage.vt != kVtBuilder && !Value::Owns(storage.vt);
}
// Drops what the storage holds (builder aware); leaves VT_EMPTY.
[[gnu::always_inline]] inline void ClearStorage(com::VARIANT* storage) {
  if (storage->vt == kVtBuilder || Value::Owns(storage->vt)) ClearStorageSlow(storage);
  storage->vt = com::VT_EMPTY;
}
// Storage takes the value over (value is left empty).
[[gnu::always_inline]] inline void StoreValue(com::VARIANT* storage, Value&& value) {
  ClearStorage(storage);
  CopyBits(storage, value);
  value.vt = com::VT_EMPTY;
}
void StoreValue(com::VARIANT* storage, com::VARIANT&& value);
void StoreValue(com::VARIANT* storage, com::Variant&& value);

inline com::VARIANT* Deref(com::VARIANT* v) {
  while (v->vt == kVtRef) v = v->pvarVal;
  return v;
}

// A copy of the storage's value (builders materialise as BSTR).
[[gnu::always_inline]] inline Value LoadSlot(const com::VARIANT* storage) {
  if (storage->vt != kVtBuilder && !Value::Owns(storage->vt)) {
    Value v;
    *static_cast<com::VARIANT*>(&v) = *storage;
    return v;
  }
  return LoadSlotSlow(storage);
}
// The storage's value for reading only: the storage itself, or a builder's
// text read in place. Valid until the storage changes.
[[gnu::always_inline]] inline const com::VARIANT* PeekSlot(const com::VARIANT* storage) {
  if (storage->vt != kVtBuilder) return storage;
  return &static_cast<const StringBuilder*>(storage->byref)->AsVariant();
}
inline void Slot::Clear() { ClearStorage(this); }

// Makes the storage a plain VARIANT again (before handing a reference out).
void NormalizeSlot(com::VARIANT* storage);
// storage = storage & text, in place; storage must be a direct Slot holding a
// string or a builder.
void AppendToSlot(com::VARIANT* storage, const com::VARIANT& piece);

// Integer operands (Integer or Long) of an arithmetic or comparison
// operator, computed inline; false when the operator or types need BinaryOp.
// Results widen Integer -> Long -> Double as they overflow.
// A whole-number result as the operators type it: Integer when both
// operands were Integer and it fits, Long when it fits, else Double. The
// payload is written whole (see CopyBits).
[[gnu::always_inline]] inline void SetWholeResult(com::VARIANT* out, int64_t x, bool integers) {
  if (integers && x >= INT16_MIN && x <= INT16_MAX) {
    out->vt = com::VT_I2;
    out->llVal = x;
  } else if (x >= INT32_MIN && x <= INT32_MAX) {
    out->vt = com::VT_I4;
    out->llVal = x;
  } else {
    out->vt = com::VT_R8;
    out->dblVal = static_cast<double>(x);
  }
}

// Whether a op b holds for a comparison operator (kEq to kGe).
inline constexpr bool IsComparison(Op op) { return op >= Op::kEq && op <= Op::kGe; }
template <class T>
[[gnu::always_inline]] inline bool CompareNumbers(Op op, T a, T b) {
  switch (op) {
    case Op::kLt: return a < b;
    case Op::kLe: return a <= b;
    case Op::kGt: return a > b;
    case Op::kGe: return a >= b;
    case Op::kEq: return a == b;
    default: return a != b;
  }
}
[[gnu::always_inline]] inline void SetBoolean(com::VARIANT* out, bool truth) {
  out->vt = com::VT_BOOL;
  out->llVal = truth ? com::VARIANT_TRUE : com::VARIANT_FALSE;  // a whole payload (see CopyBits)
}

[[gnu::always_inline]] inline bool FastIntegerOp(Op op, const com::VARIANT& l, const com::VARIANT& r, Value* out) {
  // out is empty; its fields are written directly (no temporary to copy).
  if ((l.vt != com::VT_I2 && l.vt != com::VT_I4) || (r.vt != com::VT_I2 && r.vt != com::VT_I4)) return false;
  int64_t a = l.vt == com::VT_I2 ? l.iVal : l.lVal;
  int64_t b = r.vt == com::VT_I2 ? r.iVal : r.lVal;
  if (IsComparison(op)) {
    SetBoolean(out, CompareNumbers(op, a, b));
    return true;
  }
  int64_t x;
  switch (op) {
    case Op::kAdd: x = a + b; break;
    case Op::kSub: x = a - b; break;
    case Op::kMul: x = a * b; break;
    case Op::kMod:
      if (b == 0) return false;
      // Both fit 32 bits: the narrow division is several times faster.
      x = b == -1 ? 0 : static_cast<int32_t>(a) % static_cast<int32_t>(b);
      break;
    default: return false;
  }
  SetWholeResult(out, x, l.vt == com::VT_I2 && r.vt == com::VT_I2);
  return true;
}

// Operands of Integer, Long and Double kinds with at least one Double (or a
// division), for + - * / and the comparisons, computed inline; false when
// the operator, the types or an infinite result (an overflow) need BinaryOp.
[[gnu::always_inline]] inline bool FastDoubleOp(Op op, const com::VARIANT& l, const com::VARIANT& r, Value* out) {
  auto number = [](const com::VARIANT& v, double* x) {
    switch (v.vt) {
      case com::VT_R8: *x = v.dblVal; return true;
      case com::VT_I4: *x = v.lVal; return true;
      case com::VT_I2: *x = v.iVal; return true;
      default: return false;
    }
  };
  double a, b, x;
  if (!number(l, &a) || !number(r, &b)) return false;
  if (IsComparison(op)) {
    SetBoolean(out, CompareNumbers(op, a, b));
    return true;
  }
  switch (op) {
    case Op::kAdd: x = a + b; break;
    case Op::kSub: x = a - b; break;
    case Op::kMul: x = a * b; break;
    case Op::kDiv:
      if (b == 0) return false;
      x = a / b;
      break;
    default: return false;
  }
  if (x - x != 0) return false;  // infinite or NaN: BinaryOp raises the overflow
  out->vt = com::VT_R8;
  out->dblVal = x;
  return true;
}

// Binary comparison of two strings: <0, 0 or >0. Byte strings (ChrB) that
// end in half a character compare by that byte too.
inline int CompareStrings(com::BSTR a, com::BSTR b) {
  int c = com::BstrView(a).compare(com::BstrView(b));
  if (c != 0) return c;
  uint32_t na = com::SysStringByteLen(a), nb = com::SysStringByteLen(b);
  if (na != nb) return na < nb ? -1 : 1;
  if (!(na & 1)) return 0;
  uint8_t x = reinterpret_cast<const uint8_t*>(a)[na - 1], y = reinterpret_cast<const uint8_t*>(b)[nb - 1];
  return x < y ? -1 : x > y ? 1 : 0;
}

// Operators on plain values.
Value BinaryOp(Op op, const com::VARIANT& left, const com::VARIANT& right);
Value UnaryOp(Op op, const com::VARIANT& operand);
// Truth of a condition: Null and Empty are False; text must convert.
bool IsTrue(const com::VARIANT& v);
// True, False or Null comparison result of op (one of kEq..kGe).
bool CompareTrue(Op op, const com::VARIANT& left, const com::VARIANT& right);

// Conversions used all over the interpreter.
int32_t ToInt32(const com::VARIANT& v);          // error 13 / 6 on failure
double ToDouble(const com::VARIANT& v);
std::u16string ToText(const com::VARIANT& v);   // error 13 on failure; Null gives error 94
inline bool IsObject(const com::VARIANT& v) { return v.vt == com::VT_DISPATCH || v.vt == com::VT_UNKNOWN; }
// The IDispatch of an object value (nullptr for Nothing and for VT_UNKNOWN).
inline com::IDispatch* ObjectOf(const com::VARIANT& v) { return v.vt == com::VT_DISPATCH ? v.pdispVal : nullptr; }
inline bool IsArrayValue(const com::VARIANT& v) { return (v.vt & com::VT_ARRAY) != 0; }
com::SAFEARRAY* ArrayOf(const com::VARIANT& v);

}  // namespace vbs
