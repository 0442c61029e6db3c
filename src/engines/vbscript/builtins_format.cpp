#include "engines/vbscript/builtins_format.h"

#include "com/variant_format.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs::builtin {
namespace {

using com::Variant;

using NumberFormatter = com::HRESULT (*)(const com::VARIANT*, int, int, int, int, uint32_t, com::BSTR*);

// expression [, digits [, leading digit [, parentheses [, grouping]]]]; the
// three tri-state arguments default to the locale's choice.
void FormatWith(NumberFormatter format, CallContext& ctx, com::VARIANT* args, uint32_t count, Variant* result) {
  // The argument is read where it is; only an object's default value is kept here.
  const bool object = vbs::IsObject(*com::FollowVariantRef(&args[0]));
  Variant holder;
  if (object) holder = PlainArg(ctx, args[0]);
  if ((object ? &holder : com::FollowVariantRef(&args[0]))->vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  int digits = OptionalLong(ctx, args, count, 1, -1);
  int lead = OptionalLong(ctx, args, count, 2, com::kTriStateUseDefault);
  int parens = OptionalLong(ctx, args, count, 3, com::kTriStateUseDefault);
  int group = OptionalLong(ctx, args, count, 4, com::kTriStateUseDefault);
  for (int tri : {lead, parens, group})
    if (tri < com::kTriStateUseDefault || tri > com::kTriStateFalse) RaiseRuntime(kErrInvalidCall);
  // Looked up again: reading the other arguments can run script code.
  const com::VARIANT* value = object ? &holder : com::FollowVariantRef(&args[0]);
  com::BSTR text = nullptr;
  com::HRESULT hr = format(value, digits, lead, parens, group, 0, &text);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  *result = Variant::AttachBstr(text);
}

}  // namespace

void FormatNumber(CallContext& ctx, com::VARIANT* args, uint32_t count, Variant* result) {
  FormatWith(com::VarFormatNumber, ctx, args, count, result);
}

void FormatCurrency(CallContext& ctx, com::VARIANT* args, uint32_t count, Variant* result) {
  FormatWith(com::VarFormatCurrency, ctx, args, count, result);
}

void FormatPercent(CallContext& ctx, com::VARIANT* args, uint32_t count, Variant* result) {
  FormatWith(com::VarFormatPercent, ctx, args, count, result);
}

void FormatDateTime(CallContext& ctx, com::VARIANT* args, uint32_t count, Variant* result) {
  Variant value = PlainArg(ctx, args[0]);
  if (value.vt == com::VT_NULL) RaiseRuntime(kErrInvalidNull);
  int named = OptionalLong(ctx, args, count, 1, 0);
  if (named < 0 || named > 4) RaiseRuntime(kErrInvalidCall);
  Variant date = ConvertArg(ctx, value, com::VT_DATE);
  com::BSTR text = nullptr;
  com::HRESULT hr = com::VarFormatDateTime(&date, named, 0, &text);
  if (com::FAILED(hr)) RaiseFromHresult(hr);
  *result = Variant::AttachBstr(text);
}

}  // namespace vbs::builtin
