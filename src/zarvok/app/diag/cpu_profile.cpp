#include "zarvok/app/diag/cpu_profile.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>

#include "base/strings.hpp"
#include "base/sync.hpp"
#include "engine/profiler.hpp"

namespace zarvok::app {

namespace {

std::array<std::atomic<bool>, kCpuProfileSwitchNames.size()> g_switches{};

base::Guarded<std::optional<CpuProfileCycle>>& cycle_slot() {
  static base::Guarded<std::optional<CpuProfileCycle>> slot;
  return slot;
}

std::atomic<ProfileSummarySource> g_summary_source{nullptr};

std::optional<ProfileSummary> take_summary(std::uint32_t frames) {
  if (!engine::frame_profiler_on()) return std::nullopt;
  ProfileSummarySource source = g_summary_source.load(std::memory_order_acquire);
  return source != nullptr ? source(frames) : profile_summary(frames);
}

}  // namespace

std::atomic<bool>* cpu_profile_switch(std::string_view name) {
  for (std::size_t i = 0; i < kCpuProfileSwitchNames.size(); ++i) {
    if (kCpuProfileSwitchNames[i] == name) return &g_switches[i];
  }
  return nullptr;
}

void apply_cpu_profile_row(CpuProfileCycle& cycle, std::size_t row) {
  for (const auto& [flag, value] : cycle.base_values) flag->store(value, std::memory_order_relaxed);
  std::string_view rest = cycle.rows.at(row);
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view setting = rest.substr(0, plus);
    if (const std::size_t equals = setting.find('='); equals != std::string_view::npos) {
      if (std::atomic<bool>* flag = cpu_profile_switch(base::trim_ascii(setting.substr(0, equals)))) {
        flag->store(base::trim_ascii(setting.substr(equals + 1)) != "0", std::memory_order_relaxed);
      }
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
}

void start_cpu_profile_at(std::vector<std::string> rows, std::chrono::steady_clock::time_point now) {
  if (rows.empty()) return;
  CpuProfileCycle cycle;
  cycle.rows = std::move(rows);
  for (auto& flag : g_switches) cycle.base_values.emplace_back(&flag, flag.load(std::memory_order_relaxed));
  cycle.row_start = now;
  apply_cpu_profile_row(cycle, 0);
  *cycle_slot().lock() = std::move(cycle);
}

void start_cpu_profile(std::vector<std::string> rows) {
  start_cpu_profile_at(std::move(rows), std::chrono::steady_clock::now());
}

void cpu_profile_frame_at(float frame_ms, float main_ms, std::chrono::steady_clock::time_point now) {
  auto slot = cycle_slot().lock();
  if (!*slot) return;
  CpuProfileCycle& cycle = **slot;
  const double t = std::chrono::duration<double>(now - cycle.row_start).count();

  if (cycle.measuring) {
    cycle.frame_times.push_back(frame_ms);
    cycle.main_times.push_back(main_ms);
    if (t < 20.0) return;
    const std::size_t n = cycle.frame_times.size();
    std::vector<float> sorted = cycle.frame_times;
    std::sort(sorted.begin(), sorted.end());
    const float mean = std::accumulate(sorted.begin(), sorted.end(), 0.0f) / static_cast<float>(n);
    const float median = sorted[n / 2];
    const float p99 = sorted[n * 99 / 100];
    const float main_mean = std::accumulate(cycle.main_times.begin(), cycle.main_times.end(), 0.0f) /
                            static_cast<float>(std::max<std::size_t>(cycle.main_times.size(), 1));
    std::string text =
        fmt::format("cpu ciclo {}: quadro {:.2f} ms (p50 {:.2f}, p99 {:.2f}), main {:.2f} ms, {} quadros",
                    cycle.rows[cycle.current_row], mean, median, p99, main_mean, n);
    if (auto summary = take_summary(static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)))) {
      const std::size_t shown = std::min<std::size_t>(summary->steps.size(), 40);
      for (std::size_t i = 0; i < shown; ++i) {
        const auto& step = summary->steps[i];
        text += fmt::format("\n  {:7.3f} {} ({:.1f}x)", step.ms_per_frame, step.name, step.calls_per_frame);
      }
      std::string counters;
      for (const auto& [name, value] : summary->counters) {
        if (!counters.empty()) counters += ", ";
        counters += fmt::format("{} {}", name, value);
      }
      text += "\n  contagens: " + counters;
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);

    cycle.current_row = (cycle.current_row + 1) % cycle.rows.size();
    apply_cpu_profile_row(cycle, cycle.current_row);
    cycle.row_start = now;
    cycle.measuring = false;
    cycle.frame_times.clear();
    cycle.main_times.clear();
  } else if (t >= 5.0) {
    cycle.measuring = true;
    (void)take_summary(1);  // clears the profiler's totals so the summary covers the measured window only
  }
}

void cpu_profile_frame(float frame_ms, float main_ms) {
  cpu_profile_frame_at(frame_ms, main_ms, std::chrono::steady_clock::now());
}

ProfileSummary profile_summary(std::uint32_t frames) {
  const float divisor = static_cast<float>(std::max<std::uint32_t>(frames, 1));
  ProfileSummary summary;
  for (const auto& step : engine::profile_steps()) {
    if (step.total_ns == 0) continue;
    summary.steps.push_back(ProfileSummary::Step{step.label, static_cast<float>(step.total_ns) / 1e6f / divisor,
                                                 static_cast<float>(step.calls) / divisor});
  }
  // Largest first; equal times keep the table's first-use order.
  std::vector<std::size_t> order(summary.steps.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const float ta = summary.steps[a].ms_per_frame;
    const float tb = summary.steps[b].ms_per_frame;
    return ta != tb ? ta > tb : a < b;
  });
  std::vector<ProfileSummary::Step> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(summary.steps[i]));
  summary.steps = std::move(sorted);
  summary.counters = engine::profile_values();
  engine::profile_reset();
  return summary;
}

void set_profile_summary_source(ProfileSummarySource source) {
  g_summary_source.store(source, std::memory_order_release);
}

}  // namespace zarvok::app
