#include "core/dispatch_engine.h"

#include <bit>
#include <exception>
#include <new>
#include <memory>
#include <string>

#include "com/codepage.h"
#include "com/variant_convert.h"
#include "core/script_raise.h"

namespace core {

namespace {

using com::DISPID;
using com::HRESULT;
using com::VARIANT;

// Row names are ASCII; a name with other characters is compared in UTF-8 so
// that a non-ASCII row name could still match.
bool NameMatches(const char* rowName, const char16_t* name) {
  const char* r = rowName;
  const char16_t* n = name;
  for (; *n; ++r, ++n) {
    if (*n >= 0x80) return com::EqualsIgnoreCaseAscii(rowName, com::Utf16ToUtf8(name));
    if (!*r || com::AsciiLower(*r) != com::AsciiLower(static_cast<char>(*n))) return false;
  }
  return *r == '\0';
}

constexpr DISPID ByOrderId(size_t depth, size_t index) {
  return static_cast<DISPID>((static_cast<uint32_t>(depth) << 16) | static_cast<uint32_t>(index + 1));
}

constexpr size_t kMaxArgs = RowsOf<DispatchTarget>::kMaxParams + 1;

// Temporary conversions of one call, released when the call ends, also when
// the member raised.
class Conversions {
 public:
  Conversions() = default;
  Conversions(const Conversions&) = delete;
  Conversions& operator=(const Conversions&) = delete;
  ~Conversions() {
    for (uint32_t left = used_; left; left &= left - 1) com::VariantClear(&values_[std::countr_zero(left)]);
  }
  VARIANT* Take(size_t slot) {
    used_ |= 1u << slot;
    com::VariantInit(&values_[slot]);
    return &values_[slot];
  }

 private:
  VARIANT values_[kMaxArgs];
  uint32_t used_ = 0;
};
static_assert(kMaxArgs <= 32);

// The UTF-8 text of string arguments, constructed only for those slots.
class ArgTexts {
 public:
  ArgTexts() = default;
  ArgTexts(const ArgTexts&) = delete;
  ArgTexts& operator=(const ArgTexts&) = delete;
  ~ArgTexts() {
    for (uint32_t left = used_; left; left &= left - 1) std::destroy_at(At(std::countr_zero(left)));
  }
  std::string* Emplace(size_t slot, std::string text) {
    std::string* s = std::construct_at(At(slot), std::move(text));
    used_ |= 1u << slot;
    return s;
  }

 private:
  std::string* At(size_t slot) { return std::launder(reinterpret_cast<std::string*>(storage_[slot])); }
  alignas(std::string) unsigned char storage_[kMaxArgs][sizeof(std::string)];
  uint32_t used_ = 0;
};

// Brings one present argument to the declared type. Variant parameters are
// passed as the caller gave them.
HRESULT ConvertArg(ValueType type, VARIANT* src, CallArg& arg, Conversions& conversions, ArgTexts& texts,
                   size_t slot) {
  if (type == ValueType::Variant) {
    arg.value = src;
    return com::S_OK;
  }
  VARIANT* value = com::FollowVariantRef(src);
  const com::VARTYPE wanted = VarTypeOf(type);
  if (value->vt != wanted) {
    VARIANT* converted = conversions.Take(slot);
    HRESULT hr = com::VariantChangeType(converted, value, 0, wanted);
    if (com::FAILED(hr)) return hr;
    value = converted;
  }
  if (type == ValueType::String) arg.text = texts.Emplace(slot, com::Utf16ToUtf8(com::BstrView(value->bstrVal)));
  arg.value = value;
  return com::S_OK;
}

VARIANT* MissingMarker() {
  static thread_local com::Variant missing;
  missing.vt = com::VT_ERROR;
  missing.scode = com::DISP_E_PARAMNOTFOUND;
  return &missing;
}

bool IsOmitted(VARIANT* arg) { return !arg || com::IsMissing(*com::FollowVariantRef(arg)); }

// Reads obj's default member with no arguments.
HRESULT FetchDefaultValue(com::IDispatch* obj, com::LCID lcid, com::Variant* out, com::EXCEPINFO* excepInfo) {
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  return obj->Invoke(com::DISPID_VALUE, com::IID_NULL, lcid, com::DISPATCH_PROPERTYGET, &none, out->out(), excepInfo,
                     nullptr);
}

// Runs one accessor or method thunk and turns what it raised into the
// HRESULT (and exception information) the caller of Invoke sees.
HRESULT CallMember(MemberThunk thunk, DispatchTarget& target, CallFrame& frame, VARIANT* result,
                   com::EXCEPINFO* excepInfo) {
  try {
    thunk(target, frame);
    return com::S_OK;
  } catch (const ScriptRaise& raised) {
    if (result) com::VariantClear(result);
    return raised.Report(excepInfo);
  } catch (const std::bad_alloc&) {
    if (result) com::VariantClear(result);
    FillExcepInfo(excepInfo, kOutOfMemoryCode, {});
  } catch (...) {
    if (result) com::VariantClear(result);
    FillExcepInfo(excepInfo, kInternalFailureCode, {});
  }
  return com::DISP_E_EXCEPTION;
}

// Velmar.Folders("\x"), Velmar.Contents("k") = v: a property without
// parameters that is given arguments is read, and the call (arguments,
// flags and assigned value alike) goes on to the default member of the
// object it returned.
HRESULT CallThroughDefaultMember(const DispatchRow& row, DispatchTarget& target, com::LCID lcid, uint16_t flags,
                                 com::DISPPARAMS* params, VARIANT* result, com::EXCEPINFO* excepInfo,
                                 uint32_t* argErr) {
  com::Variant container;
  CallFrame frame{nullptr, container.out()};
  HRESULT hr = CallMember(row.getter, target, frame, nullptr, excepInfo);
  if (com::FAILED(hr)) return hr;
  const VARIANT* value = com::FollowVariantRef(&container);
  if (value->vt != com::VT_DISPATCH || !value->pdispVal) return com::DISP_E_BADPARAMCOUNT;
  com::ComPtr<com::IDispatch> object(value->pdispVal);
  return object->Invoke(com::DISPID_VALUE, com::IID_NULL, lcid, flags, params, result, excepInfo, argErr);
}

}  // namespace

void detail::StoreUtf8Result(std::string_view text, VARIANT* out) {
  StoreUtf16Result(com::Utf8ToUtf16(text), out);
}

void detail::StoreUtf16Result(std::u16string_view text, VARIANT* out) {
  com::BSTR s = com::SysAllocString(text);
  if (!s) throw std::bad_alloc();
  out->vt = com::VT_BSTR;
  out->bstrVal = s;
}

HRESULT DispatchGetIDsOfNames(const DispatchTable& table, com::REFIID riid, com::LPCOLESTR* names, uint32_t count,
                              DISPID* ids) {
  if (!(riid == com::IID_NULL)) return com::DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return com::S_OK;
  if (!names || !ids) return com::E_POINTER;
  for (uint32_t i = 1; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
  ids[0] = com::DISPID_UNKNOWN;
  if (!names[0]) return com::DISP_E_UNKNOWNNAME;
  size_t depth = 0;
  for (const DispatchTable* t = &table; t; t = t->base, ++depth) {
    for (size_t i = 0; i < t->count; ++i) {
      const DispatchRow& row = t->rows[i];
      if (!NameMatches(row.name, names[0])) continue;
      ids[0] = row.id.byOrder ? ByOrderId(depth, i) : row.id.value;
      return com::S_OK;
    }
  }
  return com::DISP_E_UNKNOWNNAME;
}

const DispatchRow* DispatchFindRow(const DispatchTable& table, DISPID id) {
  const uint32_t raw = static_cast<uint32_t>(id);
  const uint32_t depth = raw >> 16, index = raw & 0xFFFFu;
  if (index >= 1) {
    const DispatchTable* t = &table;
    for (uint32_t d = 0; t && d < depth; ++d) t = t->base;
    if (t && index - 1 < t->count) {
      const DispatchRow& row = t->rows[index - 1];
      if (row.id.byOrder || row.id.value == id) return &row;
    }
  }
  for (const DispatchTable* t = &table; t; t = t->base)
    for (size_t i = 0; i < t->count; ++i)
      if (!t->rows[i].id.byOrder && t->rows[i].id.value == id) return &t->rows[i];
  return nullptr;
}

HRESULT DispatchInvoke(const DispatchTable& table, DispatchTarget& target, DISPID id, com::REFIID riid, com::LCID lcid,
                       uint16_t flags, com::DISPPARAMS* params, VARIANT* result, com::EXCEPINFO* excepInfo,
                       uint32_t* argErr) {
  if (result) com::VariantInit(result);
  if (!(riid == com::IID_NULL)) return com::DISP_E_UNKNOWNINTERFACE;
  com::DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
  if (!params) params = &noArgs;
  const bool putRequested = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
  if (params->cNamedArgs > 0) {
    const bool propertyPutName = putRequested && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                                 params->rgdispidNamedArgs[0] == com::DISPID_PROPERTYPUT;
    if (!propertyPutName) return com::DISP_E_NONAMEDARGS;
  }
  if (params->cArgs > 0 && !params->rgvarg) return com::E_INVALIDARG;

  const DispatchRow* row = DispatchFindRow(table, id);
  if (!row) return com::DISP_E_MEMBERNOTFOUND;

  const uint32_t argc = params->cArgs;
  if (row->paramCount == 0 && row->get == Access::Call && row->put != Access::Absent) {
    // A method call with one argument on a writable property stays the
    // assignment by reference below.
    const bool referencePut = flags == com::DISPATCH_METHOD && row->put == Access::Call && argc == 1;
    const uint32_t given = putRequested ? (argc > 0 ? argc - 1 : 0) : argc;
    if (given > 0 && !referencePut)
      return CallThroughDefaultMember(*row, target, lcid, flags, params, result, excepInfo, argErr);
  }
  bool isPut = putRequested;
  bool byReference = flags & com::DISPATCH_PROPERTYPUTREF;
  // A plain call on a property is a read, or an assignment by reference when
  // it carries one argument more than the property's parameters.
  if (flags == com::DISPATCH_METHOD && row->put != Access::Absent && argc == row->paramCount + 1u) {
    isPut = true;
    byReference = true;
  }

  if (isPut) {
    if (row->put == Access::Absent) return com::DISP_E_TYPEMISMATCH;
    if (row->put == Access::Refused) return ScriptRaise::Described(kWriteRefusedCode, {}).Report(excepInfo);
  } else if (row->get == Access::Refused) {
    return ScriptRaise::Described(kReadRefusedCode, {}).Report(excepInfo);
  }

  const uint32_t positional = isPut ? (argc > 0 ? argc - 1 : 0) : argc;
  if (positional > row->paramCount) return com::DISP_E_BADPARAMCOUNT;

  CallArg args[kMaxArgs];
  ArgTexts texts;
  Conversions conversions;

  auto prepare = [&](size_t slot, ValueType type, VARIANT* src, uint32_t rgIndex) -> HRESULT {
    if (IsOmitted(src)) {
      if (type != ValueType::Variant) return com::DISP_E_PARAMNOTOPTIONAL;
      args[slot].value = MissingMarker();
      return com::S_OK;
    }
    HRESULT hr = ConvertArg(type, src, args[slot], conversions, texts, slot);
    if (com::FAILED(hr) && argErr) *argErr = rgIndex;
    return hr;
  };

  // Arguments lie last-first: declared parameter i is rgvarg[argc - 1 - i];
  // the assigned value is rgvarg[0].
  for (uint32_t i = 0; i < row->paramCount; ++i) {
    VARIANT* src = i < positional ? &params->rgvarg[argc - 1 - i] : nullptr;
    HRESULT hr = prepare(i, row->params[i], src, argc - 1 - i);
    if (com::FAILED(hr)) return hr;
  }
  com::Variant defaultValue;
  if (isPut) {
    VARIANT* value = argc > 0 ? &params->rgvarg[0] : nullptr;
    // Assigning an object without Set to anything but the default member
    // assigns the object's default value. The caller's array is left as it was.
    const bool defaultMember = !row->id.byOrder && row->id.value == com::DISPID_VALUE;
    if (value && !byReference && !defaultMember) {
      const VARIANT* v = com::FollowVariantRef(value);
      if (v->vt == com::VT_DISPATCH && v->pdispVal) {
        HRESULT hr = FetchDefaultValue(v->pdispVal, lcid, &defaultValue, excepInfo);
        if (com::FAILED(hr)) return hr;
        value = &defaultValue;
      }
    }
    HRESULT hr = prepare(row->paramCount, row->putValue, value, 0);
    if (com::FAILED(hr)) return hr;
  }

  com::Variant discarded;
  CallFrame frame{args, (isPut || !result) ? discarded.out() : result};
  return CallMember(isPut ? row->setter : row->getter, target, frame, result, excepInfo);
}

HRESULT ObjectSafetyGetOptions(uint32_t* supported, uint32_t* enabled) {
  if (!supported || !enabled) return com::E_POINTER;
  *supported = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER | com::INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  return com::S_OK;
}

}  // namespace core
