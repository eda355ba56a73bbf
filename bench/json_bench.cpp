// Reading a generated ~1 MB document with our Json reader against RapidJSON's own DOM parse of the same
// bytes. Our reader pays for what the DOM does not do: number texts kept as strings, UTF-8 validation,
// repeated keys found and replaced, members in std::vector/std::string (one heap block per container and per
// long string, each freed on its own, where the DOM carves 16-byte values out of a pool). RapidJSON's reader
// alone (its SAX parse with the flags json_parse falls back to for documents its own quick reader gives up
// on, building nothing) is shown for scale. The ratios, from the medians when there are repetitions, are
// printed at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "base/json.hpp"

namespace {

using zarvok::base::json_parse;
using zarvok::base::JsonReadOptions;

// A data table much like the game's: an object of rows keyed by id, each row an object of numbers,
// strings (some with escapes and non-ASCII text) and small arrays.
std::string make_document(std::size_t target_bytes) {
  std::mt19937_64 rng(42);
  const char* words[] = {"rifle",           "shotgun",     "rocket",
                         "Gr\\u00fcn",      "caf\xC3\xA9", "\xE6\x88\xA6\xE8\xBB\x8A",
                         "line\\nbreak",    "quote\\\"d",  "plain text with spaces",
                         "\xF0\x9F\x94\xA5"};
  std::string out = "{\"rows\":{";
  for (std::size_t row = 0; out.size() < target_bytes; ++row) {
    if (row) out += ',';
    out += fmt::format("\"row_{}\":{{\"id\":{},\"damage\":{:.3f},\"range\":{},\"name\":\"{}\",\"tags\":[", row, row,
                       static_cast<double>(rng() % 100000) / 7.0, rng() % 5000, words[rng() % 10]);
    for (int t = 0, n = static_cast<int>(rng() % 4); t < n; ++t) {
      if (t) out += ',';
      out += fmt::format("\"{}\"", words[rng() % 10]);
    }
    out += fmt::format("],\"enabled\":{},\"weight\":{}e-3,\"parent\":null}}", (rng() & 1) ? "true" : "false",
                       rng() % 1000000);
  }
  out += "}}";
  return out;
}

const std::string& document() {
  static const std::string doc = make_document(1 << 20);
  return doc;
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto value = json_parse(doc);
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonParseRefuseDuplicates(benchmark::State& state) {
  const std::string& doc = document();
  const JsonReadOptions options{.refuse_duplicate_keys = true};
  for (auto _ : state) {
    auto value = json_parse(doc, options);
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParseRefuseDuplicates)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDom(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError("RapidJSON refused the document");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond);

// Builds nothing: what is left is the reader's own work.
struct Discard : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Discard> {};

void BM_RapidJsonSaxOnly(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    rapidjson::MemoryStream stream(doc.data(), doc.size());  // bounds-checked, as json_parse reads
    Discard handler;
    rapidjson::Reader reader;
    const auto result =
        reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(stream, handler);
    if (result.IsError()) state.SkipWithError("RapidJSON refused the document");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonSaxOnly)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median of them (the only time reported when only aggregates are).
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && !medians_.contains(run.run_name.str()))
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(run.run_name.str());
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio() const {
    const auto theirs = times_.find("BM_RapidJsonDom");
    if (theirs == times_.end() || theirs->second <= 0) return;
    if (const auto ours = times_.find("BM_JsonParse"); ours != times_.end())
      std::printf("document %zu bytes; json_parse / RapidJSON DOM time ratio: %.2f\n", document().size(),
                  ours->second / theirs->second);
    if (const auto reader = times_.find("BM_RapidJsonSaxOnly"); reader != times_.end())
      std::printf("RapidJSON SAX reader alone (building nothing) / RapidJSON DOM time ratio: %.2f\n",
                  reader->second / theirs->second);
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process between iterations, as in a game that has been running a while, so
  // no benchmark pays page faults for memory that the one before it handed back to the system: otherwise a
  // result depends on which benchmark ran before it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
