// The engine interface as the host uses it: compile and run-time errors
// through the site, the script dispatch, interruption from another thread,
// and engines running on several threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "com/safearray.h"
#include "engines/engine_factory.h"
#include "engines/vbscript/vbscript_engine.h"
#include "test_host.h"

namespace vbs_test {
namespace {

using com::Variant;

// Registration has to come before CreateEngine. The lookup ignores case, since "vbscript" and
// "VBS" both succeed. A failed lookup for an unregistered name also leaves the out pointer empty,
// not holding the earlier engine.
TEST(EngineFactory, NamesIgnoreCaseAndUnknownFails) {
  vbs::RegisterVbscriptEngine();
  std::unique_ptr<engines::ScriptEngine> e;
  EXPECT_EQ(engines::CreateEngine(u"vbscript", &e), com::S_OK);
  EXPECT_TRUE(e);
  EXPECT_EQ(engines::CreateEngine(u"VBS", &e), com::S_OK);
  EXPECT_EQ(engines::CreateEngine(u"Perl", &e), com::REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(e);
}

// One row of the compile-error table: the script text, the expected error number, and the expected
// zero-based line and column where the error is reported.
struct CompileCase {
  const char* code;
  int32_t number;
  uint32_t line;
  uint32_t column;
};

// Parameterised over the CompileCase rows given to INSTANTIATE_TEST_SUITE_P below, and run once
// per row.
class CompileErrors : public testing::TestWithParam<CompileCase> {};

TEST_P(CompileErrors, ReportedWithNumberAndPositionBeforeParseFails) {
  const CompileCase& c = GetParam();
  TestEngine t;
  // A compile error makes the parse return SCRIPT_E_REPORTED after the site has already received
  // exactly one error. No result variant is requested.
  com::HRESULT hr = t.engine->ParseScriptText(Utf16(c.code), engines::kTextIsPersistent, nullptr);
  EXPECT_EQ(hr, engines::SCRIPT_E_REPORTED);
  ASSERT_EQ(t.site.errors.size(), 1u) << c.code;
  const auto& e = t.site.errors[0];
  EXPECT_EQ(e.number, c.number) << c.code << ": " << Utf8(e.description);
  EXPECT_EQ(e.line, c.line) << c.code;
  EXPECT_EQ(e.column, c.column) << c.code;
  // The status is the error number ORed into 0x800A0000. For example, number 1023 gives
  // 0x800A03FF.
  EXPECT_EQ(e.status, static_cast<com::HRESULT>(0x800A0000u | c.number));
  EXPECT_EQ(Utf8(e.source), "Microsoft VBScript compilation error");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompileErrors,
    testing::Values(CompileCase{"x = ", 1023, 0, 4}, CompileCase{"If x Then\nx = 1\n", 1014, 2, 0},
                    CompileCase{"x = \"abc", 1033, 0, 4}, CompileCase{"For i = 1 To 2\nLoop", 1020, 1, 0},
                    CompileCase{"Loop", 1038, 0, 0}, CompileCase{"x = 1 2", 1025, 0, 6},
                    CompileCase{"Sub A(\nEnd Sub", 1010, 0, 6}, CompileCase{"Sub S\nDim a\nDim a\nEnd Sub", 1041, 2, 4},
                    CompileCase{"Me.x = 1", 1037, 0, 0}, CompileCase{"Exit Do", 1039, 0, 5},
                    CompileCase{"x = 1 @", 1032, 0, 6}, CompileCase{"Call Foo(1, 2", 1006, 0, 13},
                    CompileCase{"Foo(1, 2)", 1044, 0, 0}, CompileCase{"Do\nx = 1\n", 1019, 2, 0},
                    CompileCase{"While x\n", 1018, 1, 0}, CompileCase{"Select Case x\nCase 1\n", 1014, 2, 0},
                    CompileCase{"Class C\nPublic Default Sub X\nEnd Sub\nPublic Default Function Y\nEnd Function\nEnd Class",
                                1052, 3, 15},
                    CompileCase{"Const c = x", 1045, 0, 6}, CompileCase{"If x Then y = 1\nElse", 1024, 1, 0},
                    CompileCase{"Property Get P\nEnd Property", 1048, 0, 0}, CompileCase{"Next", 1055, 0, 0}));

TEST(CompileErrors, DeepNestingIsRefusedNotACrash) {
  TestEngine t;
  // There are 100000 nested parentheses around a single literal. The parse must return a reported
  // error, number 1001, rather than overflow the native stack.
  std::u16string code = u"x = " + std::u16string(100000, u'(') + u"1" + std::u16string(100000, u')');
  EXPECT_EQ(t.engine->ParseScriptText(code, 0, nullptr), engines::SCRIPT_E_REPORTED);
  ASSERT_EQ(t.site.errors.size(), 1u);
  EXPECT_EQ(t.site.errors[0].number, 1001);
  std::u16string ifs;
  // The text has 5000 unclosed If blocks with no End If. Only the return value is checked, since
  // the earlier error is still in site.errors.
  for (int i = 0; i < 5000; ++i) ifs += u"If x Then\n";
  EXPECT_EQ(t.engine->ParseScriptText(ifs, 0, nullptr), engines::SCRIPT_E_REPORTED);
}

TEST(RuntimeErrors, CarryZeroBasedLineAndColumnOfTheStatement) {
  TestEngine t;
  EXPECT_EQ(t.Run(u"Dim a\na = 1\n  b = a / 0\nTest.Echo \"not reached\""), engines::SCRIPT_E_REPORTED);
  ASSERT_EQ(t.site.errors.size(), 1u);
  const auto& e = t.site.errors[0];
  EXPECT_EQ(e.number, 11);
  EXPECT_EQ(e.status, static_cast<com::HRESULT>(0x800A000B));
  EXPECT_EQ(Utf8(e.description), "Division by zero");
  EXPECT_EQ(Utf8(e.source), "Microsoft VBScript runtime error");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 2u);
  // sourceLine holds the whole text of the failing line, leading spaces included.
  EXPECT_EQ(Utf8(e.sourceLine), "  b = a / 0");
  EXPECT_EQ(t.Output(), "");
}

TEST(RuntimeErrors, InsideClassAndExecuteReportTheirLines) {
  TestEngine t;
  t.Run(u"Class C\n  Sub M()\n    x = CLng(\"no\")\n  End Sub\nEnd Class\nDim o : Set o = New C\no.M");
  ASSERT_EQ(t.site.errors.size(), 1u);
  EXPECT_EQ(t.site.errors[0].number, 13);
  EXPECT_EQ(t.site.errors[0].line, 2u);
  EXPECT_EQ(t.site.errors[0].column, 4u);

  TestEngine u;
  u.Run(u"x = 1\nExecute \"y = 1\" & vbCrLf & \"z = 1 / 0\"");
  ASSERT_EQ(u.site.errors.size(), 1u);
  EXPECT_EQ(u.site.errors[0].number, 11);
  EXPECT_EQ(u.site.errors[0].line, 1u);
}

TEST(RuntimeErrors, AutomationErrorKeepsItsExcepInfo) {
  TestEngine t;
  // Test.Fail makes the host object fail with the given HRESULT and description. The status,
  // description and source the object supplied reach the site unchanged, not replaced by a
  // VBScript runtime error.
  t.Run(u"Test.Fail &H80040123, \"object says no\"");
  ASSERT_EQ(t.site.errors.size(), 1u);
  EXPECT_EQ(t.site.errors[0].status, static_cast<com::HRESULT>(0x80040123));
  EXPECT_EQ(Utf8(t.site.errors[0].description), "object says no");
  EXPECT_EQ(Utf8(t.site.errors[0].source), "TestObject");
}

TEST(ParseScriptText, CodeWaitsForStartedStateAndExpressionsReturnValues) {
  TestEngine t;
  // Persistent text parsed before Started is only queued, so nothing is echoed yet.
  ASSERT_EQ(t.engine->ParseScriptText(u"Test.Echo \"ran\"", engines::kTextIsPersistent, nullptr), com::S_OK);
  EXPECT_EQ(t.Output(), "");
  // Entering Started runs the queued text.
  EXPECT_EQ(t.engine->SetScriptState(engines::ScriptState::Started), com::S_OK);
  EXPECT_EQ(t.Output(), "ran\n");
  // Once started, text parsed without flags runs at once.
  ASSERT_EQ(t.engine->ParseScriptText(u"Test.Echo \"now\"", 0, nullptr), com::S_OK);
  EXPECT_EQ(t.Output(), "ran\nnow\n");

  Variant result;
  // kTextIsExpression evaluates the text and stores its value in result. Precedence gives 1 + (2 *
  // 3) = 7, returned as a 16-bit integer.
  ASSERT_EQ(t.engine->ParseScriptText(u"1 + 2 * 3", engines::kTextIsExpression, &result), com::S_OK);
  EXPECT_EQ(result.vt, com::VT_I2);
  EXPECT_EQ(result.iVal, 7);
}

// Looks up one name on a dispatch object and returns its DISPID. If hr is given it receives the
// lookup status. On failure the returned id is whatever GetIDsOfNames left, starting from 0.
com::DISPID IdOf(com::IDispatch* d, const char16_t* name, com::HRESULT* hr = nullptr) {
  const com::OLECHAR* names[] = {name};
  com::DISPID id = 0;
  com::HRESULT r = d->GetIDsOfNames(com::IID_NULL, names, 1, 0x400, &id);
  if (hr) *hr = r;
  return id;
}

TEST(ScriptDispatch, CallsProceduresReadsVariablesAndKnowsWhatIsAbsent) {
  TestEngine t;
  ASSERT_EQ(t.Run(u"Function Add(a, b) : Add = a + b : End Function\n"
                  u"Sub Bump(x) : x = x + 1 : End Sub\n"
                  u"Sub Broken() : y = 1 / 0 : End Sub\n"
                  u"Class K : Public V : Public Function Hi() : Hi = \"hi\" & V : End Function : End Class\n"
                  u"Dim counter : counter = 7\nDim k : Set k = New K : k.V = 3\nDim arr : arr = Array(1, 2)"),
            com::S_OK);
  com::ComPtr<com::IDispatch> d;
  ASSERT_EQ(t.engine->GetScriptDispatch(&d), com::S_OK);

  com::HRESULT hr;
  // A procedure the script never defined must be reported as unknown, not invented on lookup.
  IdOf(d.get(), u"OnScriptEnd", &hr);
  EXPECT_EQ(hr, com::DISP_E_UNKNOWNNAME);

  // The uppercase "ADD" finds Add, so names resolve without regard to case.
  com::DISPID add = IdOf(d.get(), u"ADD", &hr);
  ASSERT_EQ(hr, com::S_OK);
  Variant args[2] = {Variant::I4(5), Variant::I4(2)};  // last first
  com::DISPPARAMS params{args, nullptr, 2, 0};
  Variant result;
  // With args stored last first, a = 2 and b = 5, so Add returns 5 + 2 = 7 as a 32-bit integer.
  ASSERT_EQ(d->Invoke(add, com::IID_NULL, 0x400, com::DISPATCH_METHOD, &params, &result, nullptr, nullptr), com::S_OK);
  EXPECT_EQ(result.vt, com::VT_I4);
  EXPECT_EQ(result.lVal, 7);

  // ByRef through a VT_BYREF|VT_VARIANT argument.
  Variant target = Variant::I2(41);
  // ref carries a pointer to target, so assignments to the ByRef parameter inside Bump write
  // straight into target (41 becomes 42).
  Variant ref;
  ref.vt = com::VT_BYREF | com::VT_VARIANT;
  ref.pvarVal = &target;
  com::DISPPARAMS one{&ref, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(IdOf(d.get(), u"Bump"), com::IID_NULL, 0x400, com::DISPATCH_METHOD, &one, nullptr, nullptr,
                      nullptr),
            com::S_OK);
  EXPECT_EQ(target.iVal, 42);
  ref.vt = com::VT_EMPTY;

  // An empty DISPPARAMS is reused for property reads and for calls without arguments.
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant counter;
  ASSERT_EQ(d->Invoke(IdOf(d.get(), u"counter"), com::IID_NULL, 0x400, com::DISPATCH_PROPERTYGET, &none, &counter,
                      nullptr, nullptr),
            com::S_OK);
  EXPECT_EQ(counter.iVal, 7);

  Variant array;
  // A script array read through the dispatch comes back as a SAFEARRAY of variants.
  d->Invoke(IdOf(d.get(), u"arr"), com::IID_NULL, 0x400, com::DISPATCH_PROPERTYGET, &none, &array, nullptr, nullptr);
  EXPECT_EQ(array.vt, com::VT_ARRAY | com::VT_VARIANT);

  // A class instance is an IDispatch the host can call.
  Variant k;
  d->Invoke(IdOf(d.get(), u"k"), com::IID_NULL, 0x400, com::DISPATCH_PROPERTYGET, &none, &k, nullptr, nullptr);
  ASSERT_EQ(k.vt, com::VT_DISPATCH);
  Variant hi;
  // The class method is looked up in lowercase on the instance's own dispatch. It returns "hi"
  // joined to V, which was set to 3.
  ASSERT_EQ(k.pdispVal->Invoke(IdOf(k.pdispVal, u"hi"), com::IID_NULL, 0x400, com::DISPATCH_METHOD, &none, &hi,
                               nullptr, nullptr),
            com::S_OK);
  EXPECT_EQ(Utf8(com::BstrView(hi.bstrVal)), "hi3");

  // A runtime error in a procedure called by the host is reported to the site (error 11, division
  // by zero), and Invoke returns SCRIPT_E_REPORTED.
  EXPECT_EQ(d->Invoke(IdOf(d.get(), u"Broken"), com::IID_NULL, 0x400, com::DISPATCH_METHOD, &none, nullptr, nullptr,
                      nullptr),
            engines::SCRIPT_E_REPORTED);
  ASSERT_EQ(t.site.errors.size(), 1u);
  EXPECT_EQ(t.site.errors[0].number, 11);
}

TEST(ScriptDispatch, TypedArraysFromTheHostReadLikeScriptArrays) {
  TestEngine t;
  // Show iterates typed with For Each, indexes it, and assigns into typed(0). This checks that a
  // host SAFEARRAY of a single element type behaves like a script array.
  ASSERT_EQ(t.Run(u"Dim typed, decimals\nSub Show()\n  Dim s, x : For Each x In typed : s = s & x & \",\" : Next\n"
                  u"  Test.Echo UBound(typed), typed(1), s, TypeName(typed), decimals(0), TypeName(decimals(0))\n"
                  u"  typed(0) = 42 : Test.Echo typed(0), TypeName(typed(0))\nEnd Sub"),
            com::S_OK);
  com::ComPtr<com::IDispatch> d;
  t.engine->GetScriptDispatch(&d);
  // Two BSTR elements, "alpha" at index 0 and "beta" at index 1.
  com::SAFEARRAY* strings = com::SafeArrayCreateVector(com::VT_BSTR, 0, 2);
  int32_t index = 0;
  com::BStr a(u"alpha"), b(u"beta");
  com::SafeArrayPutElement(strings, &index, a.get());
  index = 1;
  com::SafeArrayPutElement(strings, &index, b.get());
  com::SAFEARRAY* decimals = com::SafeArrayCreateVector(com::VT_DECIMAL, 0, 1);
  com::DECIMAL dec{};
  // A DECIMAL with value 12345 and scale 2 stands for 123.45.
  dec.Lo64 = 12345;
  dec.scale = 2;
  index = 0;
  com::SafeArrayPutElement(decimals, &index, &dec);
  for (auto [name, array, vt] : {std::tuple{u"typed", strings, com::VT_BSTR}, std::tuple{u"decimals", decimals, com::VT_DECIMAL}}) {
    Variant value = Variant::AttachArray(array, vt);
    com::DISPID put = com::DISPID_PROPERTYPUT;
    // A property put needs its single argument named DISPID_PROPERTYPUT, hence one named argument
    // pointing at put.
    com::DISPPARAMS params{&value, &put, 1, 1};
    ASSERT_EQ(d->Invoke(IdOf(d.get(), name), com::IID_NULL, 0x400, com::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr),
              com::S_OK);
  }
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(d->Invoke(IdOf(d.get(), u"Show"), com::IID_NULL, 0x400, com::DISPATCH_METHOD, &none, nullptr, nullptr,
                      nullptr),
            com::S_OK);
  // The expected output is traced as follows. UBound is 1. typed(1) is beta. The loop builds
  // "alpha,beta,". The type name is String(). The decimal prints as 123.45 with type Decimal.
  // After typed(0) = 42, the element reads back as 42 but is still a String, so the array keeps
  // its element type.
  EXPECT_EQ(t.Output(), "1 beta alpha,beta, String() 123.45 Decimal\n42 String\n");
}

TEST(Interrupt, StopsAnEndlessLoopFromAnotherThreadWithOrWithoutError) {
  // The same scenario runs twice: once with a silent stop (flags 0) and once with a stop that
  // raises an error.
  for (uint32_t flags : {0u, engines::kInterruptRaiseException}) {
    TestEngine t;
    std::atomic<bool> started{false};
    com::HRESULT hr = com::S_OK;
    auto begin = std::chrono::steady_clock::now();
    // The endless loop runs on its own thread. started tells the main thread that Run is about to
    // begin.
    std::thread runner([&] {
      started = true;
      hr = t.Run(u"Dim n\nDo\n  n = n + 1\nLoop");
    });
    while (!started) std::this_thread::yield();
    // The extra 50 ms lets the loop actually be running before the interrupt is requested from
    // this thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto asked = std::chrono::steady_clock::now();
    t.engine->InterruptScriptThread(flags);
    runner.join();
    auto stopped = std::chrono::steady_clock::now();
    // The interrupt must take effect within 100 ms of being asked.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stopped - asked).count(), 100);
    (void)begin;
    EXPECT_TRUE(com::FAILED(hr));
    // Only the raising variant reports an error to the site, with status E_ABORT. The silent one
    // fails Run without any site error.
    if (flags) {
      ASSERT_EQ(t.site.errors.size(), 1u);
      EXPECT_EQ(t.site.errors[0].status, com::E_ABORT);
      EXPECT_EQ(t.site.errors[0].line, 1u);  // the loop that was running
    } else {
      EXPECT_TRUE(t.site.errors.empty());
    }
  }
}

TEST(Interrupt, RequestsBetweenRunsStopOnlyTheRunTheyAreFor) {
  TestEngine t;
  // F counts to 1000, so a completed call returns 1000. The call helper below maps any failed
  // Invoke to -1.
  ASSERT_EQ(t.Run(u"Function F() : Dim i : For i = 1 To 1000 : F = F + 1 : Next : End Function"), com::S_OK);
  com::ComPtr<com::IDispatch> script;
  ASSERT_EQ(t.engine->GetScriptDispatch(&script), com::S_OK);
  com::LPCOLESTR name = u"F";
  com::DISPID id = 0;
  ASSERT_EQ(script->GetIDsOfNames(com::IID_NULL, &name, 1, 0, &id), com::S_OK);
  auto call = [&] {
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant result;
    com::HRESULT hr = script->Invoke(id, com::IID_NULL, 0, com::DISPATCH_METHOD, &none, result.ptr(), nullptr, nullptr);
    return com::SUCCEEDED(hr) ? result.lVal : -1;
  };
  // A silent stop asked between runs (a host marking the end of a script) is forgotten.
  t.engine->InterruptScriptThread(0);
  EXPECT_EQ(call(), 1000);
  // A raising one stops the next run, and only that one.
  t.engine->InterruptScriptThread(engines::kInterruptRaiseException);
  // The pending raising interrupt makes this call fail. The next call runs to 1000, which shows
  // the request was consumed by one run.
  EXPECT_EQ(call(), -1);
  EXPECT_EQ(call(), 1000);
}

TEST(Interrupt, IsNotCaughtByOnErrorResumeNext) {
  TestEngine t;
  // The endless loop runs on another thread. If the interrupt were treated as an ordinary error,
  // On Error Resume Next would let the Echo print "continued".
  std::thread runner([&] { t.Run(u"On Error Resume Next\nDo : Loop\nTest.Echo \"continued\""); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  t.engine->InterruptScriptThread(engines::kInterruptRaiseException);
  runner.join();
  // Empty output shows the statement after the loop never ran.
  EXPECT_EQ(t.Output(), "");
}

TEST(Threads, SeveralEnginesRunAtOnce) {
  // Each thread creates, runs and destroys its own TestEngine. Each writes only its own outputs
  // slot, so no locking is needed.
  constexpr int kThreads = 4;
  std::string outputs[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([i, &outputs] {
      TestEngine t;
      std::u16string code = u"Class Acc : Public Total : End Class\n"
                            u"Function Work(k)\n  Dim a : Set a = New Acc : a.Total = 0\n"
                            u"  Dim j, s : For j = 1 To 20000 : a.Total = a.Total + j * k : s = s & \"x\" : Next\n"
                            u"  Work = a.Total & \"/\" & Len(s)\nEnd Function\nTest.Echo Work(" +
                            Utf16(std::to_string(i + 1)) + u")";
      // Work(k) sums j * k for j = 1 to 20000 through a class property. The sum of 1 to 20000 is
      // 200010000, so thread i prints 200010000 * (i + 1). It also grows s to 20000 characters, so
      // it prints "/20000".
      t.Run(code);
      outputs[i] = t.Output();
    });
  for (auto& th : threads) th.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(outputs[i], std::to_string(200010000LL * (i + 1)) + "/20000\n");
}

TEST(Recursion, RunawayRecursionIsOutOfStackSpace) {
  TestEngine t;
  // R calls itself with no base case. The engine must stop it with error 28 reported to the site,
  // not exhaust the native stack.
  t.Run(u"Function R(n) : R = R(n + 1) : End Function\nR 0");
  ASSERT_EQ(t.site.errors.size(), 1u);
  EXPECT_EQ(t.site.errors[0].number, 28);
}

TEST(NamedItems, GlobalMembersAreCallableWithoutTheItemName) {
  TestEngine t;
  // With kItemGlobalMembers, the item's members answer bare names. Echo, Add and Prop resolve
  // without "Test.", and assigning Prop reaches the item so it reads back 9.
  t.engine->AddNamedItem(u"Test", engines::kItemIsVisible | engines::kItemGlobalMembers);
  EXPECT_EQ(t.Run(u"Echo \"bare\", Add(2, 3)\nProp = 9\nEcho Prop"), com::S_OK);
  EXPECT_EQ(t.Output(), "bare 5\n9\n");
}

TEST(NamedItems, UnknownItemIsObjectRequired) {
  TestEngine t;
  // "Missing" is named as a visible item, but using it fails at run time with error 424 reported
  // to the site.
  t.engine->AddNamedItem(u"Missing", engines::kItemIsVisible);
  t.Run(u"Missing.Go");
  ASSERT_EQ(t.site.errors.size(), 1u);
  EXPECT_EQ(t.site.errors[0].number, 424);
}

TEST(Classes, TerminateRunsWhenTheLastLocalReferenceGoes) {
  TestEngine t;
  // Class_Terminate runs when the last reference goes: at the End Sub of Use, and while Err.Raise
  // unwinds Fails. In both cases it runs before the caller continues, which gives "bye local"
  // before "after" and "bye unwound" before "resumed 5".
  t.Run(u"Class C : Public Name : Sub Class_Terminate() : Test.Echo \"bye \" & Name : End Sub : End Class\n"
        u"Sub Use() : Dim o : Set o = New C : o.Name = \"local\" : Test.Echo \"in\" : End Sub\n"
        u"Use : Test.Echo \"after\"\n"
        u"Sub Fails() : Dim o : Set o = New C : o.Name = \"unwound\" : Err.Raise 5 : End Sub\n"
        u"On Error Resume Next : Fails : Test.Echo \"resumed\", Err.Number");
  EXPECT_EQ(t.Output(), "in\nbye local\nafter\nbye unwound\nresumed 5\n");
}

TEST(Close, RunsClassTerminateOfGlobalObjects) {
  TestEngine t;
  // o is a global, so its Class_Terminate has not run when Run returns.
  t.Run(u"Class C : Sub Class_Terminate() : Test.Echo \"bye\" : End Sub : End Class\nDim o : Set o = New C");
  EXPECT_EQ(t.Output(), "");
  // Close releases the global o, which runs the terminate handler and prints "bye".
  t.engine->Close();
  EXPECT_EQ(t.Output(), "bye\n");
}

TEST(Interrupt, StopsAtTheNextStatementNotOnlyAtLoopTurns) {
  TestEngine t;
  // onQuit runs the interrupt from inside the script's own call to Test.Quit. The silent stop must
  // take effect at the next statement, so neither "after in sub" nor "after call" prints, and no
  // error reaches the site.
  t.site.test->onQuit = [&] { t.engine->InterruptScriptThread(0); };
  EXPECT_TRUE(com::FAILED(t.Run(u"Sub Finish\n  Test.Echo \"in\" : Test.Quit\n  Test.Echo \"after in sub\"\nEnd Sub\n"
                                u"Finish\nTest.Echo \"after call\"")));
  EXPECT_EQ(t.Output(), "in\n");
  EXPECT_TRUE(t.site.errors.empty());
}

// The host's order: parse, then add its items, then run.
TEST(NamedItems, AddedAfterTheParseAreSeenInsideProcedures) {
  // The same script runs without and with Option Explicit. Names used inside Show, Inner and C.M
  // must find the item "Test" even though it is added only after the parse.
  for (const char16_t* option : {u"", u"Option Explicit\n"}) {
    TestSite site;
    std::unique_ptr<engines::ScriptEngine> engine;
    engines::CreateEngine(u"VBScript", &engine);
    engine->InitNew();
    engine->SetScriptSite(&site);
    std::u16string code = std::u16string(option) +
                          u"Dim g : g = 5\n"
                          u"Sub Show\n  Test.Echo \"sub\", g\nEnd Sub\n"
                          u"Function Inner(n)\n  Dim i : For i = 1 To n : Test.Echo \"f\", i : Next\n  Inner = n\nEnd Function\n"
                          u"Class C\n  Sub M : Test.Echo \"method\" : End Sub\nEnd Class\n"
                          u"Show\nTest.Echo Inner(1)\nDim o : Set o = New C : o.M\n";
    // The parse succeeds even though "Test" is not yet known to the engine.
    ASSERT_EQ(engine->ParseScriptText(code, engines::kTextIsPersistent, nullptr), com::S_OK);
    engine->AddNamedItem(u"Test", engines::kItemIsVisible);
    // Starting runs the queued text. The expected output shows Show, the loop in Inner, its return
    // value 1, and the method call.
    EXPECT_EQ(engine->SetScriptState(engines::ScriptState::Started), com::S_OK);
    EXPECT_EQ(site.test->output, "sub 5\nf 1\n1\nmethod\n");
    EXPECT_TRUE(site.errors.empty());
    engine->Close();
  }
}

TEST(NamedItems, UndeclaredNamesInProceduresStayLocalOrAreUndefined) {
  {
    TestEngine t;
    // No global "tmp": each call starts with a fresh implicit local.
    EXPECT_EQ(t.Run(u"Sub S : Test.Echo \"[\" & tmp & \"]\" : tmp = 1 : End Sub\nS : S\n"
                    u"counter = 10\nSub Bump : counter = counter + 1 : End Sub\n"
                    u"Bump : Bump : Test.Echo counter"),
              com::S_OK);
    EXPECT_EQ(t.Output(), "[]\n[]\n12\n");
  }
  {
    TestEngine t;
    // Under Option Explicit, the undeclared name inside S is not a compile error. The call to S
    // fails at run time with error 500 reported to the site.
    t.Run(u"Option Explicit\nSub S : nothere = 1 : End Sub\nS");
    ASSERT_EQ(t.site.errors.size(), 1u);
    EXPECT_EQ(t.site.errors[0].number, 500);
  }
}

TEST(Classes, AScriptClassNamedRegExpWinsOverTheBuiltInOne) {
  TestEngine t;
  // New REGEXP matches the script's own class despite the case difference, so TypeName gives the
  // script class's spelling "RegExp".
  EXPECT_EQ(t.Run(u"Class RegExp : Public Pattern : End Class\nDim r : Set r = New REGEXP\nTest.Echo TypeName(r)"),
            com::S_OK);
  EXPECT_EQ(t.Output(), "RegExp\n");
  TestEngine u;
  // Without a script class of that name, New RegExp is the built-in object: Test finds "a" in
  // "cat", and Execute returns an object.
  u.Run(u"Dim r : Set r = New RegExp : r.Pattern = \"a\" : Test.Echo r.Test(\"cat\"), IsObject(r.Execute(\"a\"))");
  EXPECT_EQ(u.Output(), "True True\n");
}

}  // namespace
}  // namespace vbs_test
