// VBScript engine speed: the classic shapes of server-page code, one program
// each in bench/programs. Each benchmark runs one whole program per iteration
// and reports, beside its own time, Python's best time for the same program
// (python_ms, measured by bench_vbscript.py in this run), the best VBScript
// time (vbs_ms) and their ratio (vbs_over_python: below 1 means VBScript is
// faster). The BM_Process_ benchmarks time the same programs as whole
// processes, start-up included: build/velmar2 against python3.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engines/engine_factory.h"
#include "engines/vbscript/vbscript_engine.h"
#include "python_baseline.h"
#include "spawn.h"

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

std::filesystem::path ProgramPath(const char* name) {
  return std::filesystem::path(__FILE__).parent_path() / "programs" / (std::string(name) + ".vbs");
}

std::u16string ProgramText(const char* name) {
  std::ifstream in(ProgramPath(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string bytes = s.str();
  return std::u16string(bytes.begin(), bytes.end());  // the programs are ASCII
}

// Runs bench/programs/<name>.vbs in this process; Python runs case `name`.
void RunProgram(benchmark::State& state, const char* name, bool inGoal = true) {
  vbs::RegisterVbscriptEngine();
  const std::u16string code = ProgramText(name);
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
  bench::ReportAgainstPython(state, "bench_vbscript.py", name, best);
  if (inGoal && state.counters["vbs_over_python"] > 0) GoalRatios()[name] = state.counters["vbs_over_python"];
}

void BM_Fib27(benchmark::State& state) { RunProgram(state, "fib"); }
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);

void BM_ArithmeticLoop10M(benchmark::State& state) { RunProgram(state, "arithmetic"); }
BENCHMARK(BM_ArithmeticLoop10M)->Unit(benchmark::kMillisecond);

void BM_StringAppend1MB(benchmark::State& state) { RunProgram(state, "append"); }
BENCHMARK(BM_StringAppend1MB)->Unit(benchmark::kMillisecond);

void BM_BubbleSort3000(benchmark::State& state) { RunProgram(state, "bubble"); }
BENCHMARK(BM_BubbleSort3000)->Unit(benchmark::kMillisecond);

void BM_ClassMethodCalls1M(benchmark::State& state) { RunProgram(state, "methods"); }
BENCHMARK(BM_ClassMethodCalls1M)->Unit(benchmark::kMillisecond);

void BM_AutomationCalls1M(benchmark::State& state) { RunProgram(state, "calls", false); }
BENCHMARK(BM_AutomationCalls1M)->Unit(benchmark::kMillisecond);

// Not in the goal's mean: global code with InStr, Mid and arrays.
void BM_WordCountGlobal(benchmark::State& state) { RunProgram(state, "wordcount", false); }
BENCHMARK(BM_WordCountGlobal)->Unit(benchmark::kMillisecond);

// The ratios of the whole-process runs, for their own geometric mean.
std::map<std::string, double>& ProcessRatios() {
  static std::map<std::string, double> ratios;
  return ratios;
}

// The program as a whole process, best of five runs each, against python3
// running the same case once in a process of its own.
void RunProcess(benchmark::State& state, const char* name) {
  const std::string script = (std::filesystem::path(__FILE__).parent_path() / "bench_vbscript.py").string();
  double vbs = -1, python = -1;
  for (auto _ : state) {
    vbs = bench::BestProcessMilliseconds({VELMAR_BUILD_DIR "/velmar2", ProgramPath(name).string()}, 5);
    python = bench::BestProcessMilliseconds({bench::PythonProgram(), script, "--once", name}, 5);
  }
  if (vbs < 0 || python < 0) return state.SkipWithError("a run failed");
  state.counters["python_ms"] = python;
  state.counters["vbs_ms"] = vbs;
  state.counters["vbs_over_python"] = vbs / python;
  ProcessRatios()[name] = vbs / python;
}

void BM_Process_Fib27(benchmark::State& state) { RunProcess(state, "fib"); }
BENCHMARK(BM_Process_Fib27)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Process_ArithmeticLoop10M(benchmark::State& state) { RunProcess(state, "arithmetic"); }
BENCHMARK(BM_Process_ArithmeticLoop10M)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Process_StringAppend1MB(benchmark::State& state) { RunProcess(state, "append"); }
BENCHMARK(BM_Process_StringAppend1MB)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Process_BubbleSort3000(benchmark::State& state) { RunProcess(state, "bubble"); }
BENCHMARK(BM_Process_BubbleSort3000)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Process_ClassMethodCalls1M(benchmark::State& state) { RunProcess(state, "methods"); }
BENCHMARK(BM_Process_ClassMethodCalls1M)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Process_WordCountGlobal(benchmark::State& state) { RunProcess(state, "wordcount"); }
BENCHMARK(BM_Process_WordCountGlobal)->Unit(benchmark::kMillisecond)->Iterations(1);

double GeometricMean(const std::map<std::string, double>& ratios) {
  double logSum = 0;
  for (const auto& [name, ratio] : ratios) logSum += std::log(ratio);
  return ratios.empty() ? 0 : std::exp(logSum / static_cast<double>(ratios.size()));
}

// The geometric mean of ratios measured above (below 0.5: more than twice as
// fast as Python).
void ReportMean(benchmark::State& state, const std::map<std::string, double>& ratios) {
  for (auto _ : state) {
  }
  const double mean = GeometricMean(ratios);
  state.counters["programs"] = static_cast<double>(ratios.size());
  state.counters["vbs_over_python"] = mean;
  state.counters["times_faster"] = mean > 0 ? 1 / mean : 0;
}

void BM_ProcessGeometricMean(benchmark::State& state) { ReportMean(state, ProcessRatios()); }
BENCHMARK(BM_ProcessGeometricMean)->Iterations(1);

void BM_GeometricMean(benchmark::State& state) { ReportMean(state, GoalRatios()); }
BENCHMARK(BM_GeometricMean)->Iterations(1);

}  // namespace
