// The System object against Python 3 doing the same work, in the same run:
// Velmar("k") written and read from VBScript against a dict, Lock/Unlock of
// one name (one thread, then two) against threading.Lock, and a Config read
// of one key from a 200-key file against configparser's read and get. Each
// reports python_ms, its own best time (vbs_ms) and vbs_over_python (below
// 1: faster than Python).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kel_system.h"
#include "engines/engine_factory.h"
#include "engines/vbscript/vbscript_engine.h"
#include "python_baseline.h"

namespace {

constexpr int kLoops = 200000;

core::CKelSystem& System() {
  static core::CKelSystem* system = [] {
    auto* made = new core::CKelSystem(core::SystemPaths{"/tmp/velmar-bench/main.kel", "/tmp/velmar-bench/"});
    return made;
  }();
  return *system;
}

class Site final : public engines::ScriptSite {
 public:
  com::HRESULT GetItemInfo(std::u16string_view name, com::ComPtr<com::IUnknown>* item) override {
    if (name != u"Velmar") return com::E_FAIL;
    *item = com::ComPtr<com::IUnknown>(static_cast<com::IDispatch*>(&System()));
    return com::S_OK;
  }
  void OnScriptError(const engines::ScriptErrorInfo&) override { failed = true; }
  bool failed = false;
};

// Runs code once in a fresh engine on the calling thread; its time in ms,
// or -1 when the script failed.
double RunScript(const char16_t* code) {
  Site site;
  std::unique_ptr<engines::ScriptEngine> engine;
  engines::CreateEngine(u"VBScript", &engine);
  engine->InitNew();
  engine->SetScriptSite(&site);
  engine->AddNamedItem(u"Velmar", engines::kItemIsVisible);
  engine->SetScriptState(engines::ScriptState::Started);
  auto started = std::chrono::steady_clock::now();
  engine->ParseScriptText(code, 0, nullptr);
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
  engine->Close();
  return site.failed ? -1 : spent.count();
}

void RunAgainstPython(benchmark::State& state, const char* pythonCase, const char16_t* code, int threads) {
  vbs::RegisterVbscriptEngine();
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> others;
    bool failed = false;
    for (int t = 1; t < threads; ++t) others.emplace_back([&] { failed |= RunScript(code) < 0; });
    failed |= RunScript(code) < 0;
    for (std::thread& t : others) t.join();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (failed) return state.SkipWithError("script failed");
    if (best == 0 || spent.count() < best) best = spent.count();
  }
  bench::ReportAgainstPython(state, "bench_system.py", pythonCase, best);
}

void BM_VelmarItemWriteRead(benchmark::State& state) {
  RunAgainstPython(state, "dict", u"For i = 1 To 200000 : Velmar(\"k\") = i : x = Velmar(\"k\") : Next", 1);
}
BENCHMARK(BM_VelmarItemWriteRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LockUnlockOneThread(benchmark::State& state) {
  RunAgainstPython(state, "lock", u"For i = 1 To 200000 : Velmar.Lock \"a\" : Velmar.Unlock \"a\" : Next", 1);
}
BENCHMARK(BM_LockUnlockOneThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LockUnlockTwoThreads(benchmark::State& state) {
  RunAgainstPython(state, "lock2", u"For i = 1 To 200000 : Velmar.Lock \"a\" : Velmar.Unlock \"a\" : Next", 2);
}
BENCHMARK(BM_LockUnlockTwoThreads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The member itself, without an engine: what the lock costs a caller.
void BM_LockUnlockDirect(benchmark::State& state) {
  com::Variant name = com::Variant::Str(u"a");
  for (auto _ : state) {
    System().Lock(name);
    System().Unlock(name);
  }
}
BENCHMARK(BM_LockUnlockDirect);

// Velmar("k") = i and x = Velmar("k") as the engine calls them, without the
// engine: what the System object itself costs.
void BM_VelmarItemDirect(benchmark::State& state) {
  com::IDispatch* velmar = &System();
  com::Variant key = com::Variant::Str(u"k");
  int32_t i = 0;
  for (auto _ : state) {
    com::Variant put[2] = {com::Variant::I4(++i), key};
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS putParams{put, &named, 2, 1};
    velmar->Invoke(com::DISPID_VALUE, com::IID_NULL, 0, com::DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr);
    com::DISPPARAMS getParams{&key, nullptr, 1, 0};
    com::Variant x;
    velmar->Invoke(com::DISPID_VALUE, com::IID_NULL, 0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &getParams,
                   x.out(), nullptr, nullptr);
    benchmark::DoNotOptimize(x.lVal);
  }
}
BENCHMARK(BM_VelmarItemDirect);

std::string ConfigFile() {
  std::filesystem::create_directories("/tmp/velmar-bench");
  std::string path = "/tmp/velmar-bench/app.ini";
  std::ofstream out(path);
  for (int s = 0; s < 10; ++s) {
    out << "[section" << s << "]\n";
    for (int k = 0; k < 20; ++k) out << "key" << k << "=value " << s << " " << k << "\n";
  }
  return path;
}

void BM_ConfigReadOneKey(benchmark::State& state) {
  System().PutConfigFile(ConfigFile());
  com::Variant section = com::Variant::Str(u"section9"), key = com::Variant::Str(u"key19");
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    com::Variant value = System().GetConfig(section, key);
    benchmark::DoNotOptimize(value);
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (best == 0 || spent.count() < best) best = spent.count();
  }
  bench::ReportAgainstPython(state, "bench_system.py", "config", best);
}
BENCHMARK(BM_ConfigReadOneKey)->Unit(benchmark::kMicrosecond);

}  // namespace
