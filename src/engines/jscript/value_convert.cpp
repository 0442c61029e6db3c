#include "engines/jscript/value_convert.h"

#include <cmath>

#include <js/Date.h>
#include <js/Object.h>
#include <js/String.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "com/datetime.h"
#include "com/safearray.h"
#include "com/variant_convert.h"
#include "engines/jscript/dispatch_object.h"
#include "engines/jscript/js_strings.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/script_object_dispatch.h"
#include "engines/jscript/vbarray.h"

namespace jscript {
namespace {

constexpr int64_t kUnixEpochTicks = 116444736000000000ll;  // 1970-01-01 as FILETIME
constexpr int64_t kTicksPerMs = 10000;

bool NumberOut(double value, JS::MutableHandleValue out) {
  out.setNumber(value);
  return true;
}

}  // namespace

double DateToJsTime(com::DATE date) {
  com::FILETIME local{}, utc{};
  if (!com::DateToFileTime(date, &local) || !com::LocalFileTimeToFileTime(&local, &utc)) return std::nan("");
  int64_t ticks = static_cast<int64_t>(com::FileTimeToTicks(utc));
  return static_cast<double>((ticks - kUnixEpochTicks) / kTicksPerMs);
}

bool JsTimeToDate(double ms, com::DATE* out) {
  if (!std::isfinite(ms)) return false;
  double ticks = ms * kTicksPerMs + static_cast<double>(kUnixEpochTicks);
  if (ticks < 0 || ticks > 9.2e18) return false;
  com::FILETIME utc = com::TicksToFileTime(static_cast<uint64_t>(ticks));
  com::FILETIME local{};
  if (!com::FileTimeToLocalFileTime(&utc, &local)) return false;
  *out = com::FileTimeToDate(local);
  return *out >= com::kMinDate && *out < com::kDateEnd;
}

bool VariantToJs(JSContext* cx, const com::VARIANT& input, JS::MutableHandleValue out) {
  const com::VARIANT& v = *com::FollowVariantRef(&input);
  com::VARTYPE vt = v.vt;
  bool byRef = (vt & com::VT_BYREF) != 0;
  if (byRef && (vt & com::VT_ARRAY) == 0 && (vt & com::VT_TYPEMASK) != com::VT_VARIANT) {
    // A reference to a plain value: read it through a copy.
    com::Variant copy;
    if (com::FAILED(com::VariantCopyInd(&copy, &v))) return ThrowJScriptError(cx, kTypeMismatch);
    return VariantToJs(cx, copy, out);
  }
  if (vt & com::VT_ARRAY) {
    com::SAFEARRAY* array = byRef ? *v.pparray : v.parray;
    if (!array) {
      out.setNull();
      return true;
    }
    JSObject* object = NewVBArray(cx, array);
    if (!object) return false;
    out.setObject(*object);
    return true;
  }
  switch (vt) {
    case com::VT_EMPTY: out.setUndefined(); return true;
    case com::VT_NULL: out.setNull(); return true;
    case com::VT_I1: out.setInt32(v.cVal); return true;
    case com::VT_I2: out.setInt32(v.iVal); return true;
    case com::VT_I4:
    case com::VT_INT: out.setInt32(v.lVal); return true;
    case com::VT_UI1: out.setInt32(v.bVal); return true;
    case com::VT_UI2: out.setInt32(v.uiVal); return true;
    case com::VT_UI4:
    case com::VT_UINT: return NumberOut(v.ulVal, out);
    case com::VT_I8: return NumberOut(static_cast<double>(v.llVal), out);
    case com::VT_UI8: return NumberOut(static_cast<double>(v.ullVal), out);
    case com::VT_R4: return NumberOut(v.fltVal, out);
    case com::VT_R8: return NumberOut(v.dblVal, out);
    case com::VT_CY: return NumberOut(static_cast<double>(v.cyVal.int64) / 10000.0, out);
    case com::VT_ERROR:
      // The marker of an argument the caller left out is no value at all.
      if (v.scode == com::DISP_E_PARAMNOTFOUND) {
        out.setUndefined();
        return true;
      }
      return NumberOut(v.scode, out);
    case com::VT_HRESULT: return NumberOut(v.lVal, out);
    case com::VT_BOOL: out.setBoolean(v.boolVal != 0); return true;
    case com::VT_DECIMAL: {
      double value = 0;
      if (com::FAILED(com::VarR8FromDec(&v.decVal, &value))) return ThrowJScriptError(cx, kOverflow);
      return NumberOut(value, out);
    }
    case com::VT_DATE: {
      JSObject* date = JS::NewDateObject(cx, JS::TimeClip(DateToJsTime(v.date)));
      if (!date) return false;
      out.setObject(*date);
      return true;
    }
    case com::VT_BSTR: {
      JSString* text = NewJsString(cx, com::BstrView(v.bstrVal));
      if (!text) return false;
      out.setString(text);
      return true;
    }
    case com::VT_DISPATCH:
    case com::VT_UNKNOWN: {
      com::IUnknown* unknown = vt == com::VT_DISPATCH ? v.pdispVal : v.punkVal;
      if (!unknown) {
        out.setNull();
        return true;
      }
      com::ComPtr<com::IDispatch> dispatch;
      if (com::FAILED(unknown->QueryInterface(com::IID_IDispatch, dispatch.outVoid())))
        return ThrowJScriptError(cx, kTypeMismatch);
      if (JSObject* own = ScriptObjectOf(cx, dispatch.get())) {
        out.setObject(*own);
        return JS_WrapValue(cx, out);  // it may belong to another engine's global
      }
      JSObject* proxy = NewDispatchObject(cx, dispatch.get());
      if (!proxy) return false;
      out.setObject(*proxy);
      return true;
    }
    default: {
      com::Variant converted;
      if (com::SUCCEEDED(com::VariantChangeType(&converted, &v, 0, com::VT_R8))) return NumberOut(converted.dblVal, out);
      return ThrowJScriptError(cx, kTypeMismatch);
    }
  }
}

bool JsToVariant(JSContext* cx, JS::HandleValue value, com::VARIANT* out) {
  com::VariantClear(out);
  if (value.isUndefined()) return true;
  if (value.isNull()) {
    out->vt = com::VT_NULL;
    return true;
  }
  if (value.isBoolean()) {
    out->vt = com::VT_BOOL;
    out->boolVal = value.toBoolean() ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return true;
  }
  if (value.isInt32()) {
    out->vt = com::VT_I4;
    out->lVal = value.toInt32();
    return true;
  }
  if (value.isNumber()) {
    double d = value.toNumber();
    if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX && !(d == 0 && std::signbit(d))) {
      out->vt = com::VT_I4;
      out->lVal = static_cast<int32_t>(d);
    } else {
      out->vt = com::VT_R8;
      out->dblVal = d;
    }
    return true;
  }
  if (value.isString()) {
    std::u16string text;
    if (!CopyJsString(cx, value.toString(), &text)) return false;
    out->vt = com::VT_BSTR;
    out->bstrVal = com::SysAllocString(std::u16string_view(text));
    return true;
  }
  if (value.isObject()) {
    JS::RootedObject object(cx, &value.toObject());
    if (com::IDispatch* dispatch = DispatchOfObject(object)) {
      out->vt = com::VT_DISPATCH;
      out->pdispVal = dispatch;
      dispatch->AddRef();
      return true;
    }
    if (com::SAFEARRAY* array = SafeArrayOfVBArray(object)) {
      com::SAFEARRAY* copy = nullptr;
      if (com::FAILED(com::SafeArrayCopy(array, &copy))) return ThrowJScriptError(cx, kOutOfMemory);
      com::VARTYPE elementType = com::VT_VARIANT;
      com::SafeArrayGetVartype(array, &elementType);
      out->vt = static_cast<com::VARTYPE>(com::VT_ARRAY | elementType);
      out->parray = copy;
      return true;
    }
    bool isDate = false;
    if (!JS::ObjectIsDate(cx, object, &isDate)) return false;
    if (isDate) {
      double ms = 0;
      if (!js::DateGetMsecSinceEpoch(cx, object, &ms)) return false;
      com::DATE date = 0;
      if (!JsTimeToDate(ms, &date)) {
        out->vt = com::VT_NULL;  // an invalid Date has no DATE
        return true;
      }
      out->vt = com::VT_DATE;
      out->date = date;
      return true;
    }
    com::IDispatch* wrapper = WrapScriptObject(cx, object);
    if (!wrapper) return ThrowJScriptError(cx, kOutOfMemory);
    out->vt = com::VT_DISPATCH;
    out->pdispVal = wrapper;  // the wrapper's first reference
    return true;
  }
  // Symbols and BigInts have no VARIANT form.
  return ThrowJScriptError(cx, kTypeMismatch);
}

}  // namespace jscript
