#include "zarvok/app/boot/run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zarvok::app {
namespace {

TEST(FrameLatency, ReadsOnlyPositive32BitDecimals) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> latency;
  };
  const std::vector<Case> cases = {
      {"2", 2},
      {" 3\t", 3},
      {"+1", 1},
      {"4294967295", 4294967295u},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-1", std::nullopt},
      {"4294967296", std::nullopt},
      {"2x", std::nullopt},
      {"x", std::nullopt},
      {"++2", std::nullopt},
      {"+", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_frame_latency(c.text), c.latency) << "'" << c.text << "'";
}

TEST(GameWindow, DescribesThePlayersWindow) {
  BootOptions boot;
  boot.window_width = 1600;
  boot.window_height = 900;
  boot.vsync = 1;
  const engine::Window window = game_window(boot, 0, WindowEnvironment{});
  EXPECT_EQ(window.title, "Zarvok");
  EXPECT_EQ(window.resolution.physical_width, 1600u);
  EXPECT_EQ(window.resolution.physical_height, 900u);
  EXPECT_EQ(window.resolution.scale_factor_override, 1.0f);
  EXPECT_EQ(window.present_mode, engine::PresentMode::auto_vsync);
  EXPECT_EQ(window.desired_maximum_frame_latency, 0u);
  EXPECT_EQ(window.position.kind, engine::WindowPosition::Kind::automatic);
  EXPECT_EQ(window.mode, engine::WindowMode::windowed);
}

TEST(GameWindow, ModeAndPlacementFollowTheRunKind) {
  struct Case {
    const char* name;
    bool scripted, windowed;
    std::int64_t display_mode_pc;
    engine::WindowMode mode;
    bool off_screen;
  };
  const std::vector<Case> cases = {
      {"player, windowed setting", false, false, 0, engine::WindowMode::windowed, false},
      {"player, full-screen setting", false, false, 1, engine::WindowMode::borderless_fullscreen, false},
      {"player, other full-screen value", false, false, 2, engine::WindowMode::borderless_fullscreen, false},
      {"--windowed beats the setting", false, true, 1, engine::WindowMode::windowed, false},
      {"scripted run beats the setting", true, false, 1, engine::WindowMode::windowed, true},
  };
  for (const auto& c : cases) {
    BootOptions boot;
    if (c.scripted) boot.frames = 30;
    boot.windowed = c.windowed;
    const engine::Window window = game_window(boot, c.display_mode_pc, WindowEnvironment{});
    EXPECT_EQ(window.mode, c.mode) << c.name;
    if (c.off_screen) {
      EXPECT_EQ(window.position, engine::WindowPosition::at(-32000, -32000)) << c.name;
    } else {
      EXPECT_EQ(window.position.kind, engine::WindowPosition::Kind::automatic) << c.name;
    }
  }
}

TEST(GameWindow, PresentModeAndLatencyComeFromSettingsAndEnvironment) {
  struct Case {
    std::uint8_t vsync;
    std::optional<std::string> present, latency;
    engine::PresentMode mode;
    std::uint32_t frame_latency;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, std::nullopt, engine::PresentMode::mailbox, 0},
      {2, std::nullopt, "3", engine::PresentMode::auto_no_vsync, 3},
      {1, "immediate", "0", engine::PresentMode::immediate, 0},
      {1, "fifo", "-2", engine::PresentMode::fifo, 0},
      {2, "vsync", " +2 ", engine::PresentMode::auto_no_vsync, 2},
  };
  for (const auto& c : cases) {
    BootOptions boot;
    boot.vsync = c.vsync;
    const engine::Window window = game_window(boot, 0, WindowEnvironment{c.present, c.latency});
    EXPECT_EQ(window.present_mode, c.mode) << c.present.value_or("-");
    EXPECT_EQ(window.desired_maximum_frame_latency, c.frame_latency) << c.latency.value_or("-");
  }
}

TEST(FitWindowToMonitor, CutsAnUngivenSizeToTheMonitor) {
  PcProfile small;
  small.current_mode_known = 1;
  small.current_width = 1024;
  small.current_height = 768;  // nine tenths: 691 (rounded down)
  PcProfile large = small;
  large.current_width = 3840;
  large.current_height = 2160;
  PcProfile unknown = small;
  unknown.current_mode_known = 0;
  PcProfile zero_height = small;
  zero_height.current_height = 0;

  struct Case {
    const char* name;
    std::optional<PcProfile> profile;
    bool size_given;
    std::uint32_t width, height;
  };
  const std::vector<Case> cases = {
      {"small monitor", small, false, 1024, 691},
      {"large monitor keeps the request", large, false, 1280, 720},
      {"size given on the command line", small, true, 1280, 720},
      {"no profile", std::nullopt, false, 1280, 720},
      {"monitor mode unknown", unknown, false, 1280, 720},
      {"monitor without a height", zero_height, false, 1280, 720},
  };
  for (const auto& c : cases) {
    BootOptions boot;
    boot.size_given = c.size_given;
    fit_window_to_monitor(boot, c.profile);
    EXPECT_EQ(boot.window_width, c.width) << c.name;
    EXPECT_EQ(boot.window_height, c.height) << c.name;
  }
}

TEST(FrameRateLimitSetting, ReadsFpsLimitPc) {
  struct Case {
    std::string config;
    std::uint32_t limit;
  };
  const std::vector<Case> cases = {
      {"", 240},
      {"[graphic_setting]\nfps_limit_pc=0\n", 0},
      {"[graphic_setting]\nfps_limit_pc=24\n", 240},
      {"[graphic_setting]\nfps_limit_pc=-5\n", 240},
      {"[graphic_setting]\nfps_limit_pc=25\n", 25},
      {"[graphic_setting]\nfps_limit_pc=144\n", 144},
      {"[graphic_setting]\nfps_limit_pc=501\n", 500},
      {"[graphic_setting]\nfps_limit_pc=99999999999999999999\n", 500},
      {"[graphic_setting]\nfps_limit_pc=fast\n", 240},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_rate_limit_setting(ini_parse(c.config)), c.limit) << c.config;
}

}  // namespace
}  // namespace zarvok::app
