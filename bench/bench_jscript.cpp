// JScript engine figures: the per-request cost of an engine with its global
// and a small page-like script, member traffic through the automation
// bridge, and plain CPU-bound script.
#include <atomic>
#include <string>

#include <benchmark/benchmark.h>

#include "com/bstr.h"
#include "com/variant_convert.h"
#include "engines/jscript/jscript_engine.h"

namespace {

// A Response-like object: Write(text) and Name / Add(a, b).
class BenchObject final : public com::IDispatch {
 public:
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override {
    if (riid == com::IID_IUnknown || riid == com::IID_IDispatch) {
      *object = static_cast<com::IDispatch*>(this);
      AddRef();
      return com::S_OK;
    }
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override { return --refs_; }  // lives on the stack of the benchmark
  com::HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, com::LPCOLESTR* names, uint32_t, com::LCID, com::DISPID* ids) override {
    std::u16string_view name(names[0]);
    ids[0] = name == u"Write" ? 1 : name == u"Name" ? 2 : name == u"Add" ? 3 : com::DISPID_UNKNOWN;
    return ids[0] == com::DISPID_UNKNOWN ? com::DISP_E_UNKNOWNNAME : com::S_OK;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS* p, com::VARIANT* result,
                      com::EXCEPINFO*, uint32_t*) override {
    if (result) com::VariantInit(result);
    switch (id) {
      case 1: written += p->cArgs; return com::S_OK;
      case 2:
        result->vt = com::VT_BSTR;
        result->bstrVal = com::SysAllocString(std::u16string_view(u"bench"));
        return com::S_OK;
      case 3: {
        double a = 0, b = 0;
        com::VariantToDouble(p->rgvarg[1], &a);
        com::VariantToDouble(p->rgvarg[0], &b);
        result->vt = com::VT_R8;
        result->dblVal = a + b;
        return com::S_OK;
      }
      default: return com::DISP_E_MEMBERNOTFOUND;
    }
  }
  uint64_t written = 0;

 private:
  std::atomic<com::ULONG> refs_{1};
};

class BenchSite final : public engines::ScriptSite {
 public:
  explicit BenchSite(BenchObject* object) : object_(object) {}
  com::HRESULT GetItemInfo(std::u16string_view, com::ComPtr<com::IUnknown>* item) override {
    *item = com::ComPtr<com::IUnknown>(object_);
    return com::S_OK;
  }
  void OnScriptError(const engines::ScriptErrorInfo&) override { ++errors; }
  int errors = 0;

 private:
  BenchObject* object_;
};

void RunOnce(std::u16string_view code, BenchObject* object, benchmark::State& state) {
  BenchSite site(object);
  auto engine = jscript::NewJScriptEngine();
  engine->InitNew();
  engine->SetScriptSite(&site);
  engine->AddNamedItem(u"Response", engines::kItemIsVisible);
  engine->ParseScriptText(code, engines::kTextIsPersistent, nullptr);
  engine->SetScriptState(engines::ScriptState::Started);
  engine->Close();
  if (site.errors) state.SkipWithError("script failed");
}

constexpr std::u16string_view kPage =
    u"var title = 'Orders';\n"
    u"var rows = [{id: 1, name: 'pen'}, {id: 2, name: 'ink'}, {id: 3, name: 'pad'}];\n"
    u"Response.Write('<html><head><title>' + title + '</title></head><body>');\n"
    u"Response.Write('<h1>' + title.toUpperCase() + '</h1><table>');\n"
    u"for (var i = 0; i < rows.length; i++) {\n"
    u"  var r = rows[i];\n"
    u"  Response.Write('<tr><td>' + r.id + '</td><td>' + r.name + '</td></tr>');\n"
    u"}\n"
    u"Response.Write('</table><p>' + new Date(2024, 0, 1).getFullYear() + '</p>');\n"
    u"Response.Write('</body></html>');\n";

void BM_EngineAndPage(benchmark::State& state) {
  BenchObject object;
  for (auto _ : state) RunOnce(kPage, &object, state);
}
BENCHMARK(BM_EngineAndPage)->Unit(benchmark::kMicrosecond);

void BM_EngineOnly(benchmark::State& state) {
  BenchObject object;
  for (auto _ : state) RunOnce(u"", &object, state);
}
BENCHMARK(BM_EngineOnly)->Unit(benchmark::kMicrosecond);

void BM_BridgeMemberTraffic(benchmark::State& state) {
  // Each iteration: one property read and one method call on the object.
  BenchObject object;
  std::u16string code = u"var n = 0; for (var i = 0; i < " + std::u16string(u"1000000") +
                        u"; i++) { if (Response.Name.length) n = Response.Add(n, 1); }";
  for (auto _ : state) RunOnce(code, &object, state);
  state.SetItemsProcessed(state.iterations() * 2000000);
}
BENCHMARK(BM_BridgeMemberTraffic)->Unit(benchmark::kMillisecond)->Iterations(2);

struct CpuProgram {
  const char* name;
  std::u16string_view code;
};

constexpr CpuProgram kPrograms[] = {
    {"fibonacci", u"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } var r = fib(25);"},
    {"string_building", u"var s = ''; for (var i = 0; i < 100000; i++) s += String.fromCharCode(65 + i % 26); "
                        u"if (s.length != 100000) throw 1;"},
    {"sieve", u"var n = 200000, p = []; for (var i = 0; i <= n; i++) p[i] = true; var c = 0;"
              u"for (var i = 2; i <= n; i++) if (p[i]) { c++; for (var j = i * 2; j <= n; j += i) p[j] = false; }"},
    {"sort_and_dictionary", u"var a = [], d = {}; for (var i = 0; i < 50000; i++) { var k = 'k' + (i * 7919 % 50000);"
                            u" a.push(k); d[k] = i; } a.sort(); var t = 0; for (var i = 0; i < a.length; i++) t += d[a[i]];"},
};

void BM_CpuProgram(benchmark::State& state) {
  const CpuProgram& program = kPrograms[state.range(0)];
  state.SetLabel(program.name);
  BenchObject object;
  for (auto _ : state) RunOnce(program.code, &object, state);
}
BENCHMARK(BM_CpuProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Regular-expression heavy work over about 1 MB of text. The same programs
// run under Node in bench_jscript_regex_node.js (keep the two in step); the
// figures there are the comparison for these.
#define VELMAR_REGEX_TEXT                                                                      \
  u"var parts = []; for (var i = 0; i < 100000; i++) parts.push('item' + (i % 997) + ' x' + i % 13);" \
  u" var s = parts.join(' ');"

constexpr CpuProgram kRegexPrograms[] = {
    {"exec_loop", VELMAR_REGEX_TEXT u" var re = /item(\\d+) x(\\d+)/g, m, n = 0;"
                  u" while ((m = re.exec(s)) != null) n += m[1].length; if (n < 100000) throw 1;"},
    {"split", VELMAR_REGEX_TEXT u" var words = s.split(/\\s+/); if (words.length != 200000) throw 1;"},
    {"replace_callback", VELMAR_REGEX_TEXT u" var r = s.replace(/x(\\d+)/g, function (all, d) { return d + d; });"
                         u" if (r.length <= s.length) throw 1;"},
};

void BM_RegexProgram(benchmark::State& state) {
  const CpuProgram& program = kRegexPrograms[state.range(0)];
  state.SetLabel(program.name);
  BenchObject object;
  for (auto _ : state) RunOnce(program.code, &object, state);
}
BENCHMARK(BM_RegexProgram)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
