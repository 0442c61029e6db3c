#include <gtest/gtest.h>

#include <stdexcept>

#include "com/codepage.h"
#include "core/dispatch_engine.h"
#include "core/program_name.h"
#include "core/safe_object.h"
#include "core/script_raise.h"
#include "dispatch_helpers.h"

namespace core {
namespace {

using namespace com;
using testing::Call;
using testing::CallResult;
using testing::IdOf;
using testing::Text;

// A class using every row kind, and one derived from it.
class Widget : public CKelSafeObject {
 public:
  const DispatchTable& GetDispatchTable() const override { return kDispatchTable; }
  static const DispatchRow kRows[];
  static const DispatchTable kDispatchTable;

  std::string name_;
  int32_t number_ = 0;
  bool flag_ = false;
  std::string secret_;

 private:
  Variant GetItem(const VARIANT& key) {
    const VARIANT* k = FollowVariantRef(&key);
    if (IsMissing(*k)) return Variant::Str(u"default");
    return Variant(*k);
  }
  void PutItem(const VARIANT& key, const VARIANT& value) { lastPut_ = *FollowVariantRef(&value); }
  int32_t Sum(int32_t a, int32_t b) { return a + b; }
  Variant Echo(const VARIANT& v) { return Variant(*FollowVariantRef(&v)); }
  std::string Concat(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }
  int32_t Count() const { return 3; }
  void SetSecret(std::string_view s) { secret_ = s; }
  static bool Short(Widget& self, int16_t n, bool negate) { return negate ? n >= 0 : n < 0; }
  void Fail(int32_t kind) {
    switch (kind) {
      case 0: RaiseError("Header Error");
      case 1: RaiseStatus(HRESULT_FROM_WIN32(5));
      case 2: RaiseOutOfMemory();
      case 3: throw std::bad_alloc();
      default: throw std::runtime_error("unexpected");
    }
  }

 public:
  Variant lastPut_;
};

using WidgetRows = RowsOf<Widget>;
constexpr DispatchRow Widget::kRows[] = {
    WidgetRows::Property<&Widget::GetItem, &Widget::PutItem>("Item", DISPID_VALUE),  // 1
    WidgetRows::Stored<&Widget::name_>("Name"),                                        // 2
    WidgetRows::Stored<&Widget::number_>("Number"),                                    // 3
    WidgetRows::Stored<&Widget::flag_>("Flag"),                                        // 4
    WidgetRows::Method<&Widget::Sum>("Sum"),                                           // 5
    WidgetRows::Method<&Widget::Echo>("Echo"),                                         // 6
    WidgetRows::Method<&Widget::Concat>("Concat"),                                     // 7
    WidgetRows::ReadOnly<&Widget::Count>("Count"),                                     // 8
    WidgetRows::WriteOnly<&Widget::SetSecret>("Secret"),                               // 9
    WidgetRows::Method<&Widget::Fail>("Fail"),                                         // 10
    WidgetRows::Method<&Widget::Short>("Short"),                                       // 11
};
constexpr DispatchTable Widget::kDispatchTable = MakeTable(kRows, &CKelSafeObject::kDispatchTable);

class Gadget : public Widget {
 public:
  const DispatchTable& GetDispatchTable() const override { return kDispatchTable; }
  static const DispatchRow kRows[];
  static const DispatchTable kDispatchTable;

 private:
  int32_t Twice(int32_t x) { return 2 * x; }
};
constexpr DispatchRow Gadget::kRows[] = {RowsOf<Gadget>::Method<&Gadget::Twice>("Twice")};
constexpr DispatchTable Gadget::kDispatchTable = MakeTable(kRows, &Widget::kDispatchTable);

struct DispatchTest : ::testing::Test {
  ComPtr<Widget> widget = ComPtr<Widget>::Attach(new Widget);
  ComPtr<Gadget> gadget = ComPtr<Gadget>::Attach(new Gadget);
  IDispatch* w() { return widget.get(); }
  IDispatch* g() { return gadget.get(); }
};

TEST_F(DispatchTest, NamesResolveIgnoringCaseWithDepthInTheHighWord) {
  for (const char16_t* name : {u"item", u"ITEM", u"iTeM"}) {
    EXPECT_EQ(IdOf(w(), name), DISPID_VALUE);
    EXPECT_EQ(IdOf(g(), name), DISPID_VALUE);
  }
  EXPECT_EQ(IdOf(w(), u"sum"), 5);
  EXPECT_EQ(IdOf(g(), u"SUM"), 0x10005);
  EXPECT_EQ(IdOf(g(), u"Twice"), 1);
  EXPECT_EQ(IdOf(w(), u"Twice"), DISPID_UNKNOWN);

  // Only the first name resolves; the rest are named arguments.
  LPCOLESTR names[] = {u"Sum", u"a", u"b"};
  DISPID ids[3] = {};
  EXPECT_EQ(w()->GetIDsOfNames(IID_NULL, names, 3, 1033, ids), S_OK);
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);

  LPCOLESTR unknown[] = {u"Nope"};
  EXPECT_EQ(w()->GetIDsOfNames(IID_NULL, unknown, 1, 1033, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(w()->GetIDsOfNames(IID_IDispatch, names, 1, 1033, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, InheritedMemberResolvesOnBothClassesByTheirOwnDispid) {
  CallResult onGadget, onWidget, crossed;
  Call(g(), IdOf(g(), u"Sum"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant::I4(2), Variant::I4(3)}, &onGadget);
  Call(w(), IdOf(w(), u"Sum"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant::I4(4), Variant::I4(5)}, &onWidget);
  ASSERT_EQ(onGadget.hr, S_OK);
  ASSERT_EQ(onWidget.hr, S_OK);
  EXPECT_EQ(onGadget.value.lVal, 5);
  EXPECT_EQ(onWidget.value.lVal, 9);
  // The base has no table above it: its depth-1 number means nothing there.
  Call(w(), 0x10005, DISPATCH_METHOD, {Variant::I4(1), Variant::I4(1)}, &crossed);
  EXPECT_EQ(crossed.hr, DISP_E_MEMBERNOTFOUND);
  // An explicit DISPID of a base row is found from the derived class.
  CallResult item;
  Call(g(), DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::Str(u"k")}, &item);
  EXPECT_EQ(Text(item.value), u"k");
}

struct ArgCase {
  const char* what;
  const char16_t* member;
  std::vector<Variant> args;
  HRESULT hr;
  uint32_t argErr;  // 0xFFFFFFFF: not reported
};

TEST_F(DispatchTest, ArgumentsAreCheckedAndConvertedByDeclaredType) {
  const ArgCase cases[] = {
      {"ints", u"Sum", {Variant::I4(1), Variant::I4(2)}, S_OK, ~0u},
      {"numeric strings convert", u"Sum", {Variant::Str(u"12"), Variant::R8(2.0)}, S_OK, ~0u},
      {"non-numeric string", u"Sum", {Variant::I4(1), Variant::Str(u"abc")}, DISP_E_TYPEMISMATCH, 0},
      {"non-numeric first", u"Sum", {Variant::Str(u"x"), Variant::I4(1)}, DISP_E_TYPEMISMATCH, 1},
      {"omitted int", u"Sum", {Variant::I4(1)}, DISP_E_PARAMNOTOPTIONAL, ~0u},
      {"omitted marker int", u"Sum", {Variant::Missing(), Variant::I4(1)}, DISP_E_PARAMNOTOPTIONAL, ~0u},
      {"one too many", u"Sum", {Variant::I4(1), Variant::I4(2), Variant::I4(3)}, DISP_E_BADPARAMCOUNT, ~0u},
      {"omitted string", u"Concat", {Variant::Str(u"a")}, DISP_E_PARAMNOTOPTIONAL, ~0u},
      {"number to string", u"Concat", {Variant::I4(7), Variant::Str(u"b")}, S_OK, ~0u},
      {"omitted variant", u"Echo", {}, S_OK, ~0u},
      {"i2 and bool", u"Short", {Variant::I4(-3), Variant::Bool(false)}, S_OK, ~0u},
      {"i2 overflow", u"Short", {Variant::I4(40000), Variant::Bool(false)}, DISP_E_OVERFLOW, 1},
  };
  for (const ArgCase& c : cases) {
    CallResult r;
    Call(w(), IdOf(w(), c.member), DISPATCH_METHOD | DISPATCH_PROPERTYGET, c.args, &r);
    EXPECT_EQ(r.hr, c.hr) << c.what;
    EXPECT_EQ(r.argErr, c.argErr) << c.what;
    if (c.hr != S_OK) {
      EXPECT_EQ(r.value.vt, VT_EMPTY) << c.what;
    }
  }

  CallResult sum, concat, echo, shortResult;
  Call(w(), 5, DISPATCH_METHOD, {Variant::Str(u"12"), Variant::R8(2.0)}, &sum);
  EXPECT_EQ(sum.value.vt, VT_I4);
  EXPECT_EQ(sum.value.lVal, 14);
  Call(w(), 7, DISPATCH_METHOD, {Variant::I4(7), Variant::Str(u"b")}, &concat);
  EXPECT_EQ(Text(concat.value), u"7b");
  Call(w(), 6, DISPATCH_METHOD, {}, &echo);
  EXPECT_TRUE(IsMissing(echo.value));
  Call(w(), 11, DISPATCH_METHOD, {Variant::I4(-3), Variant::Bool(false)}, &shortResult);
  EXPECT_EQ(shortResult.value.vt, VT_BOOL);
  EXPECT_EQ(shortResult.value.boolVal, VARIANT_TRUE);
}

TEST_F(DispatchTest, VariantParametersFollowByReferenceArguments) {
  Variant target = Variant::Str(u"through a reference");
  Variant ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  CallResult echo, sum;
  Call(w(), 6, DISPATCH_METHOD, {ref}, &echo);
  EXPECT_EQ(Text(echo.value), u"through a reference");
  Variant number = Variant::I4(40);
  ref.pvarVal = &number;
  Call(w(), 5, DISPATCH_METHOD, {ref, Variant::I4(2)}, &sum);
  EXPECT_EQ(sum.value.lVal, 42);
  ref.vt = VT_EMPTY;  // it never owned anything
}

TEST_F(DispatchTest, StoredPropertiesReadAndConvertOnWrite) {
  CallResult put, read;
  Call(w(), 3, DISPATCH_PROPERTYPUT, {Variant::Str(u"41")}, &put);
  ASSERT_EQ(put.hr, S_OK);
  EXPECT_EQ(widget->number_, 41);
  Call(w(), 4, DISPATCH_PROPERTYPUT, {Variant::I4(5)}, &put);
  EXPECT_TRUE(widget->flag_);
  Call(w(), 4, DISPATCH_PROPERTYGET, {}, &read);
  EXPECT_EQ(read.value.vt, VT_BOOL);
  EXPECT_EQ(read.value.boolVal, VARIANT_TRUE);
  Call(w(), 2, DISPATCH_PROPERTYPUT, {Variant::Str(u"héllo")}, &put);
  EXPECT_EQ(widget->name_, "h\xC3\xA9llo");
  // A plain method call with no argument reads the property.
  Call(w(), 2, DISPATCH_METHOD, {}, &read);
  EXPECT_EQ(Text(read.value), u"héllo");
  // ...and with one argument more than its parameters assigns it.
  Call(w(), 2, DISPATCH_METHOD, {Variant::Str(u"set by call")}, &read);
  EXPECT_EQ(read.hr, S_OK);
  EXPECT_EQ(read.value.vt, VT_EMPTY);
  EXPECT_EQ(widget->name_, "set by call");
}

TEST_F(DispatchTest, ObjectAssignedWithoutSetStoresItsDefaultValue) {
  ComPtr<Widget> other = ComPtr<Widget>::Attach(new Widget);
  std::vector<Variant> args{Variant::Dispatch(other.get())};
  CallResult put;
  Call(w(), 2, DISPATCH_PROPERTYPUT, args, &put);
  ASSERT_EQ(put.hr, S_OK);
  EXPECT_EQ(widget->name_, "default");
  EXPECT_EQ(args[0].vt, VT_DISPATCH);
  EXPECT_EQ(args[0].pdispVal, static_cast<IDispatch*>(other.get()));

  // The default member itself takes the object as it is.
  Call(w(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {Variant::Str(u"key"), Variant::Dispatch(other.get())}, &put);
  ASSERT_EQ(put.hr, S_OK);
  EXPECT_EQ(widget->lastPut_.vt, VT_DISPATCH);
}

TEST_F(DispatchTest, RefusalsAndAssignmentToAMethod) {
  CallResult readOnly, writeOnly, method, written;
  Call(w(), 8, DISPATCH_PROPERTYPUT, {Variant::I4(1)}, &readOnly);
  EXPECT_EQ(readOnly.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(readOnly.info.wCode, kWriteRefusedCode);
  EXPECT_EQ(readOnly.description(), u"");
  EXPECT_EQ(readOnly.source(), Utf8ToUtf16(ProgramName()));
  Call(w(), 9, DISPATCH_PROPERTYGET, {}, &writeOnly);
  EXPECT_EQ(writeOnly.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(writeOnly.info.wCode, kReadRefusedCode);
  Call(w(), 9, DISPATCH_PROPERTYPUT, {Variant::I4(12)}, &written);
  EXPECT_EQ(written.hr, S_OK);
  EXPECT_EQ(widget->secret_, "12");
  Call(w(), 5, DISPATCH_PROPERTYPUT, {Variant::I4(1)}, &method);
  EXPECT_EQ(method.hr, DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, NamedArgumentsOtherThanPropertyPutAreRefused) {
  VARIANT arg = Variant::I4(1).Detach();
  DISPID named = 0;
  DISPPARAMS params{&arg, &named, 1, 1};
  Variant result;
  EXPECT_EQ(w()->Invoke(6, IID_NULL, 1033, DISPATCH_METHOD, &params, result.out(), nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  named = DISPID_PROPERTYPUT;
  EXPECT_EQ(w()->Invoke(6, IID_NULL, 1033, DISPATCH_METHOD, &params, result.out(), nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  EXPECT_EQ(w()->Invoke(3, IID_NULL, 1033, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(widget->number_, 1);
  EXPECT_EQ(w()->Invoke(3, IID_IDispatch, 1033, DISPATCH_PROPERTYGET, nullptr, result.out(), nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(w()->Invoke(77, IID_NULL, 1033, DISPATCH_PROPERTYGET, nullptr, result.out(), nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST_F(DispatchTest, RaisedErrorsBecomeWhatTheEngineSees) {
  struct {
    int kind;
    HRESULT hr;
    uint16_t code;
    const char16_t* text;
  } cases[] = {
      {0, DISP_E_EXCEPTION, 16389, u"Header Error"},
      {1, MakeHresult(0x80070005), 0, u""},
      {2, DISP_E_EXCEPTION, 61706, u""},
      {3, DISP_E_EXCEPTION, 61706, u""},
      {4, DISP_E_EXCEPTION, 61704, u""},
  };
  for (const auto& c : cases) {
    CallResult r;
    Call(w(), 10, DISPATCH_METHOD, {Variant::I4(c.kind)}, &r);
    EXPECT_EQ(r.hr, c.hr) << c.kind;
    EXPECT_EQ(r.info.wCode, c.code) << c.kind;
    EXPECT_EQ(r.info.scode, 0) << c.kind;
    EXPECT_EQ(r.description(), c.text) << c.kind;
    EXPECT_EQ(r.source(), c.code ? Utf8ToUtf16(ProgramName()) : u"") << c.kind;
  }
  EXPECT_EQ(ProgramName(), "test_core");
}

TEST_F(DispatchTest, InterfacesReferenceCountAndObjectSafety) {
  void* p = nullptr;
  EXPECT_EQ(w()->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(static_cast<IDispatch*>(widget.get())));
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(w()->QueryInterface(IID_IEnumVARIANT, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(w()->QueryInterface(IID_IObjectSafety, safety.outVoid()), S_OK);
  uint32_t supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IStream, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0xFF, 0xFF), S_OK);

  uint32_t count = 9;
  EXPECT_EQ(w()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(w()->GetTypeInfo(0, 1033, &info), E_NOTIMPL);
  // TypeName reads the run-time class's name without "CKel".
  ComPtr<IProvideClassName> named;
  ASSERT_EQ(w()->QueryInterface(IID_IProvideClassName, named.outVoid()), S_OK);
  com::BStr name;
  ASSERT_EQ(named->GetClassName(name.out()), S_OK);
  EXPECT_EQ(name.view(), u"SafeObject");

  Widget* fresh = new Widget;
  EXPECT_EQ(fresh->AddRef(), 2u);
  EXPECT_EQ(fresh->Release(), 1u);
  EXPECT_EQ(fresh->Release(), 0u);  // destroyed here; the sanitizer build checks it
}

// An object that is not a CKelSafeObject (as the Shell object) publishes a
// table through the same engine.
struct Standalone : DispatchTarget {
  static const DispatchRow kRows[];
  static const DispatchTable kDispatchTable;
  int32_t Halve(int32_t x) { return x / 2; }
  int32_t code_ = 0;
};
constexpr DispatchRow Standalone::kRows[] = {
    RowsOf<Standalone>::Method<&Standalone::Halve>("Halve"),
    RowsOf<Standalone>::Stored<&Standalone::code_>("Code"),
};
constexpr DispatchTable Standalone::kDispatchTable = MakeTable(kRows, &kRootTable);

TEST(DispatchEngine, ServesObjectsOutsideTheSafeObjectFamily) {
  Standalone object;
  LPCOLESTR names[] = {u"code"};
  DISPID id = 0;
  ASSERT_EQ(DispatchGetIDsOfNames(Standalone::kDispatchTable, IID_NULL, names, 1, &id), S_OK);
  EXPECT_EQ(id, 2);
  VARIANT value = Variant::Str(u"9").Detach();
  DISPID putName = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &putName, 1, 1};
  EXPECT_EQ(DispatchInvoke(Standalone::kDispatchTable, object, id, IID_NULL, 1033, DISPATCH_PROPERTYPUT, &put,
                           nullptr, nullptr, nullptr),
            S_OK);
  VariantClear(&value);
  EXPECT_EQ(object.code_, 9);
  VARIANT arg = Variant::I4(object.code_).Detach();
  DISPPARAMS call{&arg, nullptr, 1, 0};
  Variant result;
  EXPECT_EQ(DispatchInvoke(Standalone::kDispatchTable, object, 1, IID_NULL, 1033, DISPATCH_METHOD, &call,
                           result.out(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.lVal, 4);
}

// A property without parameters whose value is an object: arguments given
// to it go to that object's default member.
class Holder : public CKelSafeObject {
 public:
  const DispatchTable& GetDispatchTable() const override { return kDispatchTable; }
  static const DispatchRow kRows[];
  static const DispatchTable kDispatchTable;
  ComPtr<Widget> child = ComPtr<Widget>::Attach(new Widget);

 private:
  ComPtr<IDispatch> Child() { return ComPtr<IDispatch>(child.get()); }
  int32_t Plain() { return 7; }
};
constexpr DispatchRow Holder::kRows[] = {
    RowsOf<Holder>::ReadOnly<&Holder::Child>("Child"),
    RowsOf<Holder>::ReadOnly<&Holder::Plain>("Plain"),
};
constexpr DispatchTable Holder::kDispatchTable = MakeTable(kRows, &CKelSafeObject::kDispatchTable);

TEST(DispatchEngine, ParameterlessPropertyPassesArgumentsToItsValuesDefaultMember) {
  auto holder = ComPtr<Holder>::Attach(new Holder);
  IDispatch* h = holder.get();
  const DISPID child = IdOf(h, u"Child");
  for (uint16_t flags : {uint16_t(DISPATCH_METHOD | DISPATCH_PROPERTYGET), uint16_t(DISPATCH_PROPERTYGET)}) {
    CallResult read;
    Call(h, child, flags, {Variant::Str(u"key")}, &read);
    EXPECT_EQ(read.hr, S_OK);
    EXPECT_EQ(Text(read.value), u"key");
  }
  CallResult write;
  Call(h, child, DISPATCH_PROPERTYPUT, {Variant::Str(u"key"), Variant::I4(5)}, &write);
  EXPECT_EQ(write.hr, S_OK);
  EXPECT_EQ(holder->child->lastPut_.lVal, 5);

  // Without arguments the property is read as always; a value that is no
  // object has no default member to take them.
  CallResult plain;
  Call(h, child, DISPATCH_PROPERTYGET, {}, &plain);
  EXPECT_EQ(plain.value.vt, VT_DISPATCH);
  CallResult number;
  Call(h, IdOf(h, u"Plain"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant::I4(1)}, &number);
  EXPECT_EQ(number.hr, DISP_E_BADPARAMCOUNT);
}

}  // namespace
}  // namespace core
