// First use of a language table as large as the biggest shipped ones (about 13,200 entries, 1.7 MB inflated):
// inflate, parse and index. It happens on the game thread when a text is first shown in a new language, so
// it must stay well inside one 16 ms frame. Also the build of the template list over two such tables.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "zarvok/app/values/translation_tables.hpp"
#include "zarvok/app/values/ui_language.hpp"

namespace {

using zarvok::app::TranslationTable;

// A document of `entries` source texts (CJK, some with placeholders) to Portuguese-like texts.
std::string synthetic_document(std::size_t entries, std::size_t target_bytes) {
  std::mt19937 rng(11);
  const char32_t first = 0x4E00;
  std::string json = "{";
  const std::size_t per_entry = target_bytes / entries;
  for (std::size_t i = 0; i < entries; ++i) {
    std::string key;
    const std::size_t chars = 4 + rng() % 12;
    for (std::size_t c = 0; c < chars; ++c) {
      const char32_t ch = first + rng() % 20000;
      key.push_back(static_cast<char>(0xE0 | (ch >> 12)));
      key.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
    key += std::to_string(i);
    if (i % 25 == 0) key += "%d";
    std::string value = "Texto traduzido n\u00famero " + std::to_string(i);
    if (i % 25 == 0) value += " %d";
    while (key.size() + value.size() + 8 < per_entry) value += " palavra";
    if (i != 0) json += ",";
    json += "\"" + key + "\":\"" + value + "\"";
  }
  json += "}";
  return json;
}

std::vector<std::byte> deflate(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::vector<std::byte> out(size);
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  out.resize(size);
  return out;
}

void BM_TranslationTableFirstUse(benchmark::State& state) {
  const std::string json = synthetic_document(13200, 1'760'000);
  const std::vector<std::byte> compressed = deflate(json);
  for (auto _ : state) {
    auto table = zarvok::app::load_translation_table(compressed);
    if (!table) state.SkipWithError("the table did not load");
    benchmark::DoNotOptimize(table->size());
  }
  state.counters["inflated_bytes"] = static_cast<double>(json.size());
  state.counters["compressed_bytes"] = static_cast<double>(compressed.size());
}
BENCHMARK(BM_TranslationTableFirstUse)->Unit(benchmark::kMillisecond);

void BM_TemplateListBuild(benchmark::State& state) {
  auto pt = zarvok::app::translation_table_from_json(synthetic_document(13200, 1'760'000));
  TranslationTable reverse;
  pt->for_each([&](std::string_view k, std::string_view v) { reverse.insert(v, k); });
  for (auto _ : state) {
    auto list = zarvok::app::build_template_list(reverse, *pt);
    benchmark::DoNotOptimize(list.sorted.size());
  }
}
BENCHMARK(BM_TemplateListBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
