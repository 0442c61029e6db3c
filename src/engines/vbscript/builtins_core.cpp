#include "engines/vbscript/builtins_core.h"

#include "com/safearray.h"
#include "com/variant_convert.h"
#include "engines/vbscript/automation_object.h"
#include "engines/vbscript/builtins_math.h"
#include "engines/vbscript/builtins_string.h"
#include "engines/vbscript/class_object.h"
#include "engines/vbscript/function_ref.h"
#include "engines/vbscript/interpreter.h"
#include "engines/vbscript/lexer.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs::builtin {
namespace {

using com::Variant;
using com::VARIANT;

// Arguments come as values; objects stand for their default value where a
// plain value is needed.
Variant Plain(CallContext& ctx, const VARIANT& v) {
  if (vbs::IsObject(v)) return ctx.interpreter.DefaultValue(v);
  return Variant(v);
}

Variant Convert(CallContext& ctx, const VARIANT& arg, com::VARTYPE vt) {
  Variant v = Plain(ctx, arg);
  if (v.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  if (v.vt & com::VT_ARRAY) RaiseRuntime(kErrTypeMismatch);
  Variant out;
  com::HRESULT hr = com::VariantChangeTypeEx(&out, &v, com::LOCALE_EN_US, com::VARIANT_ALPHABOOL, vt);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  return out;
}

// The text argument of Left, Right and Mid. A string is read where it is,
// so taking a few characters of a long text costs no copy of it; any other
// value is reduced to its plain value first (an object's default member)
// and converted once Null has been ruled out.
class SourceText {
 public:
  SourceText(CallContext& ctx, const VARIANT& arg) {
    const VARIANT* v = com::FollowVariantRef(&arg);
    if (v->vt == com::VT_BSTR) {
      view_ = com::BstrView(v->bstrVal);
      inPlace_ = true;
    } else {
      plain_ = Plain(ctx, arg);
    }
  }
  bool IsNull() const { return !inPlace_ && plain_.vt == com::VT_NULL; }
  std::u16string_view Text() {
    if (!inPlace_) {
      converted_ = ToText(plain_);
      view_ = converted_;
      inPlace_ = true;
    }
    return view_;
  }

 private:
  Variant plain_;
  std::u16string converted_;
  std::u16string_view view_;
  bool inPlace_ = false;
};

int32_t CountArg(CallContext& ctx, const VARIANT& arg) {
  Variant v = Plain(ctx, arg);
  if (v.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  int32_t n = ToInt32(v);
  return n;
}

com::SAFEARRAY* ArrayArg(const VARIANT& v) {
  if (v.vt == com::VT_DISPATCH && !v.pdispVal) RaiseRuntime(kErrObjectNotSet);  // LBound(Nothing)
  if (!IsArrayValue(v)) RaiseRuntime(kErrTypeMismatch);
  com::SAFEARRAY* a = ArrayOf(v);
  if (!a) RaiseRuntime(kErrSubscript);
  return a;
}

void Bound(const VARIANT* args, uint32_t count, bool upper, Variant* result) {
  com::SAFEARRAY* a = ArrayArg(args[0]);
  int32_t dim = 1;
  if (count > 1 && !com::IsMissing(args[1])) dim = ToInt32(args[1]);
  if (dim < 1 || static_cast<uint32_t>(dim) > com::SafeArrayGetDim(a)) RaiseRuntime(kErrSubscript);
  int32_t bound = 0;
  com::HRESULT hr = upper ? com::SafeArrayGetUBound(a, dim, &bound) : com::SafeArrayGetLBound(a, dim, &bound);
  if (com::FAILED(hr)) RaiseRuntime(kErrSubscript);
  *result = Variant::I4(bound);
}

std::u16string TextArg(CallContext& ctx, const VARIANT& arg) { return ToText(Plain(ctx, arg)); }

std::u16string_view ScalarTypeName(com::VARTYPE vt) {
  switch (vt) {
    case com::VT_EMPTY: return u"Empty";
    case com::VT_NULL: return u"Null";
    case com::VT_I2: return u"Integer";
    case com::VT_I4: return u"Long";
    case com::VT_R4: return u"Single";
    case com::VT_R8: return u"Double";
    case com::VT_CY: return u"Currency";
    case com::VT_DATE: return u"Date";
    case com::VT_BSTR: return u"String";
    case com::VT_DISPATCH: return u"Object";
    case com::VT_ERROR: return u"Error";
    case com::VT_BOOL: return u"Boolean";
    case com::VT_VARIANT: return u"Variant";
    case com::VT_UNKNOWN: return u"Unknown";
    case com::VT_DECIMAL: return u"Decimal";
    case com::VT_I1: return u"SByte";
    case com::VT_UI1: return u"Byte";
    case com::VT_UI2: return u"UShort";
    case com::VT_UI4: return u"ULong";
    case com::VT_I8: return u"LongLong";
    case com::VT_UI8: return u"ULongLong";
    case com::VT_INT: return u"Long";
    case com::VT_UINT: return u"ULong";
    default: return u"Unknown";
  }
}

}  // namespace

VBS_BUILTIN(CStr) {
  Variant v = Plain(ctx, args[0]);
  if (v.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  if (v.vt == com::VT_BSTR || (v.vt & ~com::VT_BYREF) == (com::VT_ARRAY | com::VT_UI1)) {
    // Text and byte arrays keep every byte (a byte string may be odd).
    std::string bytes = BytesArg(ctx, v);
    *result = Variant::AttachBstr(com::SysAllocStringByteLen(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return;
  }
  *result = Variant::Str(ToText(v));
}
VBS_BUILTIN(CInt) { *result = Convert(ctx, args[0], com::VT_I2); }
VBS_BUILTIN(CLng) { *result = Convert(ctx, args[0], com::VT_I4); }
VBS_BUILTIN(CDbl) { *result = Convert(ctx, args[0], com::VT_R8); }
VBS_BUILTIN(CBool) { *result = Convert(ctx, args[0], com::VT_BOOL); }
VBS_BUILTIN(CByte) { *result = Convert(ctx, args[0], com::VT_UI1); }

VBS_BUILTIN(Len) {
  // Text is measured where it is: Len of a long string copies nothing.
  const VARIANT* arg = com::FollowVariantRef(&args[0]);
  if (arg->vt == com::VT_BSTR) {
    *result = Variant::I4(static_cast<int32_t>(com::SysStringLen(arg->bstrVal)));
    return;
  }
  Variant v = Plain(ctx, args[0]);
  if (v.vt == com::VT_NULL) {
    *result = Variant::Null();
    return;
  }
  if (v.vt == com::VT_BSTR) {
    *result = Variant::I4(static_cast<int32_t>(com::SysStringLen(v.bstrVal)));
    return;
  }
  *result = Variant::I4(static_cast<int32_t>(ToText(v).size()));
}

VBS_BUILTIN(Left) {
  SourceText source(ctx, args[0]);
  int32_t n = CountArg(ctx, args[1]);
  if (n < 0) RaiseRuntime(kErrInvalidCall);
  if (source.IsNull()) {
    *result = Variant::Null();
    return;
  }
  *result = Variant::Str(source.Text().substr(0, static_cast<size_t>(n)));
}

VBS_BUILTIN(Right) {
  SourceText source(ctx, args[0]);
  int32_t n = CountArg(ctx, args[1]);
  if (n < 0) RaiseRuntime(kErrInvalidCall);
  if (source.IsNull()) {
    *result = Variant::Null();
    return;
  }
  std::u16string_view s = source.Text();
  size_t take = std::min(s.size(), static_cast<size_t>(n));
  *result = Variant::Str(s.substr(s.size() - take));
}

VBS_BUILTIN(Mid) {
  SourceText source(ctx, args[0]);
  int32_t start = CountArg(ctx, args[1]);
  int32_t length = -1;
  if (count > 2 && !com::IsMissing(args[2])) {
    length = CountArg(ctx, args[2]);
    if (length < 0) RaiseRuntime(kErrInvalidCall);
  }
  if (start < 1) RaiseRuntime(kErrInvalidCall);
  if (source.IsNull()) {
    *result = Variant::Null();
    return;
  }
  std::u16string_view s = source.Text();
  size_t from = static_cast<size_t>(start - 1);
  if (from >= s.size()) {
    *result = Variant::Str(u"");
    return;
  }
  *result = Variant::Str(s.substr(from, length < 0 ? std::u16string_view::npos : length));
}

VBS_BUILTIN(UCase) {
  Variant v = Plain(ctx, args[0]);
  if (v.vt == com::VT_NULL) {
    *result = Variant::Null();
    return;
  }
  std::u16string s = ToText(v);
  for (auto& c : s) c = UpperCase(c);
  *result = Variant::Str(s);
}

VBS_BUILTIN(LCase) {
  Variant v = Plain(ctx, args[0]);
  if (v.vt == com::VT_NULL) {
    *result = Variant::Null();
    return;
  }
  std::u16string s = ToText(v);
  for (auto& c : s) c = FoldCase(c);
  *result = Variant::Str(s);
}

VBS_BUILTIN(Chr) {
  int32_t code = CountArg(ctx, args[0]);
  if (code < 0 || code > 255) RaiseRuntime(kErrInvalidCall);
  // 128..159 are the Windows-1252 letters and signs.
  static constexpr char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  char16_t c = code >= 128 && code < 160 ? k1252[code - 128] : static_cast<char16_t>(code);
  *result = Variant::Str(std::u16string_view(&c, 1));
}

VBS_BUILTIN(ChrW) {
  int32_t code = CountArg(ctx, args[0]);
  if (code < -32768 || code > 65535) RaiseRuntime(kErrInvalidCall);
  char16_t c = static_cast<char16_t>(code & 0xFFFF);
  *result = Variant::Str(std::u16string_view(&c, 1));
}

VBS_BUILTIN(Asc) {
  std::u16string s = TextArg(ctx, args[0]);
  if (s.empty()) RaiseRuntime(kErrInvalidCall);
  *result = Variant::I2(AnsiCodeOf(s[0]));
}

VBS_BUILTIN(UBound) { Bound(args, count, true, result); }
VBS_BUILTIN(LBound) { Bound(args, count, false, result); }

VBS_BUILTIN(IsEmpty) { *result = Variant::Bool(args[0].vt == com::VT_EMPTY); }
VBS_BUILTIN(IsNull) { *result = Variant::Bool(args[0].vt == com::VT_NULL); }
VBS_BUILTIN(IsObject) { *result = Variant::Bool(vbs::IsObject(args[0])); }
VBS_BUILTIN(IsArray) { *result = Variant::Bool(IsArrayValue(args[0])); }

VBS_BUILTIN(TypeName) {
  const VARIANT& v = args[0];
  if (v.vt & com::VT_ARRAY) {
    com::VARTYPE vt = com::VT_VARIANT;
    if (com::SAFEARRAY* a = ArrayOf(v)) com::SafeArrayGetVartype(a, &vt);
    else vt = v.vt & com::VT_TYPEMASK;
    *result = Variant::Str(std::u16string(ScalarTypeName(vt)) + u"()");
    return;
  }
  if (v.vt == com::VT_DISPATCH) {
    if (!v.pdispVal) {
      *result = Variant::Str(u"Nothing");
      return;
    }
    if (ClassInstance* ci = ClassInstance::From(v.pdispVal)) {
      *result = Variant::Str(ci->def()->name);
      return;
    }
    if (std::u16string_view own = EngineObjectTypeName(v.pdispVal); !own.empty()) {
      *result = Variant::Str(own);
      return;
    }
    // A runtime or library object names its class.
    com::ComPtr<com::IProvideClassName> named;
    if (com::SUCCEEDED(v.pdispVal->QueryInterface(com::IID_IProvideClassName, named.outVoid())) && named) {
      com::BSTR name = nullptr;
      if (com::SUCCEEDED(named->GetClassName(&name)) && name) {
        *result = Variant::AttachBstr(name);
        return;
      }
    }
  }
  *result = Variant::Str(ScalarTypeName(v.vt));
}

VBS_BUILTIN(VarType) {
  const VARIANT& v = args[0];
  if (v.vt & com::VT_ARRAY) {
    com::VARTYPE vt = com::VT_VARIANT;
    if (com::SAFEARRAY* a = ArrayOf(v)) com::SafeArrayGetVartype(a, &vt);
    else vt = v.vt & com::VT_TYPEMASK;
    *result = Variant::I2(static_cast<int16_t>(com::VT_ARRAY | vt));
    return;
  }
  *result = Variant::I2(static_cast<int16_t>(v.vt & com::VT_TYPEMASK));
}

VBS_BUILTIN(Array) {
  com::SAFEARRAY* a = com::SafeArrayCreateVector(com::VT_VARIANT, 0, count);
  if (!a) RaiseRuntime(kErrOutOfMemory);
  Variant out = Variant::AttachArray(a, com::VT_VARIANT);
  auto* elements = static_cast<VARIANT*>(a->pvData);
  for (uint32_t i = 0; i < count; ++i) StoreValue(&elements[i], Variant(args[i]));
  *result = std::move(out);
}

VBS_BUILTIN(Err) { *result = Variant::Dispatch(ctx.runtime.ErrDispatch()); }

VBS_BUILTIN(Eval) {
  // Null and Empty evaluate to themselves.
  const VARIANT* given = com::FollowVariantRef(&args[0]);
  if (given->vt == com::VT_NULL || given->vt == com::VT_EMPTY) {
    result->vt = given->vt;
    return;
  }
  std::u16string code = TextArg(ctx, args[0]);
  *result = ctx.interpreter.EvalText(code, ctx.frame);
}

VBS_BUILTIN(Execute) {
  std::u16string code = TextArg(ctx, args[0]);
  ctx.interpreter.ExecuteText(code, ctx.frame, false);
}

VBS_BUILTIN(ExecuteGlobal) {
  std::u16string code = TextArg(ctx, args[0]);
  ctx.interpreter.ExecuteText(code, ctx.frame, true);
}

VBS_BUILTIN(GetRef) {
  std::u16string name = FoldName(TextArg(ctx, args[0]));
  uint32_t index = ctx.runtime.FindGlobal(name);
  if (index == Runtime::kNoGlobal || ctx.runtime.Global(index).kind != GlobalKind::kProcedure)
    RaiseRuntime(kErrInvalidCall);
  auto ref = com::MakeObject<FunctionRef>(ctx.runtime.shared_from_this(), ctx.runtime.Global(index).procedure);
  *result = Variant::Dispatch(ref.get());
}

VBS_BUILTIN(Randomize) {
  // The random generator belongs to the function library; seeding happens there.
  SeedRandomFromArgs(ctx, args, count);
  (void)result;
}

}  // namespace vbs::builtin
