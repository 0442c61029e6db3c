#include "engines/vbscript/value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "com/safearray.h"
#include "com/variant_convert.h"
#include "com/variant_math.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs {
namespace {

void Check(com::HRESULT hr) {
  if (com::FAILED(hr)) RaiseFromHresult(hr);
}

bool IsSmallInt(com::VARTYPE vt) { return vt == com::VT_I2 || vt == com::VT_I4; }
int64_t SmallInt(const com::VARIANT& v) { return v.vt == com::VT_I2 ? v.iVal : v.lVal; }

bool IsPlainNumber(com::VARTYPE vt) {
  return vt == com::VT_I2 || vt == com::VT_I4 || vt == com::VT_R8 || vt == com::VT_UI1;
}
double PlainNumber(const com::VARIANT& v) {
  switch (v.vt) {
    case com::VT_I2: return v.iVal;
    case com::VT_I4: return v.lVal;
    case com::VT_UI1: return v.bVal;
    default: return v.dblVal;
  }
}

// Integer results keep the narrowest of Integer, Long and Double that holds them.
Value IntegerResult(int64_t r, bool bothI2) {
  if (bothI2 && r >= -32768 && r <= 32767) return Value::I2(static_cast<int16_t>(r));
  if (r >= INT32_MIN && r <= INT32_MAX) return Value::I4(static_cast<int32_t>(r));
  return Value::R8(static_cast<double>(r));
}

// Text of a value for '&': Null is empty, Booleans are "True"/"False".
template <class Text>
void AppendText(Text* out, const com::VARIANT& v) {
  switch (v.vt) {
    case com::VT_NULL:
    case com::VT_EMPTY:
      return;
    case com::VT_BSTR:
      if constexpr (std::is_same_v<Text, StringBuilder>) {
        // Every byte: a byte string keeps a last half character.
        out->appendBytes(reinterpret_cast<const char*>(v.bstrVal), com::SysStringByteLen(v.bstrVal));
      } else {
        out->append(com::BstrView(v.bstrVal));
      }
      return;
    case com::VT_I2:
    case com::VT_I4: {
      char buf[16];
      int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(SmallInt(v)));
      for (int i = 0; i < n; ++i) out->push_back(static_cast<char16_t>(buf[i]));
      return;
    }
    default: {
      if (v.vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
      Value text;
      Check(com::VariantChangeTypeEx(&text, &v, com::LOCALE_EN_US, com::VARIANT_ALPHABOOL, com::VT_BSTR));
      out->append(com::BstrView(text.bstrVal));
    }
  }
}

bool IsByteString(const com::VARIANT& v) { return v.vt == com::VT_BSTR && (com::SysStringByteLen(v.bstrVal) & 1); }

// '&' joins strings byte for byte, so byte strings (ChrB) keep every byte.
Value Concat(const com::VARIANT& l, const com::VARIANT& r) {
  if (l.vt == com::VT_NULL && r.vt == com::VT_NULL) return Value::Null();
  if ((l.vt == com::VT_BSTR && r.vt == com::VT_BSTR) || IsByteString(l) || IsByteString(r)) {
    Value lt, rt;
    const com::VARIANT* a = &l;
    const com::VARIANT* b = &r;
    if (a->vt != com::VT_BSTR) {
      lt = Value::Str(ToText(a->vt == com::VT_NULL ? com::VARIANT{} : *a));
      a = &lt;
    }
    if (b->vt != com::VT_BSTR) {
      rt = Value::Str(ToText(b->vt == com::VT_NULL ? com::VARIANT{} : *b));
      b = &rt;
    }
    uint32_t na = com::SysStringByteLen(a->bstrVal), nb = com::SysStringByteLen(b->bstrVal);
    if (na > 0x7FFFFFFEu - nb) RaiseRuntime(kErrOutOfMemory);
    com::BSTR s = com::SysAllocStringByteLen(nullptr, na + nb);
    if (!s) RaiseRuntime(kErrOutOfMemory);
    if (na) std::memcpy(s, a->bstrVal, na);
    if (nb) std::memcpy(reinterpret_cast<char*>(s) + na, b->bstrVal, nb);
    return Value::AttachBstr(s);
  }
  std::u16string text;
  AppendText(&text, l);
  AppendText(&text, r);
  return Value::Str(text);
}

Value Compare(Op op, const com::VARIANT& l, const com::VARIANT& r) {
  int cmp;  // -1, 0, 1
  if (IsPlainNumber(l.vt) && IsPlainNumber(r.vt)) {
    if (IsSmallInt(l.vt) && IsSmallInt(r.vt)) {
      int64_t a = SmallInt(l), b = SmallInt(r);
      cmp = a < b ? -1 : a > b ? 1 : 0;
    } else {
      double a = PlainNumber(l), b = PlainNumber(r);
      cmp = a < b ? -1 : a > b ? 1 : 0;
    }
  } else if (l.vt == com::VT_BSTR && r.vt == com::VT_BSTR) {
    int c = CompareStrings(l.bstrVal, r.bstrVal);
    cmp = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else {
    if ((l.vt & com::VT_ARRAY) || (r.vt & com::VT_ARRAY)) RaiseRuntime(kErrTypeMismatch);
    com::HRESULT hr = com::VarCmp(&l, &r, com::LOCALE_EN_US, 0);
    if (hr == com::VARCMP_NULL) return Value::Null();
    Check(hr);
    cmp = hr == com::VARCMP_LT ? -1 : hr == com::VARCMP_GT ? 1 : 0;
  }
  bool result = false;
  switch (op) {
    case Op::kEq: result = cmp == 0; break;
    case Op::kNe: result = cmp != 0; break;
    case Op::kLt: result = cmp < 0; break;
    case Op::kLe: result = cmp <= 0; break;
    case Op::kGt: result = cmp > 0; break;
    case Op::kGe: result = cmp >= 0; break;
    default: break;
  }
  return Value::Bool(result);
}

using VarBinary = com::HRESULT (*)(const com::VARIANT*, const com::VARIANT*, com::VARIANT*);

Value Generic(VarBinary fn, const com::VARIANT& l, const com::VARIANT& r) {
  if ((l.vt & com::VT_ARRAY) || (r.vt & com::VT_ARRAY)) RaiseRuntime(kErrTypeMismatch);
  Value out;
  Check(fn(&l, &r, &out));
  return out;
}

// And, Or, Xor, Eqv and Imp read Empty as a Long 0: Empty And Empty is a Long.
Value Logical(VarBinary fn, const com::VARIANT& l, const com::VARIANT& r) {
  com::VARIANT zero{};
  zero.vt = com::VT_I4;
  zero.lVal = 0;
  return Generic(fn, l.vt == com::VT_EMPTY ? zero : l, r.vt == com::VT_EMPTY ? zero : r);
}

// A quotient of a Single and a Single, Integer, Byte, Boolean or Empty is a
// Single where it fits one; any other quotient of plain numbers is a Double.
bool SingleQuotient(const com::VARIANT& l, const com::VARIANT& r) {
  auto narrow = [](com::VARTYPE vt) {
    return vt == com::VT_R4 || vt == com::VT_I2 || vt == com::VT_UI1 || vt == com::VT_BOOL || vt == com::VT_EMPTY;
  };
  return (l.vt == com::VT_R4 || r.vt == com::VT_R4) && narrow(l.vt) && narrow(r.vt);
}

}  // namespace

// ---- Slots ------------------------------------------------------------------

void ClearStorageSlow(com::VARIANT* storage) {
  if (storage->vt == kVtBuilder) {
    delete static_cast<StringBuilder*>(storage->byref);
  } else {
    com::VariantClear(storage);
  }
  storage->vt = com::VT_EMPTY;
}

void StoreValue(com::VARIANT* storage, com::VARIANT&& value) {
  ClearStorage(storage);
  *storage = value;
  value.vt = com::VT_EMPTY;
}

void StoreValue(com::VARIANT* storage, com::Variant&& value) {
  ClearStorage(storage);
  *storage = value.Detach();
}

Value LoadSlotSlow(const com::VARIANT* storage) {
  Value v;
  com::BSTR text = storage->vt == kVtBuilder
                       ? static_cast<StringBuilder*>(storage->byref)->AsVariant().bstrVal
                       : storage->vt == com::VT_BSTR ? storage->bstrVal : nullptr;
  if (storage->vt == kVtBuilder || storage->vt == com::VT_BSTR) {
    // Byte for byte: a byte string keeps a last half character.
    v.vt = com::VT_BSTR;
    v.bstrVal = text ? com::SysAllocStringByteLen(reinterpret_cast<const char*>(text), com::SysStringByteLen(text))
                     : nullptr;
    if (text && !v.bstrVal) RaiseRuntime(kErrOutOfMemory);
    return v;
  }
  com::HRESULT hr = com::VariantCopy(&v, storage);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  return v;
}

void NormalizeSlot(com::VARIANT* storage) {
  if (storage->vt != kVtBuilder) return;
  auto* b = static_cast<StringBuilder*>(storage->byref);
  storage->vt = com::VT_BSTR;
  storage->bstrVal = b->Release();
  delete b;
}

void AppendToSlot(com::VARIANT* storage, const com::VARIANT& piece) {
  if (storage->vt == com::VT_BSTR) {
    // The builder takes the variable's string over, then grows it in place.
    storage->byref = new StringBuilder(storage->bstrVal);
    storage->vt = kVtBuilder;
  }
  AppendText(static_cast<StringBuilder*>(storage->byref), piece);
}

void StringBuilder::appendBytes(const char* bytes, size_t count) {
  // A BSTR's length is a 32-bit byte count.
  constexpr size_t kMaxBytes = 0x7FFFFFFEu;
  if (bytes_ + count > size_t{capacity_} * 2) {
    if (count > kMaxBytes - bytes_) RaiseRuntime(kErrOutOfMemory);
    const size_t wantedChars = std::max({(bytes_ + count + 1) / 2, size_t{capacity_} * 2, size_t{64}});
    const auto capacity = static_cast<uint32_t>(std::min(wantedChars, kMaxBytes / 2));
    // The bytes may be this builder's own, which the realloc moves.
    const char* old = reinterpret_cast<const char*>(text_.bstrVal);
    const bool own = old && bytes >= old && bytes < old + bytes_;
    const size_t offset = own ? static_cast<size_t>(bytes - old) : 0;
    // Rounded up: a last half character stays whole.
    com::BSTR grown = com::SysResizeString(text_.bstrVal, (bytes_ + 1) / 2, capacity);
    if (!grown) RaiseRuntime(kErrOutOfMemory);
    text_.bstrVal = grown;
    capacity_ = capacity;
    if (own) bytes = reinterpret_cast<const char*>(grown) + offset;
  }
  if (count == 0) return;
  std::memmove(reinterpret_cast<char*>(text_.bstrVal) + bytes_, bytes, count);
  bytes_ += static_cast<uint32_t>(count);
  com::SysSetStringByteLen(text_.bstrVal, bytes_);
}

com::BSTR StringBuilder::Release() {
  com::BSTR text = text_.bstrVal;
  // Spare room beyond a quarter is given back; realloc shrinks in place.
  const uint32_t chars = (bytes_ + 1) / 2;
  if (text && capacity_ - chars > chars / 4 + 16) {
    if (com::BSTR trimmed = com::SysResizeString(text, chars, chars)) text = trimmed;
    com::SysSetStringByteLen(text, bytes_);
  }
  text_.bstrVal = nullptr;
  bytes_ = capacity_ = 0;
  return text;
}

// ---- Operators --------------------------------------------------------------

// A Double result; beyond Double's range is an overflow, as in VarAdd and the rest.
static Value FiniteR8(double x) {
  if (x - x != 0) RaiseRuntime(kErrOverflow);
  return Value::R8(x);
}

Value BinaryOp(Op op, const com::VARIANT& l, const com::VARIANT& r) {
  bool ints = IsSmallInt(l.vt) && IsSmallInt(r.vt);
  bool bothI2 = l.vt == com::VT_I2 && r.vt == com::VT_I2;
  switch (op) {
    case Op::kAdd:
      if (ints) return IntegerResult(SmallInt(l) + SmallInt(r), bothI2);
      if (l.vt == com::VT_R8 && IsPlainNumber(r.vt)) return FiniteR8(l.dblVal + PlainNumber(r));
      if (r.vt == com::VT_R8 && IsPlainNumber(l.vt)) return FiniteR8(PlainNumber(l) + r.dblVal);
      return Generic(com::VarAdd, l, r);
    case Op::kSub:
      if (ints) return IntegerResult(SmallInt(l) - SmallInt(r), bothI2);
      if (l.vt == com::VT_R8 && IsPlainNumber(r.vt)) return FiniteR8(l.dblVal - PlainNumber(r));
      if (r.vt == com::VT_R8 && IsPlainNumber(l.vt)) return FiniteR8(PlainNumber(l) - r.dblVal);
      return Generic(com::VarSub, l, r);
    case Op::kMul:
      if (ints) return IntegerResult(SmallInt(l) * SmallInt(r), bothI2);
      if (l.vt == com::VT_R8 && IsPlainNumber(r.vt)) return FiniteR8(l.dblVal * PlainNumber(r));
      if (r.vt == com::VT_R8 && IsPlainNumber(l.vt)) return FiniteR8(PlainNumber(l) * r.dblVal);
      return Generic(com::VarMul, l, r);
    case Op::kDiv:
      if (IsPlainNumber(l.vt) && IsPlainNumber(r.vt)) {
        double d = PlainNumber(r);
        if (d == 0) RaiseRuntime(kErrDivByZero);
        return FiniteR8(PlainNumber(l) / d);
      }
      if (SingleQuotient(l, r)) {
        Value q = Generic(com::VarDiv, l, r);
        if (q.vt == com::VT_R8 && std::fabs(q.dblVal) <= 3.402823466e38) {
          float single = static_cast<float>(q.dblVal);
          q.vt = com::VT_R4;
          q.fltVal = single;
        }
        return q;
      }
      return Generic(com::VarDiv, l, r);
    case Op::kIntDiv:
      if (ints) {
        int64_t d = SmallInt(r);
        if (d == 0) RaiseRuntime(kErrDivByZero);
        return IntegerResult(SmallInt(l) / d, bothI2);
      }
      return Generic(com::VarIdiv, l, r);
    case Op::kMod:
      if (ints) {
        int64_t d = SmallInt(r);
        if (d == 0) RaiseRuntime(kErrDivByZero);
        return IntegerResult(SmallInt(l) % d, bothI2);
      }
      return Generic(com::VarMod, l, r);
    case Op::kPow:
      return Generic(com::VarPow, l, r);
    case Op::kConcat:
      return Concat(l, r);
    case Op::kEq: case Op::kNe: case Op::kLt: case Op::kLe: case Op::kGt: case Op::kGe:
      return Compare(op, l, r);
    case Op::kAnd:
      if (l.vt == com::VT_BOOL && r.vt == com::VT_BOOL) return Value::Bool(l.boolVal && r.boolVal);
      return Logical(com::VarAnd, l, r);
    case Op::kOr:
      if (l.vt == com::VT_BOOL && r.vt == com::VT_BOOL) return Value::Bool(l.boolVal || r.boolVal);
      return Logical(com::VarOr, l, r);
    case Op::kXor:
      return Logical(com::VarXor, l, r);
    case Op::kEqv:
      return Logical(com::VarEqv, l, r);
    case Op::kImp:
      return Logical(com::VarImp, l, r);
    default:
      RaiseRuntime(kErrTypeMismatch);
  }
}

Value UnaryOp(Op op, const com::VARIANT& v) {
  if (v.vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
  Value out;
  if (op == Op::kNeg) {
    if (v.vt == com::VT_I2) return IntegerResult(-static_cast<int64_t>(v.iVal), true);
    if (v.vt == com::VT_I4) return IntegerResult(-static_cast<int64_t>(v.lVal), false);
    if (v.vt == com::VT_R8) return Value::R8(-v.dblVal);
    Check(com::VarNeg(&v, &out));
    return out;
  }
  if (v.vt == com::VT_BOOL) return Value::Bool(!v.boolVal);
  if (v.vt == com::VT_EMPTY) return Value::I4(-1);  // Not Empty is a Long
  Check(com::VarNot(&v, &out));
  return out;
}

bool IsTrue(const com::VARIANT& v) {
  switch (v.vt) {
    case com::VT_BOOL: return v.boolVal != 0;
    case com::VT_I2: return v.iVal != 0;
    case com::VT_I4: return v.lVal != 0;
    case com::VT_R8: return v.dblVal != 0;
    case com::VT_EMPTY:
    case com::VT_NULL: return false;
    default: {
      if (v.vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
      Value b;
      Check(com::VariantChangeTypeEx(&b, &v, com::LOCALE_EN_US, 0, com::VT_BOOL));
      return b.boolVal != 0;
    }
  }
}

bool CompareTrue(Op op, const com::VARIANT& l, const com::VARIANT& r) {
  Value v = Compare(op, l, r);
  return v.vt == com::VT_BOOL && v.boolVal;
}

int32_t ToInt32(const com::VARIANT& v) {
  if (v.vt == com::VT_I2) return v.iVal;
  if (v.vt == com::VT_I4) return v.lVal;
  if (v.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  if (v.vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
  Value out;
  Check(com::VariantChangeTypeEx(&out, &v, com::LOCALE_EN_US, 0, com::VT_I4));
  return out.lVal;
}

double ToDouble(const com::VARIANT& v) {
  if (IsPlainNumber(v.vt)) return PlainNumber(v);
  if (v.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  if (v.vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
  Value out;
  Check(com::VariantChangeTypeEx(&out, &v, com::LOCALE_EN_US, 0, com::VT_R8));
  return out.dblVal;
}

std::u16string ToText(const com::VARIANT& v) {
  if (v.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  std::u16string out;
  AppendText(&out, v);
  return out;
}

com::SAFEARRAY* ArrayOf(const com::VARIANT& v) {
  if (!(v.vt & com::VT_ARRAY)) return nullptr;
  if (v.vt & com::VT_BYREF) return v.pparray ? *v.pparray : nullptr;
  return v.parray;
}

}  // namespace vbs
