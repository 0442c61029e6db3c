// Dispatch-table call costs: a property read and a two-argument method,
// by DISPID (what engines do after caching) and by name (GetIDsOfNames + Invoke);
// and the clock's reads against formatting the date on every call.
#include <benchmark/benchmark.h>

#include "com/variant.h"
#include "core/kel_dictionary.h"
#include "core/safe_object.h"
#include "core/time_cache.h"

namespace {

using namespace com;

class Meter : public core::CKelSafeObject {
 public:
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;

 private:
  int32_t Level() const { return level_; }
  int32_t Add(int32_t a, int32_t b) { return a + b; }
  std::string Label(std::string_view prefix, int32_t n) { return std::string(prefix) + std::to_string(n); }
  int32_t level_ = 42;
};

using Rows = core::RowsOf<Meter>;
constexpr core::DispatchRow Meter::kRows[] = {
    Rows::ReadOnly<&Meter::Level>("Level"),
    Rows::Method<&Meter::Add>("Add"),
    Rows::Method<&Meter::Label>("Label"),
};
constexpr core::DispatchTable Meter::kDispatchTable = core::MakeTable(kRows, &core::CKelSafeObject::kDispatchTable);

void InvokeOnce(IDispatch* target, DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result) {
  HRESULT hr = target->Invoke(id, IID_NULL, 1033, flags, params, result, nullptr, nullptr);
  benchmark::DoNotOptimize(hr);
  VariantClear(result);
}

DISPID IdOf(IDispatch* target, const char16_t* name) {
  LPCOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  target->GetIDsOfNames(IID_NULL, names, 1, 1033, &id);
  return id;
}

void BM_PropertyReadByDispid(benchmark::State& state) {
  ComPtr<Meter> meter = ComPtr<Meter>::Attach(new Meter);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) InvokeOnce(meter.get(), 1, DISPATCH_PROPERTYGET, &none, &result);
}
BENCHMARK(BM_PropertyReadByDispid);

void BM_PropertyReadByName(benchmark::State& state) {
  ComPtr<Meter> meter = ComPtr<Meter>::Attach(new Meter);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) InvokeOnce(meter.get(), IdOf(meter.get(), u"level"), DISPATCH_PROPERTYGET, &none, &result);
}
BENCHMARK(BM_PropertyReadByName);

void BM_TwoArgMethodByDispid(benchmark::State& state) {
  ComPtr<Meter> meter = ComPtr<Meter>::Attach(new Meter);
  VARIANT args[2];
  args[0].vt = VT_I4;
  args[0].lVal = 2;
  args[1].vt = VT_I4;
  args[1].lVal = 40;
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) InvokeOnce(meter.get(), 2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result);
}
BENCHMARK(BM_TwoArgMethodByDispid);

void BM_TwoArgMethodByName(benchmark::State& state) {
  ComPtr<Meter> meter = ComPtr<Meter>::Attach(new Meter);
  VARIANT args[2];
  args[0].vt = VT_I4;
  args[0].lVal = 2;
  args[1].vt = VT_I4;
  args[1].lVal = 40;
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state)
    InvokeOnce(meter.get(), IdOf(meter.get(), u"ADD"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result);
}
BENCHMARK(BM_TwoArgMethodByName);

// Arguments that need converting and a string result: the allocating path.
void BM_TwoArgMethodConvertingByDispid(benchmark::State& state) {
  ComPtr<Meter> meter = ComPtr<Meter>::Attach(new Meter);
  Variant args[2] = {Variant::Str(u"7"), Variant::Str(u"item")};  // last-first: n, then prefix
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) InvokeOnce(meter.get(), 3, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result);
}
BENCHMARK(BM_TwoArgMethodConvertingByDispid);

void BM_DictionaryItemReadByName(benchmark::State& state) {
  ComPtr<core::CKelDictionary> dict = ComPtr<core::CKelDictionary>::Attach(new core::CKelDictionary);
  for (int i = 0; i < 100; ++i) dict->StoreByName("key" + std::to_string(i), Variant::I4(i));
  Variant key = Variant::Str(u"KEY57");
  DISPPARAMS params{&key, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) InvokeOnce(dict.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, &params, &result);
}
BENCHMARK(BM_DictionaryItemReadByName);

// The clock: a reader takes a counted reference to the current entry, where
// the plain way formats the date on every call.
void BM_CurrentTimeTwoThreads(benchmark::State& state) {
  core::TimeCache* cache = core::TimeCache::Acquire();
  for (auto _ : state) {
    core::TimeCacheEntryRef now = cache->CurrentTime();
    benchmark::DoNotOptimize(now->httpDate().data());
  }
  cache->Release();
}
BENCHMARK(BM_CurrentTimeTwoThreads)->Threads(2)->UseRealTime();

void BM_FormatDatePerCallTwoThreads(benchmark::State& state) {
  for (auto _ : state) {
    com::FILETIME now;
    com::GetSystemTimeAsFileTime(&now);
    std::string text = core::FormatHttpDate(com::FileTimeToTicks(now));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FormatDatePerCallTwoThreads)->Threads(2)->UseRealTime();

}  // namespace
