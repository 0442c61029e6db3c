// VBScript engine speed: the classic shapes of server-page code. Each
// benchmark runs one whole program per iteration and reports, beside its own
// time, Python's best time for the same program (python_ms, measured by
// bench_vbscript.py in this run), the best VBScript time (vbs_ms) and their
// ratio (vbs_over_python: below 1 means VBScript is faster).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "engines/engine_factory.h"
#include "engines/vbscript/vbscript_engine.h"
#include "python_baseline.h"

namespace {

// An automation object with one method, Add(a, b), for member-call costs.
class Adder final : public com::IDispatch {
 public:
  com::HRESULT QueryInterface(const com::IID& riid, void** object) override {
    if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
      *object = static_cast<com::IDispatch*>(this);
      AddRef();
      return com::S_OK;
    }
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override { return --refs_; }  // lives on the stack of the benchmark
  com::HRESULT GetTypeInfoCount(uint32_t* n) override { *n = 0; return com::S_OK; }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(const com::IID&, com::LPCOLESTR*, uint32_t, com::LCID, com::DISPID* ids) override {
    ids[0] = 1;
    return com::S_OK;
  }
  com::HRESULT Invoke(com::DISPID, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS* p, com::VARIANT* result,
                      com::EXCEPINFO*, uint32_t*) override {
    int32_t a = 0, b = 0;
    const com::VARIANT* x = com::FollowVariantRef(&p->rgvarg[1]);
    const com::VARIANT* y = com::FollowVariantRef(&p->rgvarg[0]);
    a = x->vt == com::VT_I2 ? x->iVal : x->lVal;
    b = y->vt == com::VT_I2 ? y->iVal : y->lVal;
    if (result) { result->vt = com::VT_I4; result->lVal = a + b; }
    return com::S_OK;
  }

 private:
  std::atomic<com::ULONG> refs_{1};
};

class Site final : public engines::ScriptSite {
 public:
  com::HRESULT GetItemInfo(std::u16string_view, com::ComPtr<com::IUnknown>* item) override {
    *item = com::ComPtr<com::IUnknown>(static_cast<com::IDispatch*>(&adder));
    return com::S_OK;
  }
  void OnScriptError(const engines::ScriptErrorInfo&) override { failed = true; }
  Adder adder;
  bool failed = false;
};

// The ratio of each program the speed goal names, by Python case, for
// their geometric mean (BM_GeometricMean, registered last). The latest run
// of a benchmark wins: the library may run one several times.
std::map<std::string, double>& GoalRatios() {
  static std::map<std::string, double> ratios;
  return ratios;
}

void RunProgram(benchmark::State& state, const char* pythonCase, const char16_t* code, bool inGoal = true) {
  vbs::RegisterVbscriptEngine();
  // Best of the iterations, as Python's side takes the best of its runs: on
  // a shared machine the minimum is the figure least disturbed by others.
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    Site site;
    std::unique_ptr<engines::ScriptEngine> engine;
    engines::CreateEngine(u"VBScript", &engine);
    engine->InitNew();
    engine->SetScriptSite(&site);
    engine->AddNamedItem(u"Calc", engines::kItemIsVisible);
    engine->SetScriptState(engines::ScriptState::Started);
    engine->ParseScriptText(code, engines::kTextIsPersistent, nullptr);
    engine->Close();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (best == 0 || spent.count() < best) best = spent.count();
    if (site.failed) {
      state.SkipWithError("script failed");
      return;
    }
  }
  bench::ReportAgainstPython(state, "bench_vbscript.py", pythonCase, best);
  if (inGoal && state.counters["vbs_over_python"] > 0) GoalRatios()[pythonCase] = state.counters["vbs_over_python"];
}

void BM_Fib27(benchmark::State& state) {
  RunProgram(state, "fib", u"Function Fib(n)\n If n < 2 Then\n  Fib = n\n Else\n  Fib = Fib(n - 1) + Fib(n - 2)\n End If\n"
                    u"End Function\nDim r : r = Fib(27)");
}
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);

void BM_ArithmeticLoop10M(benchmark::State& state) {
  RunProgram(state, "arithmetic", u"Dim i, x : x = 0\nFor i = 1 To 10000000\n x = x + i * 2 - (i Mod 7)\nNext");
}
BENCHMARK(BM_ArithmeticLoop10M)->Unit(benchmark::kMillisecond);

void BM_StringAppend1MB(benchmark::State& state) {
  RunProgram(state, "append", u"Dim s, i : s = \"\"\nFor i = 1 To 100000\n s = s & \"0123456789\"\nNext\n"
                    u"If Len(s) <> 1000000 Then Err.Raise 5");
}
BENCHMARK(BM_StringAppend1MB)->Unit(benchmark::kMillisecond);

void BM_BubbleSort3000(benchmark::State& state) {
  RunProgram(state, "bubble", u"Dim a(2999), i, j, t, n : n = 3000\nFor i = 0 To n - 1 : a(i) = (i * 7919) Mod 3001 : Next\n"
                    u"For i = 0 To n - 2\n For j = 0 To n - 2 - i\n  If a(j) > a(j + 1) Then\n"
                    u"   t = a(j) : a(j) = a(j + 1) : a(j + 1) = t\n  End If\n Next\nNext");
}
BENCHMARK(BM_BubbleSort3000)->Unit(benchmark::kMillisecond);

void BM_ClassMethodCalls1M(benchmark::State& state) {
  RunProgram(state, "methods", u"Class Counter\n Private n\n Public Sub Add(k) : n = n + k : End Sub\n"
                    u" Public Property Get Value : Value = n : End Property\nEnd Class\n"
                    u"Dim c, i : Set c = New Counter\nFor i = 1 To 1000000 : c.Add i : Next");
}
BENCHMARK(BM_ClassMethodCalls1M)->Unit(benchmark::kMillisecond);

void BM_AutomationCalls1M(benchmark::State& state) {
  RunProgram(state, "calls", u"Dim i, x\nFor i = 1 To 1000000 : x = Calc.Add(i, 1) : Next", false);
}
BENCHMARK(BM_AutomationCalls1M)->Unit(benchmark::kMillisecond);

// The geometric mean of the goal's ratios measured above (below 0.5: more
// than twice as fast as Python).
void BM_GeometricMean(benchmark::State& state) {
  for (auto _ : state) {
  }
  double logSum = 0;
  for (const auto& [name, ratio] : GoalRatios()) logSum += std::log(ratio);
  const size_t count = GoalRatios().size();
  const double mean = count ? std::exp(logSum / static_cast<double>(count)) : 0;
  state.counters["programs"] = static_cast<double>(count);
  state.counters["vbs_over_python"] = mean;
  state.counters["times_faster"] = mean > 0 ? 1 / mean : 0;
}
BENCHMARK(BM_GeometricMean)->Iterations(1);

}  // namespace
