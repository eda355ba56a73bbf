#include "engine/window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "base/log.hpp"
#include "engine/input_feed.hpp"
#include "engine/test_display.hpp"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include "engine/test_x11.hpp"

// SDL's input-method support talks to D-Bus, and libdbus keeps an allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace zarvok::engine {
namespace {

using testing::run_tool;

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool mapped = false;
};

// What xwininfo says about a window.
std::optional<Geometry> xwininfo(std::uint64_t id) {
  auto out = run_tool({"xwininfo", "-id", std::to_string(id)});
  if (!out) return std::nullopt;
  auto field = [&](const char* name) {
    std::smatch m;
    std::regex re(std::string(name) + ":\\s+(-?\\d+)");
    return std::regex_search(*out, m, re) ? std::stoi(m[1]) : -1;
  };
  Geometry g{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"),
             out->find("IsViewable") != std::string::npos};
  return g;
}

class WindowShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new testing::XvfbDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    Window w;
    w.title = "zarvok window test";
    w.resolution.physical_width = 640;
    w.resolution.physical_height = 480;
    w.position = WindowPosition::at(100, 80);
    WindowPluginOptions options;
    options.primary_window = w;
    app_.add_plugin(std::make_unique<WindowPlugin>(options));
    app_.add_systems(PreUpdate, system("window_input_system", window_input_system).after(WindowEventSystems));
    app_.update();
    primary_ = app_.world().entities_with<PrimaryWindow>().at(0);
    const RawWindowHandle* handle = app_.world().get<RawWindowHandle>(primary_);
    ASSERT_NE(handle, nullptr) << "no native window on " << display_->name();
    xid_ = handle->window;
    ASSERT_TRUE(frames_until([&] { return xwininfo(xid_) && xwininfo(xid_)->mapped; }));
  }

  // Updates the app until `done` holds, at most a few hundred frames (the X server works asynchronously).
  bool frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      app_.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  const InputFeed& feed() { return app_.world().init_resource<InputFeed>(); }

  static testing::XvfbDisplay* display_;
  App app_;
  Entity primary_;
  std::uint64_t xid_ = 0;
};
testing::XvfbDisplay* WindowShell::display_ = nullptr;

TEST_F(WindowShell, NativeWindowFollowsTheComponent) {
  auto g = xwininfo(xid_);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 640);
  EXPECT_EQ(g->height, 480);
  Window* w = app_.world().get<Window>(primary_);
  w->resolution.physical_width = 800;
  w->resolution.physical_height = 500;
  w->position = WindowPosition::at(30, 40);
  w->title = "renamed";
  EXPECT_TRUE(frames_until([&] {
    auto now = xwininfo(xid_);
    return now && now->width == 800 && now->height == 500 && now->x == 30 && now->y == 40;
  }));
  auto name = run_tool({"xdotool", "getwindowname", std::to_string(xid_)});
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "renamed\n");
  EXPECT_EQ(native_window_fullscreen(app_.world(), primary_), std::optional<bool>(false));
}

TEST_F(WindowShell, ResizeAndMoveFromOutsideReachTheComponentAndMessages) {
  ASSERT_TRUE(run_tool({"xdotool", "windowsize", std::to_string(xid_), "700", "420"}));
  ASSERT_TRUE(run_tool({"xdotool", "windowmove", std::to_string(xid_), "55", "66"}));
  bool resized = false, moved = false;
  MessageCursor<WindowResized> resizes;
  MessageCursor<WindowMoved> moves;
  EXPECT_TRUE(frames_until([&] {
    for (auto* r : resizes.read(*app_.world().get_resource<Messages<WindowResized>>())) {
      resized |= r->window == primary_ && r->width == 700 && r->height == 420;
    }
    for (auto* m : moves.read(*app_.world().get_resource<Messages<WindowMoved>>())) {
      moved |= m->window == primary_ && m->x == 55 && m->y == 66;
    }
    return resized && moved;
  }));
  const Window* w = app_.world().get<Window>(primary_);
  EXPECT_EQ(w->resolution.physical_width, 700u);
  EXPECT_EQ(w->position, WindowPosition::at(55, 66));
  // The shell does not push the size it was told about back at the window.
  for (int i = 0; i < 5; ++i) app_.update();
  EXPECT_EQ(xwininfo(xid_)->width, 700);
}

TEST_F(WindowShell, TypedKeysPointerAndWheelReachTheInputFeed) {
  ASSERT_TRUE(run_tool({"xdotool", "windowfocus", "--sync", std::to_string(xid_)}));
  ASSERT_TRUE(run_tool({"xdotool", "mousemove", "--window", std::to_string(xid_), "100", "50"}));
  ASSERT_TRUE(run_tool({"xdotool", "type", "--delay", "1", "aZ"}));
  ASSERT_TRUE(run_tool({"xdotool", "key", "Return", "KP_Enter", "super"}));
  ASSERT_TRUE(run_tool({"xdotool", "click", "1"}));
  ASSERT_TRUE(run_tool({"xdotool", "click", "5"}));  // one notch toward the user
  auto has = [&](const FeedEvent& e) {
    auto& events = feed().events;
    return std::find(events.begin(), events.end(), e) != events.end();
  };
  auto keys_and_text = [&] {
    std::vector<FeedEvent> out;
    for (auto& e : feed().events) {
      if (std::holds_alternative<FeedKey>(e) || std::holds_alternative<FeedText>(e)) out.push_back(e);
    }
    return out;
  };
  EXPECT_TRUE(frames_until([&] {
    return has(FeedEvent{FeedWheel{-120}}) && has(FeedEvent{FeedButton{false, {MouseButton::Kind::left, 0}}}) &&
           keys_and_text().size() >= 14;
  }));
  // Shift comes with the capital letter (xdotool lets it go first); each typed character arrives once.
  EXPECT_THAT(
      keys_and_text(),
      ::testing::ElementsAre(FeedEvent{FeedKey{true, 65}}, FeedEvent{FeedText{"a"}}, FeedEvent{FeedKey{false, 65}},
                             FeedEvent{FeedKey{true, 16}}, FeedEvent{FeedKey{true, 90}}, FeedEvent{FeedText{"Z"}},
                             FeedEvent{FeedKey{false, 16}}, FeedEvent{FeedKey{false, 90}}, FeedEvent{FeedKey{true, 13}},
                             FeedEvent{FeedText{"\r"}}, FeedEvent{FeedKey{false, 13}}, FeedEvent{FeedKey{true, 13}},
                             FeedEvent{FeedText{"\r"}}, FeedEvent{FeedKey{false, 13}}));
  EXPECT_TRUE(has(FeedEvent{FeedCursor{100, 50}}));
  EXPECT_TRUE(has(FeedEvent{FeedButton{true, {MouseButton::Kind::left, 0}}}));
  EXPECT_TRUE(has(FeedEvent{FeedButton{false, {MouseButton::Kind::left, 0}}}));
  EXPECT_TRUE(has(FeedEvent{FeedFocus{true}}));
  auto cursor = cursor_client_position(app_.world(), primary_);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, (std::pair<std::int32_t, std::int32_t>{100, 50}));
  ASSERT_TRUE(set_cursor_position(app_.world(), primary_, 20, 30));
  EXPECT_TRUE(frames_until([&] {
    auto loc = run_tool({"xdotool", "getmouselocation"});
    auto g = xwininfo(xid_);
    return loc && g && loc->starts_with("x:" + std::to_string(g->x + 20) + " y:" + std::to_string(g->y + 30) + " ");
  }));
}

TEST_F(WindowShell, CloseRequestEndsTheAppWithCodeZero) {
  int frames = 0;
  // A request that never arrives ends the run with another code instead of hanging the test.
  app_.add_systems(Update, system("count", [&frames](MessageWriter<AppExit> exit) {
                     if (++frames == 3000) exit.write(AppExit{99});
                   }));
  ASSERT_TRUE(testing::send_close_request(xid_));
  EXPECT_EQ(app_.run(), 0);
  EXPECT_GE(frames, 1);
  EXPECT_TRUE(app_.world().entities_with<Window>().empty());
  // The native window is gone as well.
  EXPECT_TRUE(frames_until([&] { return !xwininfo(xid_); }));
}

TEST_F(WindowShell, FullScreenModeIsReported) {
  app_.world().get<Window>(primary_)->mode = WindowMode::borderless_fullscreen;
  EXPECT_TRUE(frames_until([&] { return native_window_fullscreen(app_.world(), primary_) == true; }));
  EXPECT_FALSE(native_window_fullscreen(app_.world(), Entity{999, 0}).has_value());
}

TEST(WindowShellWithoutDisplay, EndsTheAppWithAFailure) {
  std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":65000", 1);  // no server there
  setenv("SDL_VIDEODRIVER", "x11", 1);
  auto previous = base::set_log_sink([](const base::LogRecord&) {});
  {
    App app;
    app.add_plugin(std::make_unique<WindowPlugin>());
    EXPECT_EQ(app.run(), 1);
  }
  base::set_log_sink(previous);
  if (saved.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace zarvok::engine
