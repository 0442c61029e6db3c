// Script components as scripts use them, each a whole run of the built
// program with the time of the same program doing no calls taken off:
//  - a member call through the component face against a call of the same
//    function on a VBScript class instance (goal: at most 1.5 times);
//  - LoadObject of a pooled component (taken from the thread's pool) against
//    a fresh load of the same file;
//  - a call from the script's thread to a component made for the main
//    thread against Python's two-thread round trip through queue.Queue
//    (goal: not slower);
//  - 100,000 trivial jobs through a job server's Add and the worker
//    component's OnAccept against Python's ThreadPoolExecutor (goal: not slower).
// Counters: ms per run for each side and their ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "python_baseline.h"
#include "spawn.h"

namespace {

constexpr int kRuns = 5;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string path = std::filesystem::temp_directory_path() / "velmar-bench-component";
    std::filesystem::create_directories(path);
    auto write = [&](const char* name, const char* text) { std::ofstream(path + "/" + name) << text; };
    write("adder.wsc", R"(<component>
<public><method name="Add"><parameter name="a"/><parameter name="b"/></method></public>
<script language="VBScript"><![CDATA[
Function Add(a, b) : Add = a + b : End Function
]]></script>
</component>
)");
    write("pooled.wsc", R"(<component>
<?component pool="true"?>
<public><method name="Add"><parameter name="a"/><parameter name="b"/></method></public>
<script language="VBScript"><![CDATA[
Function Add(a, b) : Add = a + b : End Function
]]></script>
</component>
)");
    write("empty.kel", "Set c = Velmar.LoadObject(\"adder.wsc\")\r\nSet m = Velmar.LoadObject(\"adder.wsc\", True)\r\n");
    write("class.kel", R"(Class Adder
  Function Add(a, b) : Add = a + b : End Function
End Class
Set c = New Adder
For i = 1 To 200000 : x = c.Add(i, 1) : Next
)");
    write("face.kel", R"(Set c = Velmar.LoadObject("adder.wsc")
For i = 1 To 200000 : x = c.Add(i, 1) : Next
)");
    write("pooled.kel", "For i = 1 To 2000 : Set c = Velmar.LoadObject(\"pooled.wsc\") : Next\r\n");
    write("fresh.kel", "For i = 1 To 2000 : Set c = Velmar.LoadObject(\"adder.wsc\") : Next\r\n");
    write("job.wsc", R"(<component>
<public><method name="OnAccept"/></public>
<script language="VBScript"><![CDATA[
Function OnAccept(job, contents) : OnAccept = 1 : End Function
]]></script>
</component>
)");
    write("jobs.kel", R"(Set s = CreateObject("Velmar.JobServer")
s.Create "job.wsc"
For i = 1 To 100000 : s.Add i : Next
s.Close
)");
    write("nojobs.kel", R"(Set s = CreateObject("Velmar.JobServer")
s.Create "job.wsc"
s.Close
)");
    write("main.kel", R"(Set m = Velmar.LoadObject("adder.wsc", True)
For i = 1 To 20000 : x = m.Add(i, 1) : Next
)");
    return path;
  }();
  return folder;
}

double RunMs(const char* script) {
  return bench::BestProcessMilliseconds({VELMAR_BUILD_DIR "/velmar2", Folder() + "/" + script}, kRuns);
}

void Compare(benchmark::State& state, const char* ours, const char* theirs, const char* label) {
  double base = 0, mine = 0, other = 0;
  for (auto _ : state) {
    base = RunMs("empty.kel");
    mine = RunMs(ours) - base;
    other = RunMs(theirs) - base;
  }
  if (base < 0) return state.SkipWithError("velmar2 failed");
  state.counters[std::string(label) + "_ms"] = mine;
  state.counters["other_ms"] = other;
  state.counters["ratio"] = other > 0 ? mine / other : 0;
}

void BM_FaceCallAgainstClassCall(benchmark::State& state) { Compare(state, "face.kel", "class.kel", "face"); }
BENCHMARK(BM_FaceCallAgainstClassCall)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PooledLoadAgainstFreshLoad(benchmark::State& state) { Compare(state, "pooled.kel", "fresh.kel", "pooled"); }
BENCHMARK(BM_PooledLoadAgainstFreshLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MainThreadCallAgainstPythonQueue(benchmark::State& state) {
  double base = 0, mine = 0;
  for (auto _ : state) {
    base = RunMs("empty.kel");
    mine = RunMs("main.kel") - base;
  }
  if (base < 0) return state.SkipWithError("velmar2 failed");
  bench::ReportAgainstPython(state, "bench_component.py", "roundtrip", mine);
}
BENCHMARK(BM_MainThreadCallAgainstPythonQueue)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100,000 trivial jobs through Add and OnAccept against Python's
// ThreadPoolExecutor running as many trivial tasks.
void BM_JobsAgainstThreadPoolExecutor(benchmark::State& state) {
  double base = 0, mine = 0;
  for (auto _ : state) {
    base = RunMs("nojobs.kel");
    mine = RunMs("jobs.kel") - base;
  }
  if (base < 0) return state.SkipWithError("velmar2 failed");
  bench::ReportAgainstPython(state, "bench_component.py", "executor", mine);
}
BENCHMARK(BM_JobsAgainstThreadPoolExecutor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
