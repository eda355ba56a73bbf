#include "zarvok/app/boot/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "engine/app.hpp"
#include "engine/input_feed.hpp"
#include "engine/profiler.hpp"
#include "engine/render_placeholders.hpp"
#include "engine/time.hpp"
#include "zarvok/app/boot/camera_fixture.hpp"
#include "zarvok/app/boot/cpu_start.hpp"
#include "zarvok/app/diag/medidor.hpp"
#include "zarvok/app/diag/testlog.hpp"
#include "zarvok/app/host/app_exit.hpp"
#include "zarvok/app/host/effect_level.hpp"
#include "zarvok/app/host/frame_rate.hpp"
#include "zarvok/app/host/game_start.hpp"
#include "zarvok/app/host/native_display.hpp"
#include "zarvok/app/native/look_warp.hpp"

namespace zarvok::app {

namespace {

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// A scripted run ends after its frame budget with exit code 0. The state capture, which ends such runs on its
// capture frame once its pictures and document are written, takes this place in the chain before the limiter
// when it joins the game.
void end_scripted_run(engine::Res<BootOptions> boot, engine::Local<std::uint32_t> frames_run,
                      engine::MessageWriter<engine::AppExit> exit) {
  if (!boot->frames) return;
  if (*frames_run < std::numeric_limits<std::uint32_t>::max()) ++*frames_run;
  if (*frames_run == *boot->frames) exit.write(engine::AppExit{kExitOk});
}

}  // namespace

WindowEnvironment WindowEnvironment::from_process() {
  return {base::env_text("ZARVOK_PRESENT"), base::env_text("ZARVOK_FRAME_LATENCY")};
}

std::optional<std::uint32_t> parse_frame_latency(std::string_view text) {
  text = base::trim_ascii(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto value = base::parse_uint<std::uint32_t>(text);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

engine::PresentMode engine_present_mode(PresentMode mode) {
  switch (mode) {
    case PresentMode::AutoVsync:
      return engine::PresentMode::auto_vsync;
    case PresentMode::AutoNoVsync:
      return engine::PresentMode::auto_no_vsync;
    case PresentMode::Fifo:
    case PresentMode::FifoRelaxed:
      return engine::PresentMode::fifo;
    case PresentMode::Immediate:
      return engine::PresentMode::immediate;
    case PresentMode::Mailbox:
      return engine::PresentMode::mailbox;
  }
  return engine::PresentMode::fifo;
}

engine::Window game_window(const BootOptions& boot, std::int64_t display_mode_pc, const WindowEnvironment& env) {
  engine::Window window;
  window.title = "Zarvok";
  window.resolution.physical_width = boot.window_width;
  window.resolution.physical_height = boot.window_height;
  window.resolution.scale_factor_override = 1.0f;
  window.present_mode = engine_present_mode(present_mode_setting(boot.vsync, as_view(env.present)));
  if (env.frame_latency) {
    if (const auto latency = parse_frame_latency(*env.frame_latency)) window.desired_maximum_frame_latency = *latency;
  }
  const bool scripted = boot.frames.has_value();
  if (scripted) window.position = engine::WindowPosition::at(kTestWindowPosition, kTestWindowPosition);
  window.mode = scripted || boot.windowed || display_mode_pc == 0 ? engine::WindowMode::windowed
                                                                  : engine::WindowMode::borderless_fullscreen;
  return window;
}

void fit_window_to_monitor(BootOptions& boot, const std::optional<PcProfile>& profile) {
  if (boot.size_given || !profile || profile->current_mode_known == 0) return;
  if (profile->current_width == 0 || profile->current_height == 0) return;
  boot.window_width = std::min(boot.window_width, profile->current_width);
  const auto nine_tenths = static_cast<std::uint32_t>(std::uint64_t{profile->current_height} * 9 / 10);
  boot.window_height = std::min(boot.window_height, nine_tenths);
}

std::uint32_t frame_rate_limit_setting(const IniDocument& config) {
  const auto value = ini_get_int(config, "graphic_setting", "fps_limit_pc");
  if (value && *value == 0) return 0;
  if (!value || *value < 25) return 240;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(*value, 500));
}

std::uint8_t run(std::span<const std::string> args) {
  // Command line, folders, the previous session's marker, this session's "aberta", config.ini (a default one on
  // a new installation) and the light mode. Not in this build: the lookup of the install folder when the game
  // is started without arguments, the build number, the upload of the previous session's log and automatic PC
  // configuration.
  // Ctrl-C, the end of the desktop session and `kill` close the game as its window's close button does, from the
  // first frame on; the session's marker is written after this.
  install_stop_signal_handlers();
  auto session = begin_game_session(args);
  if (!session) {
    base::log_line(base::LogLevel::error, "zarvok::app", fmt::format("zarvok: {}", session.error()));
    return kExitFailure;
  }
  BootOptions& boot = session->options;
  fit_window_to_monitor(boot, pc_profile());

  // Native. Its full boot (asset file system, network runtime, remembered login, login screen, audio) is not in
  // this build: the record starts from its defaults, with the player's frame-rate limit from config.ini, and the
  // test log that the boot starts.
  auto native = std::make_unique<Native>();
  native->frame_rate.limit = frame_rate_limit_setting(session->config);
  TestLogNativeState test_log;
  start_test_log(test_log, LocalStateView{}, std::nullopt, session->user_folder);

  // Processor measurement and the CPU switches of config.ini.
  apply_cpu_start(session->config, engine::frame_profiler_on());
  load_camera_test_from_env();

  // The application: window, render world, clock.
  engine::App game;
  const bool scripted = boot.frames.has_value();
  game.insert_resource(engine::TimeUpdateStrategy{.fixed_step = scripted && !boot.real_time});
  game.add_plugins(engine::minimal_plugins());
  const std::int64_t display_mode_pc = ini_get_int(session->config, "graphic_setting", "display_mode_pc").value_or(0);
  engine::WindowPluginOptions window_options;
  window_options.primary_window = game_window(boot, display_mode_pc, WindowEnvironment::from_process());
  game.add_plugin(std::make_unique<engine::WindowPlugin>(std::move(window_options)));
  game.add_plugin(std::make_unique<engine::RenderPlugin>());

  // Frame meter and GPU reports.
  if (engine::frame_profiler_on() || base::env_switch("ZARVOK_FX_TIMES").present) add_frame_meter(game);
  add_gpu_reports_from_env(game);

  // Resources the frame and the systems read.
  game.insert_resource(boot);
  game.insert_resource(LightMode{light_mode_at_start(session->config)});
  game.insert_non_send(NativeSlot{std::move(native)});
  game.init_resource<InputQueue>();
  game.init_resource<LookWarp>();

  // The window display host keeps the player's window where it was left; scripted runs place their window
  // themselves.
  if (!scripted) {
    add_display_host(game,
                     initial_display(boot, session->config, display_mode_pc, session->user_folder / "config.ini"));
  }

  // Every frame: the marks and input steps before the frame, then at the end of the frame the scripted-run end,
  // the frame-rate limiter and the exit watch. Still to join as their features arrive: `frame` at the end of the
  // Update chain, with `native_before_frame` and `native_after_frame` around it; the error watch and the state
  // capture (in place of the scripted-run end) before the limiter in Last, with the frame statistics and the
  // VRAM report; `frame_outside_step` in First; `camera_setup` at start-up; `pre_visibility_step` in PostUpdate;
  // and the render world's timing steps.
  game.add_systems(
      engine::Update,
      engine::chain(stage_mark("u:pre first+preupdate"),
                    engine::system("window_input_system", engine::window_input_system), stage_mark("u:pre entrada"),
                    engine::system("update_look_warp", update_look_warp), stage_mark("u:pre look_warp")));
  game.add_systems(engine::PreUpdate,
                   engine::system("close_on_stop_signal", close_on_stop_signal).after(engine::WindowEventSystems));
  game.add_systems(engine::Last, engine::chain(engine::system("end_scripted_run", end_scripted_run),
                                               engine::system("limit_frame_rate", limit_frame_rate)));
  game.add_systems(engine::Last, engine::system("watch_app_exit", watch_app_exit_system)
                                     .after(std::string("limit_frame_rate"))
                                     .after(engine::WindowCloseSystems));

  // The plugins finish before the executors are chosen, so the schedules they add are switched too.
  game.finish_plugins();
  if (engine::SubApp* render = game.sub_app(engine::kRenderApp)) {
    (void)apply_render_executor_switches(render->world, read_render_executor_switches(session->config));
  }
  use_single_threaded_schedules(game.world());
  if (engine::SubApp* render = game.sub_app(engine::kRenderApp)) use_single_threaded_schedules(render->world);

  const std::uint8_t code = game.run();

  if (test_log.handle) (void)finish_test_log(*test_log.handle);
  return end_game_session(*session, code);
}

}  // namespace zarvok::app
