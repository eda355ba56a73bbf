// The start-up spine of the process: crash report, sampling profiler, updater hand-off, the watchdog threads, the
// PC profile, then the game's `run`, whose exit code becomes the process's.
//
// Stages that live in other parts of the game come in as hooks; an empty hook is a stage this build does not have,
// and the spine goes on without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "zarvok/app/host/memory_log.hpp"

namespace zarvok::app {

struct StartupHooks {
  // The top-level crash report; installed before anything else runs.
  std::function<void()> install_crash_report;
  // Registers the calling thread with the sampling profiler as "main"; true when no thread group was
  // registered before, so the sampler thread should start.
  std::function<bool()> register_main_with_profiler;
  // Body of "zarvok sampler"; returns once its stop token asks it to (when `main` ends).
  std::function<void(std::stop_token)> sampler_loop;
  // The updater stage: the exit code when it claims the run. Without it, a run with arguments is the game's and a
  // run without any is refused (the updater is not in this build).
  std::function<std::optional<std::uint8_t>()> update_stage;
  // Body of "hitch watch", given the main thread's kernel id; returns once its stop token asks it to (after `run`).
  std::function<void(long main_thread_id, std::stop_token stop)> hitch_watch_loop;
  // Key/value diagnostics for the test log.
  KvEventSink record_kv_event;
  // The game: builds and runs the application, returns its exit code.
  std::function<std::uint8_t()> run;
};

// The process entry's work. `args` are the arguments after the program path. The file-size limit signal is ignored
// from the start (writes past the limit fail with EFBIG).
std::uint8_t main(std::span<const std::string> args, const StartupHooks& hooks);

// ZARVOK_SAMPLE is present (the empty value included); read once.
bool profiler_switch();

}  // namespace zarvok::app
