// The described-interface mechanism: lookup, argument rules, errors, parent
// interfaces and the standard interfaces of every library object.
#include <gtest/gtest.h>

#include "library/call_args.h"
#include "library/library_error.h"
#include "library/library_guids.h"
#include "library/library_object.h"
#include "library/object_stub.h"
#include "library/singleton_class.h"
#include "library_test_util.h"

namespace library {
namespace {

using namespace library_test;

// Interface id under which the probe's member table is registered; QueryInterface and the error
// source both go through this registration.
constexpr com::IID IID_ITestProbe = Guid("{94659465-0000-0000-0000-0050726F6265}");
// Class id handed to the base object; StandardInterfaces shows that asking for it returns the same
// identity pointer as IUnknown.
constexpr com::CLSID CLSID_TestProbe = Guid("{94650000-0000-0000-0000-0050726F6265}");

// Records what its members received so the dispatch rules can be checked.
class Probe : public LibraryObject {
 public:
  // Returns one function-local static registration, so every Probe shares a single member table
  // that is built on the first call.
  static const InterfaceRegistration& Interface();
  Probe() : LibraryObject(Interface(), CLSID_TestProbe) {}

  // Copies the three arguments after conversion. The table gives Echo a required BSTR, an optional
  // VARIANT and an I2 defaulting to 7, so all three slots are filled even when the caller passes
  // only the first.
  com::HRESULT Echo(const CallArgs& args, com::VARIANT* result) {
    seen[0] = args[0];
    seen[1] = args[1];
    seen[2] = args[2];
    return com::S_OK;
  }
  // Returns the caller's integer as the HRESULT, which lets a test choose the failure code the
  // dispatcher sees. E_INVALIDARG comes back as DISP_E_EXCEPTION with a source; E_NOTIMPL passes
  // through unchanged.
  com::HRESULT Fail(const CallArgs& args, com::VARIANT*) { return args.I4(0); }
  // Surfaces as DISP_E_EXCEPTION whose wCode is kLibraryErrorCode, with this text as the
  // description and the interface name as the source.
  com::HRESULT Raise(const CallArgs&, com::VARIANT*) { return RaiseLibraryError(u"Algorithm not initialized."); }
  com::HRESULT Child(const CallArgs&, com::VARIANT* result) {
    // With no child the result stays empty. Surplus arguments then have no object to go to, so the
    // dispatcher answers DISP_E_BADPARAMCOUNT.
    if (!child) return com::S_OK;
    *result = Variant::Dispatch(child.get()).Detach();
    return com::S_OK;
  }
  // The getter at dispatch id 0. It serves as the default member for weak-stub calls, for puts of
  // objects and for surplus arguments that reach a probe.
  com::HRESULT Value(const CallArgs&, com::VARIANT* result) {
    *result = Variant::I4(value).Detach();
    return com::S_OK;
  }
  // Put row sharing id 0 and the name Value with the getter; its single I4 argument is the
  // assigned value.
  com::HRESULT SetValue(const CallArgs& args, com::VARIANT*) {
    value = args.I4(0);
    return com::S_OK;
  }

  // Filled by Echo so the assertions can check conversion, defaults and missing markers.
  Variant seen[3];
  // Returned by the Child getter; the tests swap in a probe, a list and a dictionary to exercise
  // the surplus-argument rule.
  ComPtr<com::IDispatch> child;
  int32_t value = 0;
};

// The second number in each row is its dispatch id. Arg marks a required parameter, OptArg an
// optional one and DefaultI2 one with a default, listed in call order after the return type.
constexpr MemberDesc kProbeMembers[] = {
    Get<&Probe::Value>(u"Value", 0, com::VT_I4),
    Put<&Probe::SetValue>(u"Value", 0, Arg(com::VT_I4)),
    Method<&Probe::Echo>(u"Echo", 1, com::VT_EMPTY, Arg(com::VT_BSTR), OptArg(com::VT_VARIANT), DefaultI2(7)),
    Method<&Probe::Fail>(u"Fail", 2, com::VT_EMPTY, Arg(com::VT_I4)),
    Method<&Probe::Raise>(u"Raise", 3, com::VT_EMPTY),
    Get<&Probe::Child>(u"Child", 4, com::VT_VARIANT),
};
// Rejects the table at compile time if ValidMemberTable does not accept it.
static_assert(ValidMemberTable(kProbeMembers));

const InterfaceRegistration& Probe::Interface() {
  // A function-local static is initialised once, and C++ makes that first initialisation
  // thread-safe.
  static const InterfaceRegistration registration(IID_ITestProbe, u"ITestProbe", kProbeMembers);
  return registration;
}

ComPtr<Probe> NewProbe() { return ComPtr<Probe>::Attach(new Probe()); }

// Each of the four ProgIDs must map three spellings of Count to one dispatch id; an unknown name
// must give DISP_E_UNKNOWNNAME.
TEST(Framework, LookupIgnoresCaseOnEveryCollection) {
  for (auto progId : {u"Velmar.List", u"Velmar.Queue", u"Velmar.Dictionary", u"Velmar.Arguments"}) {
    ComPtr<com::IDispatch> object = Create(progId);
    ASSERT_TRUE(object);
    com::DISPID ids[3] = {};
    for (int i = 0; i < 3; ++i) {
      const char16_t* spelling = i == 0 ? u"count" : i == 1 ? u"COUNT" : u"cOuNt";
      com::LPCOLESTR names[] = {spelling};
      ASSERT_EQ(object->GetIDsOfNames(com::IID_NULL, names, 1, 0, &ids[i]), com::S_OK) << std::string(progId, progId + 5);
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
  }
  ComPtr<com::IDispatch> list = Create(u"Velmar.List");
  com::LPCOLESTR unknown[] = {u"NoSuchMember"};
  com::DISPID id = 0;
  EXPECT_EQ(list->GetIDsOfNames(com::IID_NULL, unknown, 1, 0, &id), com::DISP_E_UNKNOWNNAME);
}

// Item(0) reads the added element, while Item with no arguments returns the whole structure as a
// byte array.
TEST(Framework, ParentMembersAnswerThroughDerivedInterface) {
  ComPtr<com::IDispatch> list = Create(u"Velmar.List");
  EXPECT_EQ(Status(list.get(), u"Add", {Str(u"x")}), com::S_OK);
  // Item and Save belong to IVariantStruct, the list's parent.
  EXPECT_EQ(Text(Do(list.get(), u"Item", {Variant::I4(0)})), u"x");
  CallResult snapshot;
  EXPECT_EQ(Call(list.get(), u"Item", kMethod, {}, &snapshot), com::S_OK);
  EXPECT_EQ(snapshot.value.vt, com::VT_ARRAY | com::VT_UI1);
  void* asParent = nullptr;
  ASSERT_EQ(list->QueryInterface(IID_IVariantStruct, &asParent), com::S_OK);
  // QueryInterface added a reference, which is given back here.
  static_cast<com::IDispatch*>(asParent)->Release();
}

// Covers conversion, defaults, missing markers, argument counts, type mismatches, overflow and
// by-reference arguments, all checked through what Echo stored.
TEST(Framework, ArgumentsAreConvertedDefaultedAndCounted) {
  ComPtr<Probe> probe = NewProbe();
  CallResult r;
  // Omitted: the optional VARIANT is VT_ERROR with code 0, the I2 default is 7.
  ASSERT_EQ(Call(probe.get(), u"Echo", kMethod, {Variant::I4(42)}, &r), com::S_OK);
  // The I4 42 was converted to the BSTR that the first parameter declares.
  EXPECT_EQ(Text(probe->seen[0]), u"42");
  EXPECT_EQ(probe->seen[1].vt, com::VT_ERROR);
  EXPECT_EQ(probe->seen[1].scode, 0);
  EXPECT_EQ(probe->seen[2].vt, com::VT_I2);
  EXPECT_EQ(probe->seen[2].iVal, 7);
  // A passed missing marker takes the default too; text converts to the I2.
  ASSERT_EQ(Call(probe.get(), u"Echo", kMethod, {Str(u"a"), Variant::Missing(), Str(u"3")}, &r), com::S_OK);
  EXPECT_EQ(probe->seen[1].vt, com::VT_ERROR);
  EXPECT_EQ(probe->seen[2].iVal, 3);

  // Echo needs its first argument, so no arguments gives PARAMNOTOPTIONAL. Four arguments exceed
  // its three, and Raise takes none, so both give BADPARAMCOUNT. Unparsable text cannot become an
  // I2, and 100000 is above the I2 maximum of 32767.
  EXPECT_EQ(Status(probe.get(), u"Echo", {}), com::DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(Status(probe.get(), u"Echo", {Str(u"a"), Str(u"b"), Variant::I2(1), Variant::I2(2)}),
            com::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Status(probe.get(), u"Raise", {Variant::I2(1)}), com::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Status(probe.get(), u"Echo", {Str(u"a"), Str(u"b"), Str(u"not a number")}), com::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Status(probe.get(), u"Echo", {Str(u"a"), Str(u"b"), Variant::I4(100000)}), com::DISP_E_OVERFLOW);
  // A reference argument is followed to its value.
  Variant target = Str(u"by ref");
  // The argument is a VT_BYREF VARIANT that points at target, so the dispatcher must follow it
  // before converting to BSTR.
  Variant ref;
  ref.vt = com::VT_BYREF | com::VT_VARIANT;
  ref.pvarVal = &target;
  ASSERT_EQ(Call(probe.get(), u"Echo", kMethod, {ref}, &r), com::S_OK);
  EXPECT_EQ(Text(probe->seen[0]), u"by ref");
  ref.vt = com::VT_EMPTY;  // does not own target
}

// Which failure codes are described is checked only for E_INVALIDARG, which is wrapped, and
// E_NOTIMPL, which is not.
TEST(Framework, WinErrorsBecomeDescribedExceptionsOthersPassUnchanged) {
  ComPtr<Probe> probe = NewProbe();
  CallResult r;
  EXPECT_EQ(Call(probe.get(), u"Fail", kMethod, {Variant::I4(com::E_INVALIDARG)}, &r), com::DISP_E_EXCEPTION);
  EXPECT_EQ(r.info.scode, com::E_INVALIDARG);
  EXPECT_EQ(r.source(), u"ITestProbe");
  EXPECT_FALSE(r.description().empty());

  CallResult plain;
  EXPECT_EQ(Call(probe.get(), u"Fail", kMethod, {Variant::I4(com::E_NOTIMPL)}, &plain), com::E_NOTIMPL);
  // An unwrapped failure leaves the exception info without a source.
  EXPECT_EQ(plain.info.bstrSource, nullptr);

  CallResult raised;
  EXPECT_EQ(Call(probe.get(), u"Raise", kMethod, {}, &raised), com::DISP_E_EXCEPTION);
  EXPECT_EQ(raised.info.wCode, kLibraryErrorCode);
  EXPECT_EQ(raised.description(), u"Algorithm not initialized.");
  EXPECT_EQ(raised.source(), u"ITestProbe");
}

TEST(Framework, QueueReportsInvalidArgumentWithItsName) {
  // Split with an empty separator is E_INVALIDARG, which reaches the script
  // described, with the interface as source.
  ComPtr<com::IDispatch> queue = Create(u"Velmar.Queue");
  CallResult r;
  // The second argument, an empty separator, is what makes Split fail.
  EXPECT_EQ(Call(queue.get(), u"Split", kMethod, {Str(u"a,b"), Str(u"")}, &r), com::DISP_E_EXCEPTION);
  EXPECT_EQ(r.source(), u"IQueue");
  EXPECT_EQ(r.info.scode, com::E_INVALIDARG);
}

// Arguments beyond what Child declares are passed on to the default member of the object Child
// returns.
TEST(Framework, SurplusArgumentsGoToTheReturnedObjectsDefaultMember) {
  ComPtr<Probe> parent = NewProbe();
  ComPtr<Probe> child = NewProbe();
  child->value = 5;
  CallResult r;
  // Child() holds nothing yet: surplus arguments need an object.
  EXPECT_EQ(Call(parent.get(), u"Child", kMethod, {Variant::I4(1)}, &r), com::DISP_E_BADPARAMCOUNT);
  parent->child = ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(child.get()));
  CallResult plain;
  EXPECT_EQ(Call(parent.get(), u"Child", kMethod, {}, &plain), com::S_OK);
  EXPECT_EQ(plain.value.vt, com::VT_DISPATCH);
  // Child(9) = ... is a put of the child's default member with the argument.
  CallResult put;
  EXPECT_EQ(Call(parent.get(), u"Child", kPut, {Variant::I4(9)}, &put), com::DISP_E_MEMBERNOTFOUND);
  // Child(1) as a get: the child's Value takes no index, so the child refuses it.
  EXPECT_EQ(Call(parent.get(), u"Child", kMethod, {Variant::I4(1)}, &r), com::DISP_E_BADPARAMCOUNT);
  // A list returned by a member answers Item(0) through the surplus rule.
  ComPtr<com::IDispatch> list = Create(u"Velmar.List");
  Do(list.get(), u"Add", {Str(u"first")});
  parent->child = list;
  // The list's default member is Item, so Child(0) reads element 0.
  EXPECT_EQ(Text(Do(parent.get(), u"Child", {Variant::I4(0)})), u"first");
  // Child("k") = "v" with no put row of its own assigns through the
  // default member of what Child returns.
  ComPtr<com::IDispatch> dictionary = Create(u"Velmar.Dictionary");
  parent->child = dictionary;
  CallResult indexed;
  // Of the two arguments, "k" is the surplus index and "v" the assigned value; both go to the
  // dictionary's default member, as the read-back shows.
  EXPECT_EQ(Call(parent.get(), u"Child", kPut, {Str(u"k"), Str(u"v")}, &indexed), com::S_OK);
  EXPECT_EQ(Text(Do(dictionary.get(), u"Item", {Str(u"k")})), u"v");
}

// Assigning an object to Value stores the object's own default value, 12, rather than the object.
TEST(Framework, PutOfAnObjectStoresItsDefaultValue) {
  ComPtr<Probe> probe = NewProbe();
  ComPtr<Probe> source = NewProbe();
  source->value = 12;
  CallResult r;
  // Dispatch id 0 is Value, and kPut selects its put row.
  EXPECT_EQ(CallId(probe.get(), 0, kPut, {Obj(source.get())}, &r), com::S_OK);
  EXPECT_EQ(probe->value, 12);
}

// The type-info count is 1, yet GetTypeInfo answers E_NOTIMPL and a null count pointer gives
// E_POINTER. An unsupported interface gives E_NOTIMPL, not E_NOINTERFACE.
TEST(Framework, StandardInterfaces) {
  ComPtr<Probe> probe = NewProbe();
  uint32_t count = 0;
  EXPECT_EQ(probe->GetTypeInfoCount(&count), com::S_OK);
  EXPECT_EQ(count, 1u);
  com::ITypeInfo* info = nullptr;
  EXPECT_EQ(probe->GetTypeInfo(1, 0, &info), com::E_NOTIMPL);
  EXPECT_EQ(probe->GetTypeInfoCount(nullptr), com::E_POINTER);

  void* p = nullptr;
  EXPECT_EQ(probe->QueryInterface(com::IID_IStream, &p), com::E_NOTIMPL);
  ComPtr<com::IObjectSafety> safety;
  ASSERT_EQ(probe->QueryInterface(com::IID_IObjectSafety, safety.outVoid()), com::S_OK);
  uint32_t supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(com::IID_IDispatch, &supported, &enabled), com::S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 1u);
  // Identity: IUnknown, the base class id and the own CLSID give one pointer.
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  probe->QueryInterface(com::IID_IUnknown, &a);
  probe->QueryInterface(CLSID_LibraryObjectBase, &b);
  probe->QueryInterface(CLSID_TestProbe, &c);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, c);
  // Each of the three QueryInterface calls added a reference, so each pointer is released once.
  for (void* q : {a, b, c}) static_cast<com::IUnknown*>(q)->Release();
  // ImplementationOf maps the identity pointer back to the C++ Probe.
  EXPECT_EQ(LibraryObject::ImplementationOf<Probe>(probe->identity()), probe.get());
}

TEST(Framework, ClassNameIsTheInterfaceNameWithoutItsI) {
  ComPtr<Probe> probe = NewProbe();
  ComPtr<com::IProvideClassName> named;
  ASSERT_EQ(probe->QueryInterface(com::IID_IProvideClassName, named.outVoid()), com::S_OK);
  com::BStr name;
  ASSERT_EQ(named->GetClassName(name.out()), com::S_OK);
  EXPECT_EQ(name.view(), u"TestProbe");
}

// The object stub can hand out a strong IDispatch while the object lives, and the dispatch stub
// forwards calls to it. Neither counts as a reference, so after the last strong release the first
// answers E_NOINTERFACE and the second E_NOTIMPL.
TEST(Framework, WeakStubsNeverKeepTheObjectAlive) {
  Probe* probe = new Probe();
  probe->value = 3;
  ComPtr<com::IUnknown> stub;
  ASSERT_EQ(probe->QueryInterface(IID_IObjectStub, stub.outVoid()), com::S_OK);
  ComPtr<com::IDispatch> weak;
  ASSERT_EQ(probe->QueryInterface(IID_IDispStub, weak.outVoid()), com::S_OK);

  ComPtr<com::IDispatch> strong;
  EXPECT_EQ(stub->QueryInterface(com::IID_IDispatch, strong.outVoid()), com::S_OK);
  // Drops the strong reference so only the one from new remains, which is released below.
  strong.reset();
  CallResult r;
  EXPECT_EQ(CallId(weak.get(), 0, kMethod, {}, &r), com::S_OK);
  // Id 0 reaches Value through the weak stub and returns 3.
  EXPECT_EQ(r.value.lVal, 3);

  probe->Release();  // the last strong reference
  EXPECT_EQ(stub->QueryInterface(com::IID_IDispatch, strong.outVoid()), com::E_NOINTERFACE);
  CallResult gone;
  EXPECT_EQ(CallId(weak.get(), 0, kMethod, {}, &gone), com::E_NOTIMPL);
}

// Walks from the list's registration to its parent, IVariantStruct, whose id 2 is Save.
TEST(Framework, TypeDescriptionWalksIntoTheParent) {
  const InterfaceRegistration& list = *LibraryObject::ImplementationOf<LibraryObject>(Create(u"Velmar.List").get())
                                           ->registration().parent();
  EXPECT_EQ(list.name(), u"IVariantStruct");
  com::BSTR name = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(list.GetNames(2, &name, 1, &count), com::S_OK);
  EXPECT_EQ(com::BstrView(name), u"Save");
  // The caller owns the BSTR GetNames fills in.
  com::SysFreeString(name);
  // A zero-length name buffer gives E_INVALIDARG; an id the interface lacks gives
  // DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(list.GetNames(2, &name, 0, &count), com::E_INVALIDARG);
  EXPECT_EQ(list.GetNames(99, &name, 1, &count), com::DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace library

namespace library {
namespace {

// Both the ProgID route and the CLSID route must return the very list object that was registered.
// The classes are unregistered at the end so that later tests do not see them.
TEST(Framework, SingletonClassesServeTheirOneObject) {
  ComPtr<com::IDispatch> list = library_test::Create(u"Velmar.List");
  com::CLSID first = RegisterSingletonClass(u"Test.TheList", list.get());
  // A second registration with an empty name must still get a class id distinct from the first,
  // and CoCreateInstance reaches it by that id.
  com::CLSID second = RegisterSingletonClass(u"", list.get());
  EXPECT_FALSE(first == second);
  EXPECT_EQ(first.Data1, 0x65946594u);
  ComPtr<com::IDispatch> a, b;
  ASSERT_EQ(com::CreateObjectByName(u"Test.TheList", com::IID_IDispatch, a.outVoid()), com::S_OK);
  ASSERT_EQ(com::CoCreateInstance(second, nullptr, com::CLSCTX_ALL, com::IID_IDispatch, b.outVoid()), com::S_OK);
  EXPECT_EQ(a.get(), list.get());
  EXPECT_EQ(b.get(), list.get());
  com::UnregisterClass(first);
  com::UnregisterClass(second);
}

}  // namespace
}  // namespace library
