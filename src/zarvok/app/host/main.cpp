#include "zarvok/app/host/main.hpp"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "platform/system_info.hpp"
#include "zarvok/app/host/pc_profile.hpp"

namespace zarvok::app {

bool profiler_switch() { return base::env_switch("ZARVOK_SAMPLE").present; }

std::uint8_t main(std::span<const std::string> args, const StartupHooks& hooks) {
  // Under a file-size limit a write past it must fail with EFBIG, reported like a full disk, instead of the
  // signal ending the game.
  std::signal(SIGXFSZ, SIG_IGN);
  if (hooks.install_crash_report) hooks.install_crash_report();

  // The sampler runs for the whole process run: asked to stop and joined when this function returns. A thread
  // that cannot start is skipped.
  std::jthread sampler;
  const bool profiling = profiler_switch();
  if (profiling && hooks.register_main_with_profiler) {
    const bool first_group = hooks.register_main_with_profiler();
    if (first_group && hooks.sampler_loop) {
      try {
        sampler = base::spawn_worker("zarvok sampler", hooks.sampler_loop);
      } catch (const std::system_error&) {
      }
    }
  }

  if (hooks.update_stage) {
    if (const auto code = hooks.update_stage()) return *code;
  } else if (args.empty()) {
    base::log_line(base::LogLevel::error, "zarvok::app",
                   "zarvok: the updater is not part of this build; start the game with --root <assets> or --pacote "
                   "<dados>, --home <writable folder> and --online <Quandel gateway>");
    return 1;
  }

  const MemoryLog memory_log(hooks.record_kv_event);  // stopped and joined when the run ends

  store_pc_profile(collect_pc_profile());

  // Asked to stop and joined when the spine returns, after `run`.
  std::jthread hitch_watch;
  if (!profiling && !base::env_switch("ZARVOK_NO_HITCH_WATCH").present && hooks.hitch_watch_loop) {
    const long main_id = platform::current_thread_os_id();
    try {
      hitch_watch = base::spawn_worker(
          "hitch watch", [loop = hooks.hitch_watch_loop, main_id](std::stop_token stop) { loop(main_id, stop); });
    } catch (const std::system_error&) {
      // The game runs without the hitch watch.
    }
  }

  return hooks.run ? hooks.run() : std::uint8_t{1};
}

}  // namespace zarvok::app
