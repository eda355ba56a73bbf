// The frame meter: tiny stage-mark systems between the engine's steps, booking each stage's duration into the
// frame profiler's step table, and the booking of the render hand-off's wait and extraction times.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/render_placeholders.hpp"

namespace zarvok::app {

// A system that touches no data and only marks `label` (a static text) on the frame profiler.
engine::SystemConfigs stage_mark(const char* label);

// Registers the meter's marks in First, PostUpdate and Last and, when the app has a render world, in its render
// and render-graph schedules; also `record_render_waits` in Last. Call after the engine's default plugins.
void add_frame_meter(engine::App& app);

// Books the render hand-off counters taken since the last call: "x:espera render" (the main world's wait) and
// "x:extracao" (the extraction), each only when it grew.
void record_render_waits();

// ---- metrics ----

// Every 30th run: the scene counts as profiler values ("entidades", "malhas visiveis", "com ossos", "imagens",
// "sombra").
void count_scene_objects(engine::World& world, engine::Local<std::uint32_t> runs);
// Every run (render world): "fase opaca lotes", "fase mascara lotes", "fase transp itens".
void count_phase_batches(engine::World& render_world);

struct GpuPassEntry {
  std::string name;
  double ms = 0;
  double fragments = 0;
};
// The process-wide pass list, replaced as a whole by collect_gpu_passes and read by format_gpu_passes.
struct GpuPassList {
  std::mutex mutex;
  std::vector<GpuPassEntry> entries;
};
GpuPassList& gpu_pass_list();

// Every 30th run with a diagnostics store: rebuilds the process-wide pass list, slowest first.
void collect_gpu_passes(engine::OptRes<engine::DiagnosticsStore> store, engine::Local<std::uint32_t> runs);
// The pass list as "opaco 1.3 (3.0x)  transp 0.4" (at most `max_count` entries).
std::string format_gpu_passes(std::size_t max_count = 16, double reference_pixels = 921600.0);
// Replaces the process-wide pass list (what collect_gpu_passes does under the list's lock).
void set_gpu_pass_list(std::vector<GpuPassEntry> entries);
// Every run: prints "Zarvok GPU ms (passe, fragmentos/pixel) quadro {run}: {passes}" every `n` runs (n ≥ 31) or
// every 30 runs.
engine::SystemConfigs print_gpu_passes_system(std::uint32_t n);
std::string gpu_passes_line(std::uint32_t run);
// (pass name, mean milliseconds) of every "…/elapsed_gpu" diagnostic with a measurement.
std::vector<std::pair<std::string, double>> gpu_time_entries(const engine::DiagnosticsStore& store);
// "gpu times (ms a frame): total {:.2}: name mean, …", slowest first.
std::string gpu_times_line(const engine::DiagnosticsStore& store);
// At most every 10 seconds: prints gpu_times_line.
void print_gpu_times(engine::OptRes<engine::DiagnosticsStore> store,
                     engine::Local<std::optional<std::chrono::steady_clock::time_point>> last_print);

// Enables the GPU diagnostics facility once and adds collect_gpu_passes then the printer to Last.
void add_gpu_pass_report(engine::App& app, std::uint32_t n);
// ZARVOK_GPU_PASSES: an optional "+" then decimal digits, at most 4294967295.
std::optional<std::uint32_t> parse_gpu_passes_switch(std::string_view text);
// Reads ZARVOK_GPU_PASSES and ZARVOK_GPU_TIMES and adds the reports they ask for.
void add_gpu_reports_from_env(engine::App& app);

// "{n} quadros ({rate:.1} por segundo), media …" for frame times in milliseconds over `seconds`.
std::string summarize_frame_times(std::vector<float> frame_ms, double seconds);

}  // namespace zarvok::app
