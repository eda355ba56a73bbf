// The script-compatible dictionary against std::unordered_map: insertion, lookup and removal of 64-bit ids and
// text keys at 8, 1,000 and 65,536 entries. The goal is lookups within 1.5x of the standard map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "zarvok/app/values/py_dict.hpp"

namespace {

using zarvok::app::PyDict;
using zarvok::app::PyTextKey;
using zarvok::app::PyU64Key;

std::vector<std::uint64_t> u64_keys(std::size_t n) {
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> keys(n);
  for (auto& k : keys) k = rng();  // entity guids: spread over the whole range
  return keys;
}

std::vector<std::string> text_keys(std::size_t n) {
  std::vector<std::string> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = "field_name_" + std::to_string(i * 2654435761u % 1000003);
  return keys;
}

template <class Keys>
auto keys_for(std::size_t n) {
  if constexpr (std::is_same_v<Keys, std::uint64_t>) {
    return u64_keys(n);
  } else {
    return text_keys(n);
  }
}

template <class K>
using KindOf = std::conditional_t<std::is_same_v<K, std::uint64_t>, PyU64Key, PyTextKey>;

template <class K>
void BM_PyDictInsert(benchmark::State& state) {
  const auto keys = keys_for<K>(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PyDict<KindOf<K>, std::uint64_t> d;
    for (const auto& k : keys) d.insert(k, 1);
    benchmark::DoNotOptimize(d.len());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <class K>
void BM_StdMapInsert(benchmark::State& state) {
  const auto keys = keys_for<K>(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<K, std::uint64_t> d;
    for (const auto& k : keys) d.emplace(k, 1);
    benchmark::DoNotOptimize(d.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <class K>
void BM_PyDictLookup(benchmark::State& state) {
  const auto keys = keys_for<K>(static_cast<std::size_t>(state.range(0)));
  PyDict<KindOf<K>, std::uint64_t> d;
  for (const auto& k : keys) d.insert(k, 1);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& k : keys) sum += *d.get(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <class K>
void BM_StdMapLookup(benchmark::State& state) {
  const auto keys = keys_for<K>(static_cast<std::size_t>(state.range(0)));
  std::unordered_map<K, std::uint64_t> d;
  for (const auto& k : keys) d.emplace(k, 1);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& k : keys) sum += d.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <class K>
void BM_PyDictRemove(benchmark::State& state) {
  const auto keys = keys_for<K>(static_cast<std::size_t>(state.range(0)));
  PyDict<KindOf<K>, std::uint64_t> full;
  for (const auto& k : keys) full.insert(k, 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto d = full;
    state.ResumeTiming();
    for (const auto& k : keys) d.remove(k);
    benchmark::DoNotOptimize(d.len());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <class K>
void BM_StdMapRemove(benchmark::State& state) {
  const auto keys = keys_for<K>(static_cast<std::size_t>(state.range(0)));
  std::unordered_map<K, std::uint64_t> full;
  for (const auto& k : keys) full.emplace(k, 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto d = full;
    state.ResumeTiming();
    for (const auto& k : keys) d.erase(k);
    benchmark::DoNotOptimize(d.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

#define VALUES_BENCH(fn)                                                \
  BENCHMARK_TEMPLATE(fn, std::uint64_t)->Arg(8)->Arg(1000)->Arg(65536); \
  BENCHMARK_TEMPLATE(fn, std::string)->Arg(8)->Arg(1000)->Arg(65536)

VALUES_BENCH(BM_PyDictInsert);
VALUES_BENCH(BM_StdMapInsert);
VALUES_BENCH(BM_PyDictLookup);
VALUES_BENCH(BM_StdMapLookup);
VALUES_BENCH(BM_PyDictRemove);
VALUES_BENCH(BM_StdMapRemove);

}  // namespace

BENCHMARK_MAIN();
