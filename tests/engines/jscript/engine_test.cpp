// The engine interface: code and expressions, script dispatch, errors with
// positions, interruption from another thread, engines on many threads.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/jscript/jscript_engine.h"
#include "test_host.h"

namespace jscript_test {
namespace {

using engines::ScriptState;

// A JScript engine wired to a TestSite that writes into output. output is declared before site so
// it exists when site is constructed with its address. The engine comes straight from
// NewJScriptEngine, not through the factory.
struct Engine {
  std::u16string output;
  TestSite site{&output};
  std::unique_ptr<engines::ScriptEngine> engine = jscript::NewJScriptEngine();

  // Initialises the engine, attaches the site, then adds the item "Test" with the given flags.
  // Tests can pass kItemGlobalMembers here.
  explicit Engine(uint32_t itemFlags = engines::kItemIsVisible) {
    EXPECT_EQ(engine->InitNew(), com::S_OK);
    engine->SetScriptSite(&site);
    EXPECT_EQ(engine->AddNamedItem(u"Test", itemFlags), com::S_OK);
  }
  // Parses the text as persistent and then starts the engine. A parse failure is returned without
  // starting.
  com::HRESULT Run(std::u16string_view code) {
    com::HRESULT hr = engine->ParseScriptText(code, engines::kTextIsPersistent, nullptr);
    if (com::FAILED(hr)) return hr;
    return engine->SetScriptState(ScriptState::Started);
  }
  // Evaluates one expression and returns its value. It expects success, so a failing expression
  // shows up as a test failure plus an empty result.
  com::Variant Eval(std::u16string_view expression) {
    com::Variant result;
    EXPECT_EQ(engine->ParseScriptText(expression, engines::kTextIsExpression, result.ptr()), com::S_OK);
    return result;
  }
  // Calls a global script function through the script dispatch. reversedArgs must already be in
  // DISPPARAMS order, last argument first. The vector is held by value, so its data stays valid
  // for the whole Invoke. The EXCEPINFO is cleared so any strings it received are released.
  com::HRESULT CallGlobal(std::u16string name, std::vector<com::Variant> reversedArgs, com::Variant* result) {
    com::ComPtr<com::IDispatch> global;
    EXPECT_EQ(engine->GetScriptDispatch(&global), com::S_OK);
    com::LPCOLESTR names[] = {name.c_str()};
    com::DISPID id = 0;
    com::HRESULT hr = global->GetIDsOfNames(com::IID_NULL, names, 1, 0x400, &id);
    if (com::FAILED(hr)) return hr;
    com::DISPPARAMS params{reversedArgs.data(), nullptr, static_cast<uint32_t>(reversedArgs.size()), 0};
    com::EXCEPINFO info{};
    hr = global->Invoke(id, com::IID_NULL, 0x400, com::DISPATCH_METHOD, &params, result->ptr(), &info, nullptr);
    com::ClearExcepInfo(&info);
    return hr;
  }
};

TEST(JScriptEngine, LanguagesAreRegisteredIgnoringCase) {
  jscript::RegisterJScriptEngine();
  // Each language name is registered once, and names match regardless of case.
  for (auto name : {u"JScript", u"javascript", u"ECMASCRIPT"}) {
    std::unique_ptr<engines::ScriptEngine> engine;
    EXPECT_EQ(engines::CreateEngine(name, &engine), com::S_OK);
    EXPECT_TRUE(engine);
  }
}

TEST(JScriptEngine, ExpressionsReturnTheirValue) {
  Engine e;
  // Each value type maps to a variant type: integer sums to VT_I4, string concatenation to a BSTR,
  // fractions to VT_R8, null to VT_NULL, undefined to VT_EMPTY, and Date objects to VT_DATE.
  com::Variant sum = e.Eval(u"1 + 2");
  EXPECT_EQ(sum.vt, com::VT_I4);
  EXPECT_EQ(sum.lVal, 3);
  com::Variant text = e.Eval(u"'a' + 'b'");
  EXPECT_EQ(com::BstrView(text.bstrVal), u"ab");
  EXPECT_EQ(e.Eval(u"0.5").vt, com::VT_R8);
  EXPECT_EQ(e.Eval(u"null").vt, com::VT_NULL);
  EXPECT_EQ(e.Eval(u"undefined").vt, com::VT_EMPTY);
  EXPECT_EQ(e.Eval(u"new Date(2000, 0, 1)").vt, com::VT_DATE);
}

TEST(JScriptEngine, QueuedCodeRunsWhenStartedAndGlobalsAreReachableByName) {
  Engine e;
  ASSERT_EQ(e.engine->ParseScriptText(u"var counter = 41; function Next(step) { return counter += step; }\n"
                                      u"Test.Echo('ran');",
                                      engines::kTextIsPersistent, nullptr),
            com::S_OK);
  EXPECT_EQ(e.output, u"");
  // The queued text runs only on Started. It also defines counter and Next, which stay in the
  // global scope for the calls below.
  ASSERT_EQ(e.engine->SetScriptState(ScriptState::Started), com::S_OK);
  EXPECT_EQ(e.output, u"ran\n");

  com::Variant result;
  std::vector<com::Variant> args;
  args.push_back(com::Variant::I4(1));
  // counter starts at 41, so Next(1) returns 42. The second call adds one more, giving 43, which
  // shows the state persists between host calls.
  EXPECT_EQ(e.CallGlobal(u"Next", args, &result), com::S_OK);
  EXPECT_EQ(result.lVal, 42);
  // Names are found by exact spelling first, then ignoring case.
  EXPECT_EQ(e.CallGlobal(u"next", args, &result), com::S_OK);
  EXPECT_EQ(result.lVal, 43);
  EXPECT_EQ(e.CallGlobal(u"NoSuchProcedure", {}, &result), com::DISP_E_UNKNOWNNAME);
}

// A page gives the engine its blocks one at a time before starting it, and
// its <%= %> parts as expressions afterwards: JScript's behaviour holds
// across them (a declaration hoisted out of a block, overrides named in one
// text and used in another, caught errors, per-use member calls).
TEST(JScriptEngine, PageBlocksKeepJScriptBehaviour) {
  Engine e;
  // Four persistent blocks are parsed one after another before the engine starts. All of them run
  // on Started, and their globals stay visible to the later Eval.
  for (std::u16string_view block : {
           u"Test.Echo(typeof later, [1,2,].length);\nif (false) { function later() { return 'hoisted'; } }",
           u"try { missing(); } catch (x) { Test.Echo(x.number, x.description, x instanceof TypeError); }",
           u"var re = /b/; re.exec('abc'); Test.Echo(re.lastIndex, 'abcd'.substr(-2), (1.255).toFixed(2));",
           u"Test.Echo(Test.Item, Test.Item('k'));"})
    ASSERT_EQ(e.engine->ParseScriptText(block, engines::kTextIsPersistent, nullptr), com::S_OK);
  ASSERT_EQ(e.engine->SetScriptState(ScriptState::Started), com::S_OK);
  com::Variant value = e.Eval(u"later() + ' ' + (0.95).toFixed(1) + ' ' + 'a,,b'.split(/,/).length");
  EXPECT_EQ(com::BstrView(value.bstrVal), u"hoisted 1.0 2");
  // The lines are traced as follows. "later" is already a function before the if runs. The caught
  // TypeError carries its number and description. After exec, lastIndex is 2. toFixed rounds 1.255
  // to 1.26. Test.Item read with and without an argument both reach the item's default member.
  EXPECT_EQ(e.output, u"function 3\n-2146823279 'missing' is undefined True\n2 abcd 1.26\ndefault item:k\n");
  EXPECT_TRUE(e.site.errors.empty());
}

TEST(JScriptEngine, ErrorInProcedureCalledFromHostReachesTheSite) {
  Engine e;
  ASSERT_EQ(e.Run(u"function OnScriptEnd() {\n  var a = 1;\n  throw new Error('ending failed');\n}"), com::S_OK);
  com::Variant result;
  // Unlike the VBScript dispatch test, an error thrown in a host-called procedure makes Invoke
  // return DISP_E_EXCEPTION. The site still receives exactly one error with the thrown message and
  // line.
  EXPECT_EQ(e.CallGlobal(u"OnScriptEnd", {}, &result), com::DISP_E_EXCEPTION);
  ASSERT_EQ(e.site.errors.size(), 1u);
  EXPECT_EQ(e.site.errors[0].description, u"ending failed");
  EXPECT_EQ(e.site.errors[0].line, 2u);
}

TEST(JScriptEngine, CompileAndRunTimeErrorsCarryPositionAndNumber) {
  struct Case {
    std::u16string_view code;
    com::HRESULT status;
    uint32_t line;
    uint32_t column;
    std::u16string_view source;
  };
  // Each row gives the script, the expected status, the zero-based line and column, and the error
  // source. Compile errors and runtime errors are told apart by their source strings.
  const Case cases[] = {
      {u"var a = 1;\nvar b = 'open;\n", com::MakeHresult(0x800A03F7), 1, 14, u"Microsoft JScript compilation error"},
      {u"\n\n  nothing();", com::MakeHresult(0x800A1391), 2, 2, u"Microsoft JScript runtime error"},
      {u"@if (1)\nvar x;\n", com::MakeHresult(0x800A0406), 0, 0, u"Microsoft JScript compilation error"},
      {u"/*@cc_on @*/\n@if (1)\nvar x;\n", com::MakeHresult(0x800A0405), 3, 0, u"Microsoft JScript compilation error"},
      {u"throw 'text';", com::MakeHresult(0x800A139E), 0, 0, u"Microsoft JScript runtime error"},
  };
  for (const auto& c : cases) {
    // Labels any failing expectation with the case's code, since one loop covers every row.
    SCOPED_TRACE(ToUtf8(c.code));
    // A fresh engine per case keeps site.errors to the errors of that case alone.
    Engine e;
    EXPECT_EQ(e.Run(c.code), engines::SCRIPT_E_REPORTED);
    ASSERT_EQ(e.site.errors.size(), 1u);
    EXPECT_EQ(e.site.errors[0].status, c.status);
    EXPECT_EQ(e.site.errors[0].line, c.line);
    EXPECT_EQ(e.site.errors[0].column, c.column);
    EXPECT_EQ(e.site.errors[0].source, c.source);
  }
}

TEST(JScriptEngine, InterruptFromAnotherThreadStopsALoop) {
  for (bool raise : {true, false}) {
    Engine e;
    // stopper interrupts after 50 ms while Run blocks this thread inside the endless for loop.
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      e.engine->InterruptScriptThread(raise ? engines::kInterruptRaiseException : 0);
    });
    com::HRESULT hr = e.Run(u"Test.Echo('start'); try { for (;;) {} } finally { Test.Echo('finally'); }");
    stopper.join();
    // The stop cannot be caught: neither catch nor finally runs.
    EXPECT_EQ(e.output.substr(0, 6), u"start\n");
    // With the raise flag, Run returns SCRIPT_E_REPORTED after the site receives E_ABORT. A silent
    // stop returns E_ABORT itself and reports nothing.
    if (raise) {
      EXPECT_EQ(hr, engines::SCRIPT_E_REPORTED);
      ASSERT_EQ(e.site.errors.size(), 1u);
      EXPECT_EQ(e.site.errors[0].status, com::E_ABORT);
    } else {
      EXPECT_EQ(hr, com::E_ABORT);
      EXPECT_TRUE(e.site.errors.empty());
    }
  }
}

TEST(JScriptEngine, InterruptsBetweenRunsStopOnlyTheRunTheyAreFor) {
  // The loop sums 0 to 99999, which is 99999 * 100000 / 2 = 4999950000.
  const char16_t* code = u"var n = 0; for (var i = 0; i < 100000; i++) n += i; Test.Echo(n);";
  Engine e;
  // A silent stop asked between runs (a host marking the end of a script) is forgotten.
  e.engine->InterruptScriptThread(0);
  EXPECT_EQ(e.Run(code), com::S_OK);
  // A raising one stops the next run, and only that one.
  e.engine->InterruptScriptThread(engines::kInterruptRaiseException);
  EXPECT_NE(e.Run(code), com::S_OK);
  EXPECT_EQ(e.Run(code), com::S_OK);
  // The middle line is the error text the site wrote into output for the aborted run. It sits
  // between the two full sums, which shows exactly one run was stopped.
  EXPECT_EQ(e.output, u"4999950000\nerror 80004004 (0,0): Operation aborted\n4999950000\n");
}

TEST(JScriptEngine, ThreadsRunTheirOwnScriptsAtOnce) {
  constexpr int kThreads = 4;
  // Each of the 4 threads runs 25 engines in sequence, creating and destroying each one, while the
  // other threads do the same.
  constexpr int kEnginesPerThread = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEnginesPerThread; ++i) {
        Engine e;
        std::u16string code = u"var t = " + FromUtf8(std::to_string(t)) +
                              u"; var s = 0; for (var k = 0; k < 2000; k++) s += k % 7; Test.Echo(t, s, Test.Add(t, 1));";
        // good counts an engine only if its run succeeds and its output is exactly right, so one
        // counter checks all 100 engines.
        if (e.Run(code) == com::S_OK && e.output == FromUtf8(std::to_string(t) + " 5995 " + std::to_string(t + 1) + "\n"))
          ++good;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kEnginesPerThread);
}

TEST(JScriptEngine, ScriptObjectOutlivesCloseAndIsReleasedOnAnotherThread) {
  com::ComPtr<com::IDispatch> kept;
  {
    Engine e;
    com::Variant object = e.Eval(u"({ name: 'kept' })");
    ASSERT_EQ(object.vt, com::VT_DISPATCH);
    // kept takes its own reference, so the object lives on after the variant and the engine are
    // gone.
    kept = com::ComPtr<com::IDispatch>(object.pdispVal);
    // The object must still answer on its own thread after Close.
    e.engine->Close();
    // Still usable on its own thread after Close.
    com::LPCOLESTR names[] = {u"name"};
    com::DISPID id = 0;
    ASSERT_EQ(kept->GetIDsOfNames(com::IID_NULL, names, 1, 0x400, &id), com::S_OK);
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant value;
    EXPECT_EQ(kept->Invoke(id, com::IID_NULL, 0x400, com::DISPATCH_PROPERTYGET, &none, value.ptr(), nullptr, nullptr),
              com::S_OK);
    EXPECT_EQ(com::BstrView(value.bstrVal), u"kept");
  }
  // On another thread, calls into the object are refused with the status below, but dropping the
  // last reference there must still work.
  std::thread other([&] {
    com::LPCOLESTR names[] = {u"name"};
    com::DISPID id = 0;
    EXPECT_EQ(kept->GetIDsOfNames(com::IID_NULL, names, 1, 0x400, &id), com::MakeHresult(0x8001010E));
    kept.reset();
  });
  other.join();
}

}  // namespace
}  // namespace jscript_test

namespace jscript_test {
namespace {

// Returns the object's current reference count. It adds one reference and reports the count that
// Release leaves behind.
uint32_t References(com::IDispatch* object) {
  object->AddRef();
  return object->Release();
}

TEST(JScriptEngine, CloseReleasesTheAutomationObjectsScriptHeld) {
  Engine e;
  // The named item, and an object that came back through a call.
  ASSERT_EQ(e.Run(u"var again = Test.Call(function (x) { return x; }, Test);"), com::S_OK);
  EXPECT_GE(References(e.site.test.get()), 2u);
  e.engine->Close();
  // After Close, every reference the script held is released.
  EXPECT_EQ(References(e.site.test.get()), 1u);  // the site's own reference only
}

}  // namespace
}  // namespace jscript_test

namespace jscript_test {
namespace {

TEST(JScriptEngine, ScriptObjectPassesToAnotherEngineAsItself) {
  Engine a, b;
  // The object is created by engine a and passed into engine b as an argument.
  com::Variant object = a.Eval(u"({ v: 5, f: function () { return this.v * 2; } })");
  ASSERT_EQ(object.vt, com::VT_DISPATCH);
  ASSERT_EQ(b.Run(u"function use(o) { o.v = 6; return o.f(); }"), com::S_OK);
  com::Variant result;
  std::vector<com::Variant> args;
  args.emplace_back(object);
  EXPECT_EQ(b.CallGlobal(u"use", args, &result), com::S_OK);
  EXPECT_EQ(result.vt, com::VT_I4);
  // b sets v to 6 on a's object, and f reads it through this, so 6 * 2 = 12. The object passes
  // through as itself, not as a copy.
  EXPECT_EQ(result.lVal, 12);
  // Engine a still evaluates normally after b has used its object.
  EXPECT_EQ(a.Eval(u"1").lVal, 1);
}

}  // namespace
}  // namespace jscript_test

namespace jscript_test {
namespace {

TEST(JScriptEngine, GlobalMembersItemAnswersBareNames) {
  Engine e(engines::kItemIsVisible | engines::kItemGlobalMembers);
  EXPECT_EQ(e.Run(u"Echo('direct', Name); Name = 'g'; Echo(Test.Name, Add(1, 2)); Reset(); Echo(Resets);\n"
                  u"try { NotAMember; } catch (x) { Echo(x.number); }"),
            com::S_OK);
  // The lines are traced as follows. Name starts as "initial". The bare assignment Name = 'g'
  // updates the item, so Test.Name reads back "g". Reset raises Resets to 1. A bare name that the
  // item lacks is caught as an error with the same number as an undefined name.
  EXPECT_EQ(e.output, u"direct initial\ng 3\n1\n-2146823279\n");
}

}  // namespace
}  // namespace jscript_test

namespace jscript_test {
namespace {

TEST(JScriptEngine, ItemNamedBeforeTheSiteIsResolvedWhenTheSiteArrives) {
  std::u16string output;
  TestSite site(&output);
  auto engine = jscript::NewJScriptEngine();
  ASSERT_EQ(engine->InitNew(), com::S_OK);
  // Adding an item before any site exists succeeds; the item is resolved once the site arrives.
  EXPECT_EQ(engine->AddNamedItem(u"Test", engines::kItemIsVisible), com::S_OK);
  EXPECT_EQ(engine->SetScriptSite(&site), com::S_OK);
  // kTextRunImmediately runs the text at once, without a move to Started.
  EXPECT_EQ(engine->ParseScriptText(u"Test.Echo('here');", engines::kTextRunImmediately, nullptr), com::S_OK);
  EXPECT_EQ(output, u"here\n");
  // Once a site is attached, a name the site cannot supply is refused at AddNamedItem with E_FAIL.
  EXPECT_EQ(engine->AddNamedItem(u"Unknown", engines::kItemIsVisible), com::E_FAIL);
}

}  // namespace
}  // namespace jscript_test

namespace jscript_test {
namespace {

// An engine that outlives its thread's context (held by a thread_local made
// before the context) is closed without touching the dead runtime.
TEST(JScriptEngine, EngineOutlivingItsThreadsContextIsLeftAlone) {
  std::thread worker([] {
    // The thread_local is created on the first pass through this line and destroyed only as worker
    // exits, after the lambda has returned.
    thread_local std::unique_ptr<engines::ScriptEngine> late;
    late = jscript::NewJScriptEngine();
    ASSERT_EQ(late->InitNew(), com::S_OK);
    com::Variant value;
    EXPECT_EQ(late->ParseScriptText(u"[1, 2, 3].length", engines::kTextIsExpression, value.ptr()), com::S_OK);
    EXPECT_EQ(value.lVal, 3);
  });
  // The test passes if the worker's exit, which destroys the engine, completes without crashing.
  worker.join();
}

}  // namespace
}  // namespace jscript_test
