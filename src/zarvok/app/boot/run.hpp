// `run`: the game mode of the executable, from the command line to the exit code.
//
// It opens the session (command line, folders, crash marker, config.ini), boots the game state, builds the
// engine application around it (plugins, resources, the systems of every schedule), runs it until an exit message
// and closes the session. Start-up stages of the game that this build does not have yet are named where they go
// in `run` and skipped; the order of the rest is the game's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/window.hpp"
#include "zarvok/app/host/boot_options.hpp"
#include "zarvok/app/host/pc_profile.hpp"
#include "zarvok/app/host/present_mode.hpp"
#include "zarvok/app/host/settings.hpp"
#include "zarvok/app/native/native.hpp"

namespace zarvok::app {

// Where a scripted run (one given "--frames") puts its window: off every screen.
inline constexpr std::int32_t kTestWindowPosition = -32000;

// The environment the window description reads.
struct WindowEnvironment {
  std::optional<std::string> present;        // ZARVOK_PRESENT
  std::optional<std::string> frame_latency;  // ZARVOK_FRAME_LATENCY
  static WindowEnvironment from_process();
};

// ZARVOK_FRAME_LATENCY: the trimmed text as a decimal number with an optional "+"; nothing for an empty,
// negative, non-numeric or zero value and for one beyond 32 bits.
std::optional<std::uint32_t> parse_frame_latency(std::string_view text);

engine::PresentMode engine_present_mode(PresentMode mode);

// The game window as the window shell is asked for it: title "Zarvok", the requested size in physical pixels at a
// scale factor of 1, the present mode from the vsync setting, the frame latency when set; a scripted run's window
// sits windowed off screen, "--windowed" keeps the window, and otherwise `display_mode_pc` other than 0 asks for
// borderless full screen.
engine::Window game_window(const BootOptions& boot, std::int64_t display_mode_pc, const WindowEnvironment& env);

// Keeps a window whose size was not given inside the primary monitor: the width at most the monitor's, the
// height at most nine tenths of it. A profile without a known monitor size changes nothing.
void fit_window_to_monitor(BootOptions& boot, const std::optional<PcProfile>& profile);

// The frame-rate section of Native from config.ini: `fps_limit_pc` of graphic_setting, 0 for no limit; a missing
// key or a value below 25 gives 240; larger values are capped at 500.
std::uint32_t frame_rate_limit_setting(const IniDocument& config);

// The game mode: `args` are the process arguments after the program path. Called once, on the main thread;
// returns when the application has ended.
std::uint8_t run(std::span<const std::string> args);

}  // namespace zarvok::app
