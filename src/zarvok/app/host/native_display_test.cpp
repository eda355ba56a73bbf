#include "zarvok/app/host/native_display.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "base/log.hpp"
#include "base/test_support.hpp"
#include "engine/test_display.hpp"
#include "engine/time.hpp"

// SDL's input-method support talks to D-Bus, and libdbus keeps an allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace zarvok::app {
namespace {

using base::Json;
using Rect = std::array<std::int64_t, 4>;

TEST(DisplayStart, ReadsSizeAndRectangleWithinTheirBounds) {
  struct Case {
    const char* config;
    bool size_given;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pending;
    std::optional<Rect> saved;
  };
  const char* kRect = "[zarvok_display]\nwindow_left=10\nwindow_top=20\nwindow_width=800\nwindow_height=600\n";
  const std::string with_size = std::string("[graphic_setting]\nwindow_width=1024\nwindow_height=768\n") + kRect;
  const std::string too_narrow = std::string("[graphic_setting]\nwindow_width=719\nwindow_height=600\n") + kRect;
  const std::string too_tall = std::string("[graphic_setting]\nwindow_width=800\nwindow_height=4321\n") + kRect;
  using P = std::pair<std::uint64_t, std::uint64_t>;
  for (const Case& c : {
           Case{with_size.c_str(), false, P{1024, 768}, Rect{10, 20, 800, 600}},
           Case{with_size.c_str(), true, P{1600, 900}, Rect{10, 20, 800, 600}},  // the command line wins
           Case{too_narrow.c_str(), false, std::nullopt, Rect{10, 20, 800, 600}},
           Case{too_tall.c_str(), false, std::nullopt, Rect{10, 20, 800, 600}},
           Case{"[graphic_setting]\nwindow_width=720\nwindow_height=405\n", false, P{720, 405}, std::nullopt},
           Case{"[zarvok_display]\nwindow_left=10\nwindow_top=20\nwindow_width=800\n", false, std::nullopt,
                std::nullopt},
           Case{"[zarvok_display]\nwindow_left=10\nwindow_top=20\nwindow_width=63\nwindow_height=600\n", false,
                std::nullopt, std::nullopt},
           Case{"[zarvok_display]\nwindow_left=-131073\nwindow_top=20\nwindow_width=800\nwindow_height=600\n", false,
                std::nullopt, std::nullopt},
           Case{"[zarvok_display]\nwindow_left=-131072\nwindow_top=131072\nwindow_width=64\nwindow_height=32768\n",
                false, std::nullopt, Rect{-131072, 131072, 64, 32768}},
       }) {
    BootOptions boot;
    boot.size_given = c.size_given;
    boot.window_width = 1600;
    boot.window_height = 900;
    Display d = initial_display(boot, ini_parse(c.config), 0, "config.ini");
    EXPECT_EQ(d.pending_size, c.pending) << c.config;
    EXPECT_EQ(d.saved_rect, c.saved) << c.config;
    EXPECT_EQ(d.state, 1u);
    EXPECT_DOUBLE_EQ(d.due, 0.35);
    EXPECT_TRUE(d.restore_pending);
  }
  Display full = initial_display(BootOptions{}, ini_parse(""), 2, "config.ini");
  EXPECT_EQ(full.mode, 1u);
  EXPECT_FALSE(full.restore_pending);
}

Json answer_of(const char* text) { return *base::json_parse(text); }

TEST(DisplayRemember, StoresOnlySettledWindowedRectangles) {
  test_support::ScratchDir dir;
  const auto config = dir / "config.ini";
  test_support::write_file(config, "[graphic_setting]\nfps_limit_pc = 60\n");
  Display d;
  d.config_path = config;
  DisplayContext ctx{true, 1, config};
  const char* settled = R"({"window":[5,6,700,500],"client_size":[700,500]})";
  // Not stored: full screen, a full-screen mode, a move still pending, a client too small or malformed.
  EXPECT_TRUE(remember_window_geometry(d, true, answer_of(settled), ctx));
  d.mode = 1;
  EXPECT_TRUE(remember_window_geometry(d, false, answer_of(settled), ctx));
  d.mode = 0;
  for (const char* not_stored :
       {R"({"window":[5,6,700,500],"client_size":[700,500],"resize_pending":true})",
        R"({"window":[5,6,700,500],"client_size":[63,500]})", R"({"window":[5,6,700,500],"client_size":[700]})",
        R"({"window":[5,6,700,500],"client_size":[700.0,500]})"}) {
    EXPECT_TRUE(remember_window_geometry(d, false, answer_of(not_stored), ctx)) << not_stored;
  }
  EXPECT_FALSE(d.saved_rect);
  EXPECT_EQ(test_support::read_file(config), "[graphic_setting]\nfps_limit_pc = 60\n");

  auto bad = remember_window_geometry(d, false, answer_of(R"({"window":[5,6,700],"client_size":[700,500]})"), ctx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (HostError{HostError::Kind::WindowAnswer, "invalid length 3, expected an array of length 4"}));

  ASSERT_TRUE(remember_window_geometry(d, false, answer_of(settled), ctx));
  EXPECT_EQ(d.saved_rect, (Rect{5, 6, 700, 500}));
  auto ini = ini_parse(test_support::read_file(config));
  EXPECT_EQ(ini_get(ini, "zarvok_display", "window_left"), "5");
  EXPECT_EQ(ini_get(ini, "zarvok_display", "window_height"), "500");
  EXPECT_EQ(ini_get(ini, "graphic_setting", "fps_limit_pc"), "60");

  // A failed write keeps the old rectangle, so the next check tries again.
  d.config_path = dir / "missing-folder" / "config.ini";
  auto failed =
      remember_window_geometry(d, false, answer_of(R"({"window":[9,9,700,500],"client_size":[700,500]})"), ctx);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, HostError::Kind::ConfigWrite);
  EXPECT_EQ(d.saved_rect, (Rect{5, 6, 700, 500}));
}

TEST(DisplayRelay, ErrorsBeforeTheRelay) {
  EXPECT_EQ(call_window_relay(DisplayContext{false, 1, {}}, "bounds", Json::object()).error(),
            (HostError{HostError::Kind::WindowRelay, "primary window not created"}));
  EXPECT_EQ(call_window_relay(DisplayContext{true, 1, {}}, "bounds", Json::array()).error(),
            (HostError{HostError::Kind::WindowRelay, "invalid display payload"}));
}

// The whole host against a real window under a private X server; xwininfo checks where the window went.
class DisplayHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x_ = new engine::testing::XvfbDisplay("1920x1080x24"); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void TearDown() override { base::set_log_sink(previous_sink_); }

  // Builds the app with a 640×480 window at (50, 40) and the host from `config_text`.
  void start(const std::string& config_text, std::int64_t display_mode_pc = 0, bool size_given = false,
             bool visible = true) {
    ASSERT_TRUE(x_->ok());
    previous_sink_ = base::set_log_sink([this](const base::LogRecord& r) {
      if (r.level == base::LogLevel::warn) warnings_.push_back(std::string(r.target) + ": " + std::string(r.message));
    });
    config_ = dir_ / "config.ini";
    test_support::write_file(config_, config_text);
    engine::Window w;
    w.resolution.physical_width = 640;
    w.resolution.physical_height = 480;
    w.position = engine::WindowPosition::at(50, 40);
    w.visible = visible;
    w.mode = display_mode_pc == 0 ? engine::WindowMode::windowed : engine::WindowMode::borderless_fullscreen;
    engine::WindowPluginOptions options;
    options.primary_window = w;
    app_ = std::make_unique<engine::App>();
    app_->add_plugins(engine::minimal_plugins());
    app_->add_plugin(std::make_unique<engine::WindowPlugin>(options));
    BootOptions boot;
    boot.size_given = size_given;
    boot.window_width = 1000;
    boot.window_height = 700;
    Display display = initial_display(boot, ini_parse(config_text), display_mode_pc, config_);
    display.due = 0;  // check on the first frame instead of after 0.35 s
    add_display_host(*app_, std::move(display));
    app_->update();
    xid_ = query_window_state_alt(app_->world()).value_or(0);
    ASSERT_NE(xid_, 0u);
  }
  Display& display() { return *app_->world().get_non_send_mut<Display>(); }
  bool frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      app_->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // Keeps the host checking (as it does every 0.35 s while a move settles) without waiting for the clock.
  bool checks_until(const std::function<bool()>& done) {
    return frames_until([&] {
      if (display().state == 1) display().due = 0;
      return done();
    });
  }
  std::optional<Rect> xwininfo_frame() {
    auto out = engine::testing::run_tool({"xwininfo", "-frame", "-id", std::to_string(xid_)});
    if (!out) return std::nullopt;
    auto field = [&](const char* name) -> std::int64_t {
      std::smatch m;
      return std::regex_search(*out, m, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stoll(m[1]) : -1;
    };
    return Rect{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
  }
  std::optional<Rect> stored() {
    auto ini = ini_parse(test_support::read_file(config_));
    auto l = ini_get_int(ini, "zarvok_display", "window_left");
    auto t = ini_get_int(ini, "zarvok_display", "window_top");
    auto w = ini_get_int(ini, "zarvok_display", "window_width");
    auto h = ini_get_int(ini, "zarvok_display", "window_height");
    if (!l || !t || !w || !h) return std::nullopt;
    return Rect{*l, *t, *w, *h};
  }

  static engine::testing::XvfbDisplay* x_;
  test_support::ScratchDir dir_;
  std::filesystem::path config_;
  std::unique_ptr<engine::App> app_;
  std::uint64_t xid_ = 0;
  std::vector<std::string> warnings_;
  base::LogSink previous_sink_;
};
engine::testing::XvfbDisplay* DisplayHost::x_ = nullptr;

TEST_F(DisplayHost, RestoresTheStoredRectangle) {
  start("[zarvok_display]\nwindow_left=300\nwindow_top=200\nwindow_width=900\nwindow_height=650\n");
  EXPECT_TRUE(checks_until([&] { return xwininfo_frame() == Rect{300, 200, 900, 650}; }));
  EXPECT_TRUE(checks_until([&] { return display().state == 0; }));
  EXPECT_FALSE(display().restore_pending);
  EXPECT_EQ(stored(), (Rect{300, 200, 900, 650}));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(DisplayHost, AppliesThePendingClientSizeAndStoresTheSettledRectangle) {
  start("[zarvok_display]\nwindow_left=300\nwindow_top=200\nwindow_width=900\nwindow_height=650\n", 0, true);
  // The size wins over the stored rectangle: the corner stays, the client gets 1000×700.
  EXPECT_TRUE(checks_until([&] { return stored() == Rect{50, 40, 1000, 700}; }));
  EXPECT_EQ(xwininfo_frame(), (Rect{50, 40, 1000, 700}));
  EXPECT_FALSE(display().pending_size);
}

TEST_F(DisplayHost, IncompleteStoredRectangleStoresTheCurrentOne) {
  start("[zarvok_display]\nwindow_left=300\nwindow_top=200\nwindow_width=900\n");
  EXPECT_TRUE(checks_until([&] { return stored() == Rect{50, 40, 640, 480}; }));
  EXPECT_EQ(xwininfo_frame(), (Rect{50, 40, 640, 480}));
}

TEST_F(DisplayHost, FullScreenStartNeitherMovesNorStores) {
  const std::string config = "[zarvok_display]\nwindow_left=300\nwindow_top=200\nwindow_width=900\nwindow_height=650\n";
  start(config, 1);
  for (int i = 0; i < 10; ++i) app_->update();
  EXPECT_EQ(display().state, 0u);
  EXPECT_TRUE(display().last_bounds);
  EXPECT_EQ(test_support::read_file(config_), config);
}

TEST_F(DisplayHost, HiddenWindowLogsOnceAndGoesIdle) {
  start("", 0, false, false);
  for (int i = 0; i < 5; ++i) app_->update();
  EXPECT_THAT(warnings_, ::testing::ElementsAre("zarvok_app::native::display_host: Display bounds unavailable: "
                                                "owned display window unavailable"));
  EXPECT_EQ(display().state, 0u);
  EXPECT_FALSE(display().last_bounds);
}

TEST_F(DisplayHost, CloseOfThePrimaryWindowStoresTheRectangle) {
  start("[zarvok_display]\nwindow_left=50\nwindow_top=40\nwindow_width=640\nwindow_height=480\n");
  EXPECT_TRUE(checks_until([&] { return display().state == 0; }));
  ASSERT_TRUE(engine::testing::run_tool({"xdotool", "windowmove", std::to_string(xid_), "222", "111"}));
  ASSERT_TRUE(frames_until([&] { return xwininfo_frame() == Rect{222, 111, 640, 480}; }));
  // A close request for another window stores nothing.
  auto* requests = app_->world().get_resource_mut<engine::Messages<engine::WindowCloseRequested>>();
  requests->write(engine::WindowCloseRequested{engine::Entity{777, 0}});
  app_->update();
  EXPECT_EQ(stored(), (Rect{50, 40, 640, 480}));
  auto primary = app_->world().entities_with<engine::PrimaryWindow>().at(0);
  app_->world().get_resource_mut<engine::Messages<engine::WindowCloseRequested>>()->write(
      engine::WindowCloseRequested{primary});
  EXPECT_EQ(app_->run(), 0);
  EXPECT_EQ(stored(), (Rect{222, 111, 640, 480}));
}

TEST_F(DisplayHost, GoingFullScreenStoresFirstThenWaitsToRestore) {
  start("[zarvok_display]\nwindow_left=50\nwindow_top=40\nwindow_width=640\nwindow_height=480\n");
  EXPECT_TRUE(checks_until([&] { return display().state == 0; }));
  ASSERT_TRUE(engine::testing::run_tool({"xdotool", "windowmove", std::to_string(xid_), "400", "300"}));
  ASSERT_TRUE(frames_until([&] { return xwininfo_frame() == Rect{400, 300, 640, 480}; }));
  apply_display_mode_change(app_->world(), 1);
  EXPECT_EQ(stored(), (Rect{400, 300, 640, 480}));
  auto primary = app_->world().entities_with<engine::PrimaryWindow>().at(0);
  app_->world().get<engine::Window>(primary)->mode = engine::WindowMode::borderless_fullscreen;
  ASSERT_TRUE(frames_until([&] { return query_window_state(app_->world()); }));
  // Back to windowed: while the window is still full screen the check keeps waiting.
  apply_display_mode_change(app_->world(), 0);
  display().due = 0;
  app_->update();
  EXPECT_EQ(display().state, 1u);
  EXPECT_TRUE(display().restore_pending);
  app_->world().get<engine::Window>(primary)->mode = engine::WindowMode::windowed;
  EXPECT_TRUE(checks_until([&] { return xwininfo_frame() == Rect{400, 300, 640, 480} && display().state == 0; }));
}

}  // namespace
}  // namespace zarvok::app
