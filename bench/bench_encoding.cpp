// The Encoding object against Python 3 doing the same work, in the same run:
// Base64 and hex of 64 MB against base64/binascii, UrlEncode and HtmlEncode
// of 10 MB of text against urllib.parse.quote and html.escape, and raw
// Deflate/Inflate of 64 MB of text against zlib. Each call goes through
// IDispatch::Invoke as a script's would (arguments read with BytesOf,
// results made into byte arrays and strings). Each reports python_ms, its
// own best time (vbs_ms) and vbs_over_python (below 1: faster than Python).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/safearray.h"
#include "library/encoding/encoding_object.h"
#include "python_baseline.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;
constexpr char16_t kSentence[] = u"The quick <brown> fox & \"jumps\" over the lazy dog; caf\u00e9 au lait, 100% sure. ";

com::Variant Bytes(const std::vector<uint8_t>& bytes) {
  com::Variant v;
  v.vt = com::VT_ARRAY | com::VT_UI1;
  v.parray = com::SafeArrayFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return v;
}

std::vector<uint8_t> Binary() {
  std::vector<uint8_t> bytes(64 * kMB);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

std::u16string Text(size_t size) {
  std::u16string sentence = kSentence, text;
  text.reserve(size + sentence.size());
  while (text.size() < size) text += sentence;
  text.resize(size);
  return text;
}

std::vector<uint8_t> Lines(size_t size) {
  std::string text;
  text.reserve(size + 100);
  char line[128];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(line, sizeof line, "line %d: the quick brown fox jumps over %d lazy dogs\n", i, i * 7 % 1000);
    text += line;
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

com::IDispatch* EncodingObject() {
  static library::Encoding* encoding = new library::Encoding();
  return static_cast<com::IDispatch*>(encoding);
}

com::Variant Invoke(const char16_t* member, const com::Variant& input) {
  com::VARIANT argument = input;  // a shallow copy: the call only reads it
  com::IDispatch* object = EncodingObject();
  com::LPCOLESTR names[] = {member};
  com::DISPID id = 0;
  object->GetIDsOfNames(com::IID_NULL, names, 1, 1033, &id);
  com::DISPPARAMS params{&argument, nullptr, 1, 0};
  com::Variant result;
  if (com::FAILED(object->Invoke(id, com::IID_NULL, 1033, com::DISPATCH_METHOD, &params, result.ptr(), nullptr,
                                 nullptr)))
    result = com::Variant::Error(com::E_FAIL);
  return result;
}

void Run(benchmark::State& state, const char* pythonCase, const char16_t* member, const com::Variant& input) {
  double best = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    com::Variant result = Invoke(member, input);
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (result.vt == com::VT_ERROR) return state.SkipWithError("the member failed");
    if (best == 0 || spent.count() < best) best = spent.count();
  }
  bench::ReportAgainstPython(state, "bench_encoding.py", pythonCase, best);
}

void BM_Base64Encode64MB(benchmark::State& state) { Run(state, "b64enc", u"Base64Encode", Bytes(Binary())); }
void BM_Base64Decode64MB(benchmark::State& state) {
  Run(state, "b64dec", u"Base64Decode", Invoke(u"Base64Encode", Bytes(Binary())));
}
void BM_HexEncode64MB(benchmark::State& state) { Run(state, "hexenc", u"HexEncode", Bytes(Binary())); }
void BM_HexDecode64MB(benchmark::State& state) {
  Run(state, "hexdec", u"HexDecode", Invoke(u"HexEncode", Bytes(Binary())));
}
void BM_UrlEncode10MB(benchmark::State& state) { Run(state, "url", u"UrlEncode", com::Variant::Str(Text(10 * kMB))); }
void BM_HtmlEncode10MB(benchmark::State& state) { Run(state, "html", u"HtmlEncode", com::Variant::Str(Text(10 * kMB))); }
void BM_Deflate64MB(benchmark::State& state) { Run(state, "deflate", u"Deflate", Bytes(Lines(64 * kMB))); }
void BM_Inflate64MB(benchmark::State& state) {
  Run(state, "inflate", u"Inflate", Invoke(u"Deflate", Bytes(Lines(64 * kMB))));
}

BENCHMARK(BM_Base64Encode64MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Base64Decode64MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HexEncode64MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HexDecode64MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UrlEncode10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HtmlEncode10MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Deflate64MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Inflate64MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
