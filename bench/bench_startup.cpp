// Whole-process start to exit: an empty script and a packaged hello-world
// application against `python3 -c pass`, measured in the same run. Each iteration starts the
// program, lets it write its greeting to /dev/null and waits for its exit.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "spawn.h"

namespace {

using bench::RunOnce;

// Packs a one-line hello-world application once per process.
const std::string& HelloProgram() {
  static const std::string program = [] {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "velmar-bench-startup";
    std::filesystem::create_directories(folder / "app");
    std::ofstream(folder / "app" / "main.kel") << "Shell.Console.WriteLine \"Hello, world\"\r\n";
    std::string output = (folder / "hello").string();
    std::string pack = VELMAR_BUILD_DIR "/velmar2-pack";
    if (!RunOnce({pack, "--runtime", VELMAR_BUILD_DIR "/velmar2", (folder / "app").string(), "-o", output}))
      return std::string();
    return output;
  }();
  return program;
}

void BM_PackagedHelloWorld(benchmark::State& state) {
  const std::string& program = HelloProgram();
  if (program.empty()) return state.SkipWithError("packing the application failed");
  for (auto _ : state)
    if (!RunOnce({program})) return state.SkipWithError("the application failed");
}
BENCHMARK(BM_PackagedHelloWorld)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// An empty script named on the command line.
const std::string& EmptyScript() {
  static const std::string script = [] {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "velmar-bench-startup";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "empty.kel") << "";
    return (folder / "empty.kel").string();
  }();
  return script;
}

void BM_EmptyScript(benchmark::State& state) {
  for (auto _ : state)
    if (!RunOnce({VELMAR_BUILD_DIR "/velmar2", EmptyScript()})) return state.SkipWithError("the script failed");
}
BENCHMARK(BM_EmptyScript)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PythonPass(benchmark::State& state) {
  for (auto _ : state)
    if (!RunOnce({bench::PythonProgram(), "-c", "pass"})) return state.SkipWithError("python3 -c pass failed");
}
BENCHMARK(BM_PythonPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
