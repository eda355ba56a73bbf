// config.ini reading and editing at growing sizes, up to the 4 MiB limit: both must stay linear in the text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "zarvok/app/host/preferences_file.hpp"
#include "zarvok/app/host/settings.hpp"

namespace {

using zarvok::app::PreferenceEdit;

// A configuration of about `bytes` bytes: sections of keys with comments and a few continuation lines.
std::string config_text(std::size_t bytes) {
  std::string text = "; generated settings\r\n";
  for (int section = 0; text.size() < bytes; ++section) {
    text += fmt::format("[section_{}]\r\n# keys of section {}\r\n", section, section);
    for (int key = 0; key < 40 && text.size() < bytes; ++key) {
      text += fmt::format("key_{} = value {} ; note\r\n", key, section * 40 + key);
      if (key % 10 == 0) text += "  continued line\r\n";
    }
    text += "\r\n";
  }
  text.resize(std::min(text.size(), zarvok::app::kPreferencesSizeLimit - 4096));
  text.resize(text.rfind('\n') + 1);
  return text;
}

void BM_IniParse(benchmark::State& state) {
  const std::string text = config_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = zarvok::app::ini_parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IniParse)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_MergeSixteenEdits(benchmark::State& state) {
  const std::string text = config_text(static_cast<std::size_t>(state.range(0)));
  std::vector<PreferenceEdit> edits;
  for (int i = 0; i < 16; ++i) {
    // Edits spread over the file: existing keys, new keys, removals and a new section.
    switch (i % 4) {
      case 0:
        edits.push_back(PreferenceEdit::set(fmt::format("section_{}", i * 7), "key_3", "changed"));
        break;
      case 1:
        edits.push_back(PreferenceEdit::set(fmt::format("section_{}", i * 5), "new_key", "1"));
        break;
      case 2:
        edits.push_back(PreferenceEdit::remove_key(fmt::format("section_{}", i), "key_10"));
        break;
      default:
        edits.push_back(PreferenceEdit::set(fmt::format("added_{}", i), "k", "v"));
        break;
    }
  }
  for (auto _ : state) {
    auto merged = zarvok::app::merge_preferences(text, edits);
    if (!merged) state.SkipWithError(merged.error().text().c_str());
    benchmark::DoNotOptimize(merged);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MergeSixteenEdits)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
