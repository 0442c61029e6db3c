// Member descriptors: the static tables through which library objects
// publish their members to scripts.
//
// One row per member and per invoke kind (a read-write property has a get row
// and a put row with the same DISPID). A class defines its table with the
// builders below, e.g.
//
//   constexpr MemberDesc kQueueMembers[] = {
//       Get<&Queue::Item>(u"Item", 0, VT_VARIANT),
//       Method<&Queue::AddHead>(u"AddHead", 3, VT_EMPTY, Arg(VT_VARIANT)),
//       Method<&Queue::Load>(u"Load", 10, VT_EMPTY, Arg(VT_VARIANT), DefaultI2(7)),
//   };
//   static_assert(ValidMemberTable(kQueueMembers));
//
// The handler of a row is a member function HRESULT C::F(const CallArgs&,
// VARIANT* result); the arguments it receives have already been checked,
// dereferenced and converted to the declared parameter types, and omitted
// ones replaced by their defaults (see table_dispatch.cpp).
//
// Rules that ValidMemberTable checks at compile time:
//  1. Every row has a name; names and hashes agree.
//  2. Optional and defaulted parameters are trailing; a put row's value
//     (its last parameter) is required.
//  3. Rows that share a DISPID share the name and differ in invoke kind,
//     and a get row's result type matches its put row's value type.
//  4. Only _NewEnum (DISPID_NEWENUM) rows are restricted, and they are.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "com/interfaces.h"
#include "com/variant.h"

namespace library {

class LibraryObject;
class CallArgs;

enum class InvokeKind : uint8_t { Method = 1, Get = 2, Put = 4, PutRef = 8 };

constexpr uint8_t kParamIn = 0x1;
constexpr uint8_t kParamOptional = 0x2;
constexpr uint8_t kParamHasDefault = 0x4;

constexpr uint16_t kMemberRestricted = 0x1;

// Encoding.FormatMessage takes a format and eight arguments.
constexpr size_t kMaxParams = 9;

// A typed default value: VT_I2, VT_I4, VT_BOOL, VT_R8 or VT_BSTR.
struct DefaultValue {
  com::VARTYPE vt = com::VT_EMPTY;
  int32_t integer = 0;
  double real = 0;
  std::u16string_view text;
};

struct ParamDesc {
  com::VARTYPE vt = com::VT_EMPTY;
  uint8_t flags = 0;
  DefaultValue value;

  constexpr bool optional() const { return flags & (kParamOptional | kParamHasDefault); }
};

using MemberHandler = com::HRESULT (*)(LibraryObject* self, const CallArgs& args, com::VARIANT* result);

struct MemberDesc {
  std::u16string_view name;
  com::DISPID dispid = 0;
  InvokeKind kind = InvokeKind::Method;
  com::VARTYPE resultType = com::VT_EMPTY;
  uint16_t flags = 0;
  uint16_t paramCount = 0;
  uint16_t optionalCount = 0;  // trailing optional parameters without a default
  std::array<ParamDesc, kMaxParams> params{};
  uint32_t nameHash = 0;
  MemberHandler handler = nullptr;
};

// Case-insensitive (ASCII) hash of a member name; lookups compare it before
// comparing the names themselves.
constexpr uint32_t NameHash(std::u16string_view name) {
  uint32_t h = 2166136261u;
  for (char16_t c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
  }
  return h;
}

constexpr bool NamesEqualIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// ---- Parameter builders -----------------------------------------------------
constexpr ParamDesc Arg(com::VARTYPE vt) { return {vt, kParamIn, {}}; }
constexpr ParamDesc OptArg(com::VARTYPE vt) { return {vt, kParamIn | kParamOptional, {}}; }
constexpr ParamDesc DefaultI2(int16_t v) { return {com::VT_I2, kParamIn | kParamHasDefault, {com::VT_I2, v, 0, {}}}; }
constexpr ParamDesc DefaultI4(int32_t v) { return {com::VT_I4, kParamIn | kParamHasDefault, {com::VT_I4, v, 0, {}}}; }
constexpr ParamDesc DefaultBool(bool v) {
  return {com::VT_BOOL, kParamIn | kParamHasDefault, {com::VT_BOOL, v ? -1 : 0, 0, {}}};
}
constexpr ParamDesc DefaultR8(double v) { return {com::VT_R8, kParamIn | kParamHasDefault, {com::VT_R8, 0, v, {}}}; }
constexpr ParamDesc DefaultStr(std::u16string_view v) {
  return {com::VT_BSTR, kParamIn | kParamHasDefault, {com::VT_BSTR, 0, 0, v}};
}

// ---- Handler adapter --------------------------------------------------------
template <class T>
struct MemberClassOf;
template <class C>
struct MemberClassOf<com::HRESULT (C::*)(const CallArgs&, com::VARIANT*)> {
  using type = C;
};

// The registration only ever passes an object of the class that owns the
// table (or a class derived from it), so the downcast is sound.
template <auto Fn>
com::HRESULT MemberThunk(LibraryObject* self, const CallArgs& args, com::VARIANT* result) {
  using C = typename MemberClassOf<decltype(Fn)>::type;
  return (static_cast<C*>(self)->*Fn)(args, result);
}

// ---- Row builders -----------------------------------------------------------
template <class... P>
constexpr MemberDesc MakeMember(std::u16string_view name, com::DISPID id, InvokeKind kind, com::VARTYPE result,
                                MemberHandler handler, P... params) {
  static_assert(sizeof...(P) <= kMaxParams, "too many parameters for one member");
  MemberDesc m;
  m.name = name;
  m.dispid = id;
  m.kind = kind;
  m.resultType = result;
  m.handler = handler;
  m.paramCount = sizeof...(P);
  m.nameHash = NameHash(name);
  [[maybe_unused]] size_t i = 0;
  ((m.params[i++] = params), ...);
  for (size_t k = 0; k < m.paramCount; ++k)
    if ((m.params[k].flags & kParamOptional) && !(m.params[k].flags & kParamHasDefault)) ++m.optionalCount;
  if (id == com::DISPID_NEWENUM) m.flags = kMemberRestricted;
  return m;
}

template <auto Fn, class... P>
constexpr MemberDesc Method(std::u16string_view name, com::DISPID id, com::VARTYPE result, P... params) {
  return MakeMember(name, id, InvokeKind::Method, result, &MemberThunk<Fn>, params...);
}
template <auto Fn, class... P>
constexpr MemberDesc Get(std::u16string_view name, com::DISPID id, com::VARTYPE result, P... params) {
  return MakeMember(name, id, InvokeKind::Get, result, &MemberThunk<Fn>, params...);
}
// The last parameter of a put row is the value assigned; the others are indexes.
template <auto Fn, class... P>
constexpr MemberDesc Put(std::u16string_view name, com::DISPID id, P... params) {
  return MakeMember(name, id, InvokeKind::Put, com::VT_EMPTY, &MemberThunk<Fn>, params...);
}
template <auto Fn, class... P>
constexpr MemberDesc PutRef(std::u16string_view name, com::DISPID id, P... params) {
  return MakeMember(name, id, InvokeKind::PutRef, com::VT_EMPTY, &MemberThunk<Fn>, params...);
}
template <auto Fn>
constexpr MemberDesc NewEnum() {
  return MakeMember(u"_NewEnum", com::DISPID_NEWENUM, InvokeKind::Get, com::VT_UNKNOWN, &MemberThunk<Fn>);
}

// ---- Compile-time table check -----------------------------------------------
template <size_t N>
consteval bool ValidMemberTable(const MemberDesc (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const MemberDesc& m = table[i];
    // Handlers come from the builders and are never null; comparing a
    // function address is not a constant expression under the sanitizers.
    if (m.name.empty()) throw "member without name";
    if (m.nameHash != NameHash(m.name)) throw "stale name hash";
    bool optionalSeen = false;
    for (size_t k = 0; k < m.paramCount; ++k) {
      if (m.params[k].optional()) optionalSeen = true;
      else if (optionalSeen) throw "a required parameter follows an optional one";
    }
    bool isPut = m.kind == InvokeKind::Put || m.kind == InvokeKind::PutRef;
    if (isPut && (m.paramCount == 0 || m.params[m.paramCount - 1].optional())) throw "a put row needs a required value";
    if ((m.dispid == com::DISPID_NEWENUM) != ((m.flags & kMemberRestricted) != 0)) throw "restricted flag out of step";
    for (size_t j = i + 1; j < N; ++j) {
      const MemberDesc& o = table[j];
      if (o.dispid != m.dispid) continue;
      if (!NamesEqualIgnoreCase(o.name, m.name)) throw "two names share a DISPID";
      if (o.kind == m.kind) throw "two rows of the same kind share a DISPID";
      const MemberDesc* get = m.kind == InvokeKind::Get ? &m : o.kind == InvokeKind::Get ? &o : nullptr;
      const MemberDesc* put = m.kind == InvokeKind::Put ? &m : o.kind == InvokeKind::Put ? &o : nullptr;
      if (get && put && put->params[put->paramCount - 1].vt != get->resultType) throw "get and put types differ";
    }
  }
  return true;
}

}  // namespace library
