// Python 3's time for the same work, measured in the same run, and the
// counters that put a benchmark's best time beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace bench {

// The best time in milliseconds that `script` (beside this file) prints for
// case `name`, run once per case and process; -1 when Python fails.
inline double PythonMilliseconds(const char* script, const char* name) {
  static std::map<std::string, double> cache;
  const std::string key = std::string(script) + ' ' + name;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / script;
  std::string command = "python3 '" + path.string() + "' " + name;
  double ms = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
    pclose(pipe);
  }
  return cache[key] = ms;
}

// python_ms, vbs_ms and vbs_over_python (below 1: VBScript is faster).
inline void ReportAgainstPython(benchmark::State& state, const char* script, const char* name, double bestMs) {
  const double python = PythonMilliseconds(script, name);
  state.counters["python_ms"] = python;
  state.counters["vbs_ms"] = bestMs;
  state.counters["vbs_over_python"] = python > 0 ? bestMs / python : 0;
}

}  // namespace bench
