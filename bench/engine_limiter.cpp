// The frame-rate limiter's release jitter in real time: frames of 2 ms work paced at 60 and 144 frames per
// second; each release is compared with its deadline. Reported in microseconds (mean, p99, max late).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "zarvok/app/host/frame_rate.hpp"

namespace {

using namespace zarvok::app;

void limiter_jitter(benchmark::State& state) {
  const auto limit = static_cast<std::uint32_t>(state.range(0));
  const int frames = static_cast<int>(limit);  // one second of frames per iteration
  std::vector<double> late_us;
  for (auto _ : state) {
    FrameDeadline deadline;
    const LimiterClock& clock = system_limiter_clock();
    for (int i = 0; i < frames; ++i) {
      auto due = deadline.at;
      pace_frame(deadline, limit, clock);
      auto released = std::chrono::steady_clock::now();
      if (due) late_us.push_back(std::chrono::duration<double, std::micro>(released - *due).count());
      // The frame's own work: 2 ms of spinning.
      auto until = released + std::chrono::milliseconds(2);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  }
  std::sort(late_us.begin(), late_us.end());
  double sum = 0;
  for (double v : late_us) sum += v;
  state.counters["late_mean_us"] = late_us.empty() ? 0 : sum / static_cast<double>(late_us.size());
  state.counters["late_p99_us"] = late_us.empty() ? 0 : late_us[late_us.size() * 99 / 100];
  state.counters["late_max_us"] = late_us.empty() ? 0 : late_us.back();
}

}  // namespace

BENCHMARK(limiter_jitter)->ArgName("fps")->Arg(60)->Arg(144)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
