#include "zarvok/app/native/look_warp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <thread>

#include "base/env.hpp"
#include "engine/app.hpp"
#include "engine/test_display.hpp"

// SDL's input-method support talks to D-Bus, and libdbus keeps an allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace zarvok::app {
namespace {

using engine::ClipEdgeFlags;
using engine::FeedCursor;
using engine::FeedEvent;

TEST(LookOffset, CalibratesAndRebuildsAxesStoppedAtTheEdge) {
  struct Case {
    const char* name;
    LookWarp before;
    ClipEdgeFlags edges;
    std::int64_t dx, dy;
    bool x_reversed, in_step;
    std::int32_t speed;
    std::uint8_t accel;
    std::array<double, 2> offset;  // after
    std::optional<double> scale;   // after, when known
  };
  auto warp = [](double ox, double oy, std::optional<double> scale = std::nullopt) {
    LookWarp w;
    w.offset = {ox, oy};
    w.scale_known = scale.has_value();
    w.scale = scale.value_or(0);
    return w;
  };
  for (const Case& c : {
           Case{"right edge after 3 px, 40 counts at a known 0.5",
                warp(3, 0, 0.5),
                {true, false, false},
                40,
                0,
                false,
                false,
                10,
                0,
                {20, 0},
                0.5},
           Case{"acceleration off at speed 10 confirms 1", warp(30, 0), {}, 30, 0, false, true, 10, 0, {30, 0}, 1.0},
           Case{"a measurement off the table does not confirm",
                warp(30, 0),
                {},
                40,
                0,
                false,
                true,
                10,
                0,
                {30, 0},
                std::nullopt},
           Case{"a reversed axis is neither used nor corrected",
                warp(5, 0, 1.0),
                {true, false, false},
                40,
                0,
                true,
                true,
                10,
                0,
                {5, 0},
                1.0},
           Case{"acceleration on without a scale: speed / 10",
                warp(3, 0),
                {true, false, false},
                10,
                0,
                false,
                false,
                20,
                1,
                {20, 0},
                std::nullopt},
           Case{"unknown settings calibrate from the free axis",
                warp(5, 8),
                {true, false, false},
                40,
                16,
                false,
                true,
                0,
                2,
                {20, 8},
                0.5},
           Case{"the larger free axis wins the calibration", warp(8, 12), {}, 16, 24, false, true, 0, 2, {8, 12}, 0.5},
           Case{"a smaller rebuilt value is ignored",
                warp(30, 0, 0.5),
                {true, false, false},
                40,
                0,
                false,
                false,
                10,
                0,
                {30, 0},
                0.5},
           Case{"opposite signs are ignored",
                warp(3, 0, 0.5),
                {true, false, false},
                -40,
                0,
                false,
                false,
                10,
                0,
                {3, 0},
                0.5},
           Case{"acceleration off, speed unknown, no scale: nothing",
                warp(3, 0),
                {true, false, false},
                40,
                0,
                false,
                false,
                0,
                0,
                {3, 0},
                std::nullopt},
           Case{"below the thresholds no calibration", warp(3, 0), {}, 15, 0, false, true, 0, 2, {3, 0}, std::nullopt},
       }) {
    LookWarp w = c.before;
    correct_look_offset(w, c.edges, c.dx, c.dy, c.x_reversed, false, c.in_step, c.speed, c.accel);
    EXPECT_EQ(w.offset, c.offset) << c.name;
    EXPECT_EQ(w.scale_known, c.scale.has_value()) << c.name;
    if (c.scale) {
      EXPECT_DOUBLE_EQ(w.scale, *c.scale) << c.name;
    }
  }
  LookWarp nan_offset;
  nan_offset.offset = {std::numeric_limits<double>::quiet_NaN(), 0};
  nan_offset.scale_known = true;
  nan_offset.scale = 1;
  correct_look_offset(nan_offset, {true, false, false}, 40, 0, false, false, false, 10, 0);
  EXPECT_TRUE(std::isnan(nan_offset.offset[0]));
}

struct WarpWorld {
  engine::App app;
  WarpWorld(int windows) {
    engine::add_window_messages(app);
    for (int i = 0; i < windows; ++i) {
      engine::Window w;
      w.focused = true;
      app.world().spawn_with(w);
    }
    auto& warp = app.world().init_resource<LookWarp>();
    warp.requested = true;
    warp.target = {320, 240};
    warp.offset = {7, 7};
    auto& feed = app.world().init_resource<engine::InputFeed>();
    feed.events = {FeedEvent{FeedCursor{1, 2}}, FeedEvent{engine::FeedKey{true, 65}}, FeedEvent{FeedCursor{3, 4}}};
  }
  LookWarp& warp() { return *app.world().get_resource<LookWarp>(); }
  engine::InputFeed& feed() { return *app.world().get_resource<engine::InputFeed>(); }
};

TEST(LookWarpSystem, TwoWindowsWarpNothingAndStopTheMotionSums) {
  engine::take_raw_motion(true);
  WarpWorld world(2);
  update_look_warp(world.app.world());
  EXPECT_FALSE(world.warp().requested);
  EXPECT_EQ(world.warp().offset, (std::array<double, 2>{0, 0}));
  EXPECT_EQ(world.feed().events.size(), 3u);
  engine::record_raw_motion(5, 5, 0, 0, false);
  EXPECT_FALSE(engine::take_raw_motion(true));  // it was not collecting
}

TEST(LookWarpSystem, SwitchOffLeavesTheQueueAlone) {
  setenv("ZARVOK_NO_CURSOR_WARP", "", 1);
  base::env_reset_cache_for_tests();
  WarpWorld world(1);
  update_look_warp(world.app.world());
  unsetenv("ZARVOK_NO_CURSOR_WARP");
  base::env_reset_cache_for_tests();
  EXPECT_FALSE(world.warp().requested);
  EXPECT_EQ(world.feed().events.size(), 3u);
  EXPECT_EQ(world.warp().accel_state, 2);
}

TEST(LookWarpSystem, BackgroundWindowPinsTheCursorToTheTarget) {
  WarpWorld world(1);  // no native window: never the foreground one
  update_look_warp(world.app.world());
  EXPECT_THAT(world.feed().events, ::testing::ElementsAre(FeedEvent{engine::FeedKey{true, 65}}));
  EXPECT_EQ(world.feed().last_cursor[0], 320);
  EXPECT_EQ(world.feed().last_cursor[1], 240);
  EXPECT_EQ(world.warp().last_target, (std::array<double, 2>{320, 240}));
  EXPECT_EQ(world.warp().offset, (std::array<double, 2>{0, 0}));
}

// A real warp under a private X server: xdotool moves the pointer away, the warp brings it back.
TEST(LookWarpOnX, PutsTheCursorBackAndReportsTheOffset) {
  engine::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok());
  engine::App app;
  engine::WindowPluginOptions options;
  options.primary_window->resolution.physical_width = 640;
  options.primary_window->resolution.physical_height = 480;
  options.primary_window->position = engine::WindowPosition::at(100, 100);
  app.add_plugin(std::make_unique<engine::WindowPlugin>(options));
  app.add_systems(engine::PreUpdate,
                  engine::system("window_input_system", engine::window_input_system).after(engine::WindowEventSystems));
  app.update();
  const auto window = app.world().entities_with<engine::Window>().at(0);
  const std::string xid = std::to_string(app.world().get<engine::RawWindowHandle>(window)->window);
  auto frames_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(engine::testing::run_tool({"xdotool", "windowfocus", "--sync", xid}));
  ASSERT_TRUE(frames_until([&] { return engine::window_is_foreground(app.world(), window); }));
  ASSERT_TRUE(engine::testing::run_tool({"xdotool", "mousemove", "--window", xid, "320", "240"}));
  ASSERT_TRUE(frames_until([&] { return engine::cursor_client_position(app.world(), window) == std::pair{320, 240}; }));
  // First run: starts the motion sums, the cursor is already on the target.
  auto& warp = app.world().init_resource<LookWarp>();
  warp.requested = true;
  warp.target = {320, 240};
  update_look_warp(app.world());
  EXPECT_EQ(warp.offset, (std::array<double, 2>{0, 0}));

  ASSERT_TRUE(engine::testing::run_tool({"xdotool", "mousemove", "--window", xid, "331", "252"}));
  ASSERT_TRUE(frames_until([&] { return engine::cursor_client_position(app.world(), window) == std::pair{331, 252}; }));
  app.world().get_resource<engine::InputFeed>()->events.push_back(FeedEvent{FeedCursor{1, 1}});
  warp.requested = true;
  update_look_warp(app.world());
  EXPECT_EQ(warp.offset, (std::array<double, 2>{11, 12}));
  const auto& feed = *app.world().get_resource<engine::InputFeed>();
  ASSERT_FALSE(feed.events.empty());
  EXPECT_EQ(feed.events.front(), (FeedEvent{FeedCursor{331, 252}}));
  EXPECT_EQ(std::count_if(feed.events.begin(), feed.events.end(),
                          [](const FeedEvent& e) { return std::holds_alternative<FeedCursor>(e); }),
            1);
  EXPECT_EQ(feed.last_cursor[0], 320);
  EXPECT_EQ(feed.last_cursor[1], 240);
  // The window system sees the pointer back on the target.
  EXPECT_TRUE(frames_until([&] {
    auto location = engine::testing::run_tool({"xdotool", "getmouselocation"});
    return location && location->starts_with("x:420 y:340 ");
  }));
}

}  // namespace
}  // namespace zarvok::app
