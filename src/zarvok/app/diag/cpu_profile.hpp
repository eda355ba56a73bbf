// The CPU profile cycle: compares combinations of internal switches on the machine at hand. Each row of the
// cycle is applied, the game settles for 5 s, every frame of the next 15 s is measured, and one line with the
// frame-time mean, median and 99th percentile and the main-thread time is printed; then the next row.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvok::app {

// The twelve process-wide switches, in order; their owners read them, the cycle only sets them.
inline constexpr std::array<std::string_view, 12> kCpuProfileSwitchNames = {
    "modelos_parados",  "poses_no_fio", "poses_pool",         "serial_tf",        "poses_lidas",    "cpu_lenta",
    "interface_parada", "brilho_corte", "construcoes_parado", "efeitos_pai_mapa", "terreno_parado", "lod_juntar"};

// The switch with that name (compared exactly), or nullptr.
std::atomic<bool>* cpu_profile_switch(std::string_view name);

struct CpuProfileCycle {
  std::vector<std::string> rows;  // at least one
  std::size_t current_row = 0;
  std::vector<std::pair<std::atomic<bool>*, bool>> base_values;  // the switches when the cycle started
  std::chrono::steady_clock::time_point row_start;
  bool measuring = false;
  std::vector<float> frame_times;
  std::vector<float> main_times;
};

// Starts (or restarts) the process's cycle with its rows and applies the first one. Empty rows do nothing.
void start_cpu_profile(std::vector<std::string> rows);
void start_cpu_profile_at(std::vector<std::string> rows, std::chrono::steady_clock::time_point now);

// Puts every switch back to its base value, then applies the row's "name=value" settings joined by "+" from
// left to right ("0" turns a switch off, any other value on; unknown names and settings without "=" are
// ignored).
void apply_cpu_profile_row(CpuProfileCycle& cycle, std::size_t row);

// Once per frame, with the frame's duration and the main thread's busy time. Does nothing without a cycle.
void cpu_profile_frame(float frame_ms, float main_ms);
void cpu_profile_frame_at(float frame_ms, float main_ms, std::chrono::steady_clock::time_point now);

// The frame profiler's summary over a number of frames, which also clears its totals.
struct ProfileSummary {
  struct Step {
    std::string name;
    float ms_per_frame = 0;
    float calls_per_frame = 0;
  };
  std::vector<Step> steps;  // largest first
  std::vector<std::pair<std::string, std::uint64_t>> counters;
};
// The frame profiler's own summary: every step with a non-zero total, in milliseconds and calls per frame,
// largest first, and the named values; the profiler's totals start again from zero.
ProfileSummary profile_summary(std::uint32_t frames);

using ProfileSummarySource = ProfileSummary (*)(std::uint32_t frames);
// Replaces the summary the cycle takes (nullptr: profile_summary). Tests use it.
void set_profile_summary_source(ProfileSummarySource source);

}  // namespace zarvok::app
