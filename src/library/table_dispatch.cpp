// The standard dispatch routine: every library member is called through here,
// so the argument rules are the same for all of them.
//
//  1. The row is chosen by DISPID and call kind (method and get rows answer
//     DISPATCH_METHOD and DISPATCH_PROPERTYGET, put rows DISPATCH_PROPERTYPUT,
//     putref rows DISPATCH_PROPERTYPUTREF).
//  2. Positional arguments are cArgs minus the named ones; for a put the
//     value is rgvarg[0] and the positional arguments are the indexes.
//  3. Too many positional arguments: DISP_E_BADPARAMCOUNT (except members
//     that return a VARIANT and take no parameters, step 7); too few:
//     DISP_E_PARAMNOTOPTIONAL.
//  4. Each argument is followed through references and used as it is when
//     the type fits, otherwise converted (VARIANT_ALPHABOOL) into a temporary.
//  5. Omitted trailing arguments take the row's default, or the missing
//     marker (VT_ERROR, code 0) for an optional VARIANT.
//  6. The handler runs; a failure leaves the caller's result untouched.
//  7. Surplus arguments of a parameterless VARIANT member, or of a
//     parameterless property, go to the default member of the object it
//     returned; an assignment with indexes to a parameterless property
//     without a put row is an assignment to that default member.
#include <array>
#include <optional>

#include "com/com_ptr.h"
#include "com/variant_convert.h"
#include "library/call_args.h"
#include "library/interface_registration.h"
#include "library/library_object.h"
#include "library/object_value.h"

namespace library {
namespace {

bool RowAnswers(const MemberDesc& row, uint16_t flags) {
  switch (row.kind) {
    case InvokeKind::Method:
    case InvokeKind::Get: return flags & (com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET);
    case InvokeKind::Put: return flags & com::DISPATCH_PROPERTYPUT;
    case InvokeKind::PutRef: return flags & com::DISPATCH_PROPERTYPUTREF;
  }
  return false;
}

void SetDefault(const DefaultValue& d, com::Variant* out) {
  switch (d.vt) {
    case com::VT_I2: *out = com::Variant::I2(static_cast<int16_t>(d.integer)); break;
    case com::VT_I4: *out = com::Variant::I4(d.integer); break;
    case com::VT_BOOL: *out = com::Variant::Bool(d.integer != 0); break;
    case com::VT_R8: *out = com::Variant::R8(d.real); break;
    case com::VT_BSTR: *out = com::Variant::Str(d.text); break;
    default: *out = com::Variant::Error(0); break;
  }
}

bool IsOmittedMarker(const com::VARIANT& v) { return v.vt == com::VT_ERROR && v.scode == com::DISP_E_PARAMNOTFOUND; }

// Brings one supplied argument to the parameter's type; the result points
// either at the caller's argument or at temp, which is made only then.
com::HRESULT PrepareArgument(const ParamDesc& param, const com::VARIANT& supplied, std::optional<com::Variant>* temp,
                             const com::VARIANT** out) {
  const com::VARIANT* arg = com::FollowVariantRef(&supplied);
  if (param.vt == com::VT_VARIANT || param.vt == arg->vt) {
    if (arg->vt == com::VT_BSTR && param.vt == com::VT_BSTR && !arg->bstrVal) {
      *out = &temp->emplace(com::Variant::Str(u""));
    } else {
      *out = arg;
    }
    return com::S_OK;
  }
  com::Variant& made = temp->emplace();
  if ((arg->vt & com::VT_BYREF) && (arg->vt & ~com::VT_BYREF) == param.vt) {
    com::HRESULT hr = com::VariantCopyInd(made.out(), arg);
    if (com::FAILED(hr)) return hr;
  } else {
    com::HRESULT hr = com::VariantChangeType(made.out(), arg, com::VARIANT_ALPHABOOL, param.vt);
    if (com::FAILED(hr)) return hr;
  }
  if (made.vt == com::VT_BSTR && !made.bstrVal) made = com::Variant::Str(u"");
  *out = &made;
  return com::S_OK;
}

// Runs the handler with prepared arguments and delivers its result (step 6),
// passing surplus arguments on (step 7).
com::HRESULT RunHandler(const MemberDesc& row, LibraryObject* instance, const CallArgs& args, uint16_t flags,
                        com::DISPPARAMS* params, bool passSurplus, com::VARIANT* result, uint32_t* argErr) {
  com::Variant out;
  com::HRESULT hr = row.handler(instance, args, out.ptr());
  if (com::FAILED(hr)) return hr;
  if (passSurplus) {
    const com::VARIANT* returned = com::FollowVariantRef(&out);
    if (returned->vt != com::VT_DISPATCH) return com::DISP_E_BADPARAMCOUNT;
    if (!returned->pdispVal) return com::E_POINTER;
    com::ComPtr<com::IDispatch> target(returned->pdispVal);
    com::Variant inner;
    hr = target->Invoke(com::DISPID_VALUE, com::IID_NULL, 1024, flags, params, inner.ptr(), nullptr, argErr);
    if (com::FAILED(hr)) return hr;
    out = std::move(inner);
  }
  if (result) {
    com::VariantClear(result);
    *result = out.Detach();
  }
  return com::S_OK;
}

com::HRESULT CallRow(const MemberDesc& row, LibraryObject* instance, uint16_t flags, com::DISPPARAMS* params,
                     com::VARIANT* result, uint32_t* argErr) {
  static com::DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
  if (!params) params = &noArguments;
  const bool isPut = row.kind == InvokeKind::Put || row.kind == InvokeKind::PutRef;
  uint32_t named = params->cNamedArgs;
  if (isPut) {
    if (params->cArgs == 0) return com::DISP_E_PARAMNOTOPTIONAL;
    if (named == 0) named = 1;
  }
  const uint32_t positional = params->cArgs > named ? params->cArgs - named : 0;
  const uint32_t declared = isPut ? row.paramCount - 1u : row.paramCount;
  const bool passesSurplus =
      !isPut && row.paramCount == 0 &&
      (row.resultType == com::VT_VARIANT || (row.kind == InvokeKind::Get && row.resultType == com::VT_DISPATCH));
  if (positional > declared && !passesSurplus) return com::DISP_E_BADPARAMCOUNT;
  // Members without parameters (properties, ReadLine, Count ...) are most
  // calls: they need no argument work at all.
  if (declared == 0 && !isPut)
    return RunHandler(row, instance, CallArgs(), flags, params, passesSurplus && positional > 0, result, argErr);
  uint32_t required = 0;
  while (required < declared && !row.params[required].optional()) ++required;
  if (positional < required) return com::DISP_E_PARAMNOTOPTIONAL;

  // Made only for the arguments that need one: most calls need none, and
  // this runs for every member call of the library.
  std::array<std::optional<com::Variant>, kMaxParams> temps;
  CallArgs args;
  for (uint32_t k = 0; k < declared; ++k) {
    const ParamDesc& param = row.params[k];
    const com::VARIANT* supplied = k < positional ? &params->rgvarg[params->cArgs - 1 - k] : nullptr;
    if (supplied && param.optional() && IsOmittedMarker(*com::FollowVariantRef(supplied))) supplied = nullptr;
    if (!supplied) {
      SetDefault(param.value, &temps[k].emplace());
      args.Set(k, &*temps[k]);
      continue;
    }
    const com::VARIANT* value = nullptr;
    com::HRESULT hr = PrepareArgument(param, *supplied, &temps[k], &value);
    if (com::FAILED(hr)) {
      if (argErr) *argErr = params->cArgs - 1 - k;
      return hr;
    }
    args.Set(k, value);
  }
  if (isPut) {
    const ParamDesc& param = row.params[declared];
    const com::VARIANT& supplied = params->rgvarg[0];
    const com::VARIANT* value = nullptr;
    com::HRESULT hr;
    if (row.kind == InvokeKind::Put && param.vt == com::VT_VARIANT && IsObject(supplied)) {
      // A plain assignment of an object stores what the object stands for.
      com::Variant& made = temps[declared].emplace();
      hr = DefaultValueOf(supplied, made.out());
      value = &made;
    } else {
      hr = PrepareArgument(param, supplied, &temps[declared], &value);
    }
    if (com::FAILED(hr)) {
      if (argErr) *argErr = 0;
      return hr;
    }
    args.Set(declared, value);
  }
  return RunHandler(row, instance, args, flags, params, passesSurplus && positional > 0, result, argErr);
}

}  // namespace

com::HRESULT TableDispatch(const InterfaceRegistration& registration, LibraryObject* instance, com::DISPID id,
                           uint16_t flags, com::DISPPARAMS* params, com::VARIANT* result, uint32_t* argErr) {
  const MemberDesc* parameterlessGet = nullptr;
  for (const MemberDesc& row : registration.members()) {
    if (row.dispid != id) continue;
    if (RowAnswers(row, flags)) return CallRow(row, instance, flags, params, result, argErr);
    if (row.kind == InvokeKind::Get && row.paramCount == 0) parameterlessGet = &row;
  }
  const bool indexedPut = (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) && params &&
                          params->cArgs > 1 && params->cArgs > params->cNamedArgs;
  if (parameterlessGet && indexedPut) {
    // obj.Contents("k") = v: read the property, then assign through the
    // default member of what it returned.
    com::Variant container;
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::HRESULT hr = CallRow(*parameterlessGet, instance, com::DISPATCH_PROPERTYGET, &none, container.ptr(), nullptr);
    if (com::FAILED(hr)) return hr;
    const com::VARIANT* value = com::FollowVariantRef(&container);
    if (value->vt != com::VT_DISPATCH || !value->pdispVal) return com::DISP_E_BADPARAMCOUNT;
    com::ComPtr<com::IDispatch> target(value->pdispVal);
    return target->Invoke(com::DISPID_VALUE, com::IID_NULL, 1024, flags, params, result, nullptr, argErr);
  }
  return com::DISP_E_MEMBERNOTFOUND;
}

}  // namespace library
