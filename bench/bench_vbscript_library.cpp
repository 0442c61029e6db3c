// The VBScript function library against Python 3 doing the same work:
// Replace, Split and Join over a 1 MB string, InStr in a loop, FormatNumber
// a million times and a global RegExp Execute over 1 MB. Each benchmark runs
// the VBScript statement in a prepared engine and reports, beside its own
// time, Python's best time for the same work (python_ms, measured by
// bench_vbscript_library.py in this run), the best VBScript time (vbs_ms)
// and their ratio (vbs_over_python: below 1 means VBScript is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "engines/engine_factory.h"
#include "engines/vbscript/vbscript_engine.h"
#include "python_baseline.h"

namespace {

class Site final : public engines::ScriptSite {
 public:
  com::HRESULT GetItemInfo(std::u16string_view, com::ComPtr<com::IUnknown>*) override { return com::E_FAIL; }
  void OnScriptError(const engines::ScriptErrorInfo&) override { failed = true; }
  bool failed = false;
};

// The 1 MB text both sides work on: "word0 x, word1 x, ..." .
constexpr char16_t kSetup[] =
    u"Dim s, a, re, r, n, i, p, t, parts()\n"
    u"ReDim parts(150000) : n = 0 : i = 0\n"
    u"Do While n < 1048576\n"
    u" parts(i) = \"word\" & i & \" x, \" : n = n + Len(parts(i)) : i = i + 1\n"
    u"Loop\n"
    u"ReDim Preserve parts(i - 1)\n"
    u"s = Join(parts, \"\")\n"
    u"a = Split(s, \" \")\n"
    u"t = \"the quick brown fox jumps over the lazy dog; the quick brown fox jumps over the lazy dog; needle\"\n"
    u"Set re = CreateObject(\"VBScript.RegExp\") : re.Pattern = \"word(\\d+)\" : re.Global = True\n";

void RunStatement(benchmark::State& state, const char* pythonCase, const char16_t* statement) {
  vbs::RegisterVbscriptEngine();
  Site site;
  std::unique_ptr<engines::ScriptEngine> engine;
  engines::CreateEngine(u"VBScript", &engine);
  engine->InitNew();
  engine->SetScriptSite(&site);
  engine->SetScriptState(engines::ScriptState::Started);
  engine->ParseScriptText(kSetup, engines::kTextIsPersistent, nullptr);
  // Best of the iterations, as Python's side takes the best of its runs: on
  // a shared machine the minimum is the figure least disturbed by others.
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    engine->ParseScriptText(statement, 0, nullptr);
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (best == 0 || spent.count() < best) best = spent.count();
  }
  engine->Close();
  if (site.failed) {
    state.SkipWithError("script failed");
    return;
  }
  bench::ReportAgainstPython(state, "bench_vbscript_library.py", pythonCase, best);
}

void BM_Replace1MB(benchmark::State& state) { RunStatement(state, "replace", u"r = Replace(s, \"x\", \"yy\")"); }
BENCHMARK(BM_Replace1MB)->Unit(benchmark::kMillisecond);

void BM_Split1MB(benchmark::State& state) { RunStatement(state, "split", u"r = Split(s, \" \")"); }
BENCHMARK(BM_Split1MB)->Unit(benchmark::kMillisecond);

void BM_Join1MB(benchmark::State& state) { RunStatement(state, "join", u"r = Join(a, \" \")"); }
BENCHMARK(BM_Join1MB)->Unit(benchmark::kMillisecond);

// What passing the 1 MB array to a builtin costs by itself (Join's baseline):
// a variable reaches a builtin as a view of its value, not a copy.
void BM_UBoundOfSplitArray(benchmark::State& state) { RunStatement(state, "len", u"n = UBound(a)"); }
BENCHMARK(BM_UBoundOfSplitArray)->Unit(benchmark::kMillisecond);

void BM_InStrLoop1M(benchmark::State& state) {
  RunStatement(state, "instr", u"For i = 1 To 1000000 : p = InStr(t, \"needle\") : Next");
}
BENCHMARK(BM_InStrLoop1M)->Unit(benchmark::kMillisecond);

void BM_FormatNumber1M(benchmark::State& state) {
  RunStatement(state, "formatnumber", u"For i = 1 To 1000000 : r = FormatNumber(i * 1.5, 2) : Next");
}
BENCHMARK(BM_FormatNumber1M)->Unit(benchmark::kMillisecond);

void BM_RegExpExecute1MB(benchmark::State& state) {
  RunStatement(state, "regexp", u"Set r = re.Execute(s) : n = r.Count");
}
BENCHMARK(BM_RegExpExecute1MB)->Unit(benchmark::kMillisecond);

}  // namespace
