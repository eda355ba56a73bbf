// Costs the game thread pays for diagnostics every frame: admitting test-log records (also while the writer is
// stuck on the disk and the queue is full) and the frame meter's stage marks. Each benchmark reports the
// per-call p50, p99 and maximum besides the mean.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/profiler.hpp"
#include "zarvok/app/diag/testlog.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"
#include "zarvok/app/diag/testlog_recorder.hpp"

namespace {

using namespace zarvok::app;
using Clock = std::chrono::steady_clock;

// A writer stuck inside its first write until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool inside = false;
};

class StalledWriter final : public TestLogWriterOps {
 public:
  explicit StalledWriter(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  TestLogResult write(const TestLogMessage&) override {
    std::unique_lock lock(gate_->mutex);
    gate_->inside = true;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [&] { return gate_->open; });
    return {};
  }
  TestLogResult flush() override { return {}; }
  TestLogResult maintain(const std::atomic<bool>&, const std::atomic<bool>&) override { return {}; }
  TestLogResult prune(const std::atomic<bool>&) override { return {}; }

 private:
  std::shared_ptr<Gate> gate_;
};

struct StalledTestLog {
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  TestLogNativeState native;
  StalledTestLog() {
    start_test_log_with(native, LocalStateView{}, std::nullopt, std::make_unique<StalledWriter>(gate), {});
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->inside; });
  }
  ~StalledTestLog() {
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
    }
    gate->changed.notify_all();
    (void)finish_test_log(*native.handle);
  }
};

struct LiveTestLog {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zarvok-diag-bench-" + std::to_string(::getpid()));
  TestLogNativeState native;
  bool finished = false;
  LiveTestLog() { start_test_log(native, LocalStateView{}, std::nullopt, folder); }
  ~LiveTestLog() {
    if (!finished) (void)finish_test_log(*native.handle);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Finishes the log and counts the written lines that hold `text`.
  std::size_t finish_and_count(std::string_view text) {
    finished = true;
    (void)finish_test_log(*native.handle);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".jsonl") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }
};

// Times every call; `gap` spaces the calls out (untimed) so a live writer sees a game-like rate.
template <class Fn>
void timed_calls(benchmark::State& state, Fn&& fn, std::chrono::nanoseconds gap = {}) {
  std::vector<std::int64_t> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = Clock::now();
    fn();
    const auto end = Clock::now();
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    if (samples.size() < samples.capacity()) samples.push_back(spent);
    while (gap.count() > 0 && Clock::now() - end < gap) {
    }
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ns"] = static_cast<double>(samples[samples.size() / 2]);
  state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
  state.counters["max_ns"] = static_cast<double>(samples.back());
}

void BM_record_kv_event_writer_stalled(benchmark::State& state) {
  StalledTestLog log;
  timed_calls(state, [] { record_kv_event("memory", "rss 812 MB, commit 1204 MB, gpu 2210 MB"); });
}
BENCHMARK(BM_record_kv_event_writer_stalled);

// A live writer on a real folder, at 20,000 records a second. "lost" counts the records that did not reach the
// file (the writer must keep up without being woken for every line).
void BM_record_kv_event_writer_live(benchmark::State& state) {
  LiveTestLog log;
  timed_calls(
      state, [] { record_kv_event("memory", "rss 812 MB, commit 1204 MB, gpu 2210 MB"); },
      std::chrono::microseconds(50));
  const std::size_t written = log.finish_and_count(R"("k":"memory")");
  state.counters["lost"] = static_cast<double>(state.iterations()) - static_cast<double>(written);
}
BENCHMARK(BM_record_kv_event_writer_live);

// The recorder as call_server and the dispatcher use it: a handful of names, their arguments formatted only for
// the two lines per name and second that are written.
void BM_call_recorder_writer_stalled(benchmark::State& state) {
  StalledTestLog log;
  TestLogCallHook hook(*log.native.handle);
  static constexpr const char* kNames[] = {"s_move",     "s_fire",      "s_pick_item",     "s_use_item",
                                           "c_sync_pos", "c_hp_change", "s_relation_chat", "c_bag_update"};
  std::size_t i = 0;
  timed_calls(state, [&] {
    const char* name = kNames[i++ % 8];
    hook.record_request(name, [] { return std::string("[1042,'rifle',vector(1.5, 2.0, -3.25),True,]"); });
  });
}
BENCHMARK(BM_call_recorder_writer_stalled);

void BM_slow_call_timer(benchmark::State& state) {
  StalledTestLog log;
  timed_calls(state, [&] { SlowCallTimer timer("c_sync_pos", *log.native.handle); });
}
BENCHMARK(BM_slow_call_timer);

void BM_stage_mark(benchmark::State& state) {
  zarvok::engine::frame_profiler_force_for_tests(static_cast<int>(state.range(0)));
  timed_calls(state, [] { zarvok::engine::profile_mark("j:logica"); });
  zarvok::engine::frame_profiler_force_for_tests(-1);
}
BENCHMARK(BM_stage_mark)->Arg(0)->Arg(1)->ArgName("meter_on");

}  // namespace

BENCHMARK_MAIN();
