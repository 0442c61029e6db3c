// The stream objects against Python 3 doing the same work, in the same run:
// ReadLine over a 100 MB file of 1 M lines (against `for line in f`), and
// a spill stream with a 1 MB threshold written and read back in 64 KiB
// pieces, 64 MB in all (against tempfile.SpooledTemporaryFile). Members are
// called through IDispatch::Invoke, as a script engine calls them. Each
// reports python_ms, its own best time (velmar_ms) and velmar_over_python
// (below 1: faster than Python). The data is made at run time in a
// temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/class_registry.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "library/library_classes.h"
#include "python_baseline.h"

namespace {

constexpr int kLines = 1000000;
constexpr size_t kPiece = 65536;
constexpr size_t kTotal = 64u << 20;

// The 100 MB file of 1 M lines, made once per process.
const std::string& LinesFile() {
  static std::string path = [] {
    char pattern[] = "/tmp/velmar-bench-streams-XXXXXX";
    std::string folder = ::mkdtemp(pattern);
    std::string file = folder + "/lines.txt";
    std::ofstream out(file, std::ios::binary);
    std::string line(99, 'a');
    for (int i = 0; i < kLines; ++i) {
      std::string number = std::to_string(i);
      line.replace(0, number.size(), number);
      out << line << '\n';
    }
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(LinesFile()).parent_path()); });
    return file;
  }();
  return path;
}

com::ComPtr<com::IDispatch> Create(std::u16string_view progId) {
  library::RegisterLibraryClasses();
  com::ComPtr<com::IDispatch> object;
  com::CreateObjectByName(progId, com::IID_IDispatch, object.outVoid());
  return object;
}

com::DISPID IdOf(com::IDispatch* object, const char16_t* name) {
  com::LPCOLESTR names[] = {name};
  com::DISPID id = 0;
  object->GetIDsOfNames(com::IID_NULL, names, 1, 1033, &id);
  return id;
}

com::HRESULT Invoke(com::IDispatch* object, com::DISPID id, uint16_t flags, std::vector<com::VARIANT> args,
                    com::Variant* result) {
  com::DISPID put = com::DISPID_PROPERTYPUT;
  com::DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
  if (flags & com::DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, com::IID_NULL, 1033, flags, &params, result ? result->ptr() : nullptr, nullptr, nullptr);
}

constexpr uint16_t kMethod = com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET;

void Report(benchmark::State& state, const char* pythonCase, double bestMs) {
  const double python = bench::PythonMilliseconds("bench_streams.py", pythonCase);
  state.counters["python_ms"] = python;
  state.counters["velmar_ms"] = bestMs;
  state.counters["velmar_over_python"] = python > 0 ? bestMs / python : 0;
}

double Since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_ReadLineOneMillionLines(benchmark::State& state) {
  ::setenv("VELMAR_BENCH_LINES", LinesFile().c_str(), 1);
  com::ComPtr<com::IDispatch> file = Create(u"Velmar.File");
  com::DISPID open = IdOf(file.get(), u"Open"), readLine = IdOf(file.get(), u"ReadLine");
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    com::Variant path = com::Variant::Utf8(LinesFile());
    Invoke(file.get(), open, kMethod, {path}, nullptr);
    int lines = 0;
    for (;;) {
      com::Variant line;
      if (com::FAILED(Invoke(file.get(), readLine, kMethod, {}, &line))) break;
      ++lines;
    }
    double spent = Since(started);
    if (lines != kLines) return state.SkipWithError("wrong line count");
    if (best == 0 || spent < best) best = spent;
  }
  Report(state, "readline", best);
}
BENCHMARK(BM_ReadLineOneMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpillStream64MB(benchmark::State& state) {
  com::ComPtr<com::IDispatch> stream = Create(u"Velmar.Stream");
  com::DISPID open = IdOf(stream.get(), u"Open"), write = IdOf(stream.get(), u"Write"),
              read = IdOf(stream.get(), u"Read"), position = IdOf(stream.get(), u"Position");
  com::Variant piece;
  piece.vt = com::VT_ARRAY | com::VT_UI1;
  std::vector<uint8_t> bytes(kPiece);
  for (size_t i = 0; i < kPiece; ++i) bytes[i] = static_cast<uint8_t>(i);
  piece.parray = com::SafeArrayFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    Invoke(stream.get(), open, kMethod, {com::Variant::I4(1 << 20)}, nullptr);
    for (size_t done = 0; done < kTotal; done += kPiece) Invoke(stream.get(), write, kMethod, {piece}, nullptr);
    Invoke(stream.get(), position, com::DISPATCH_PROPERTYPUT, {com::Variant::R8(0)}, nullptr);
    size_t total = 0;
    for (;;) {
      com::Variant got;
      if (com::FAILED(Invoke(stream.get(), read, kMethod, {com::Variant::I4(kPiece)}, &got))) break;
      total += got.parray->rgsabound[0].cElements;
    }
    double spent = Since(started);
    if (total != kTotal) return state.SkipWithError("wrong byte count");
    if (best == 0 || spent < best) best = spent;
  }
  Report(state, "spill", best);
}
BENCHMARK(BM_SpillStream64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
