#include "engines/vbscript/err_object.h"

#include "engines/vbscript/boundary.h"
#include "engines/vbscript/lexer.h"
#include "engines/vbscript/value.h"
#include "engines/vbscript/vbs_error.h"

namespace vbs {
namespace {

enum ErrMember : com::DISPID {
  kNumber = 0,
  kDescription = 1,
  kSource = 2,
  kHelpFile = 3,
  kHelpContext = 4,
  kRaise = 5,
  kClear = 6,
};

struct MemberRow {
  std::u16string_view name;
  com::DISPID id;
};

constexpr MemberRow kMembers[] = {
    {u"number", kNumber}, {u"description", kDescription}, {u"source", kSource}, {u"helpfile", kHelpFile},
    {u"helpcontext", kHelpContext}, {u"raise", kRaise}, {u"clear", kClear},
};

}  // namespace

void ErrObject::Record(const ScriptError& e) {
  state_.number = e.number;
  state_.description = e.description;
  state_.source = e.source;
  state_.helpFile = e.helpFile;
  state_.helpContext = e.helpContext;
}

com::HRESULT ErrObject::GetTypeInfoCount(uint32_t* count) {
  if (count) *count = 0;
  return com::S_OK;
}

com::HRESULT ErrObject::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) { return com::E_NOTIMPL; }

com::HRESULT ErrObject::GetIDsOfNames(const com::IID&, com::LPCOLESTR* names, uint32_t count, com::LCID,
                                      com::DISPID* ids) {
  if (!names || !ids) return com::E_POINTER;
  com::HRESULT hr = com::S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = com::DISPID_UNKNOWN;
    std::u16string folded = FoldName(names[i] ? std::u16string_view(names[i]) : std::u16string_view());
    bool found = false;
    for (const auto& row : kMembers)
      if (i == 0 && row.name == folded) {
        ids[i] = row.id;
        found = true;
      }
    if (!found) hr = com::DISP_E_UNKNOWNNAME;
  }
  return hr;
}

com::HRESULT ErrObject::Invoke(com::DISPID id, const com::IID&, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                               com::VARIANT* result, com::EXCEPINFO* excepInfo, uint32_t*) {
  std::vector<com::Variant> args = ArgsFromParams(params);
  for (auto& a : args)
    if (a.vt == kVtRef) {
      com::Variant copy = LoadSlot(Deref(&a));
      a = std::move(copy);
    }
  bool put = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
  try {
    if (put) {
      if (args.size() != 1) return com::DISP_E_BADPARAMCOUNT;
      const com::VARIANT& v = args[0];
      switch (id) {
        case kNumber: state_.number = ToInt32(v); break;
        case kDescription: state_.description = ToText(v); break;
        case kSource: state_.source = ToText(v); break;
        case kHelpFile: state_.helpFile = ToText(v); break;
        case kHelpContext: state_.helpContext = static_cast<uint32_t>(ToInt32(v)); break;
        default: return com::DISP_E_MEMBERNOTFOUND;
      }
      return com::S_OK;
    }
    com::Variant r;
    switch (id) {
      case kNumber: r = com::Variant::I4(state_.number); break;
      case kDescription: r = com::Variant::Str(state_.description); break;
      case kSource: r = com::Variant::Str(state_.source); break;
      case kHelpFile: r = com::Variant::Str(state_.helpFile); break;
      case kHelpContext: r = com::Variant::I4(static_cast<int32_t>(state_.helpContext)); break;
      case kClear:
        state_.Clear();
        break;
      case kRaise: {
        if (args.empty() || com::IsMissing(args[0])) return com::DISP_E_PARAMNOTOPTIONAL;
        if (args.size() > 5) return com::DISP_E_BADPARAMCOUNT;
        // Every argument is checked before Err changes: a bad one raises its own error.
        auto given = [&](size_t i) { return args.size() > i && !com::IsMissing(args[i]); };
        int32_t number = ToInt32(args[0]);
        std::u16string source = given(1) ? ToText(args[1]) : std::u16string();
        std::u16string description = given(2) ? ToText(args[2]) : std::u16string();
        std::u16string helpFile = given(3) ? ToText(args[3]) : std::u16string();
        uint32_t helpContext = given(4) ? static_cast<uint32_t>(ToInt32(args[4])) : 0;
        // Raising 0 is itself an error.
        if (number == 0) RaiseRuntime(kErrInvalidCall);
        ScriptError e;
        e.number = number;
        e.status = (number > 0 && number <= 0xFFFF) ? HresultFromNumber(number) : number;
        // What is not given keeps what Err holds (a script may set Source or
        // Description first); an empty Err gives the number's own text.
        e.source = given(1) ? std::move(source) : state_.source;
        if (e.source.empty()) e.source = std::u16string(kRuntimeSource);
        e.description = given(2) ? std::move(description) : state_.description;
        if (e.description.empty() && !given(2)) {
          std::u16string_view text = ErrorText(number);
          e.description = text.empty() ? std::u16string(u"Unknown runtime error") : std::u16string(text);
        }
        e.helpFile = given(3) ? std::move(helpFile) : state_.helpFile;
        e.helpContext = given(4) ? helpContext : state_.helpContext;
        Record(e);
        return ToExcepInfo(e, excepInfo);
      }
      default:
        return com::DISP_E_MEMBERNOTFOUND;
    }
    if (result) *result = r.Detach();
    return com::S_OK;
  } catch (const ScriptError& e) {
    return ToExcepInfo(e, excepInfo);
  }
}

}  // namespace vbs
