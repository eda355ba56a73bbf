#include "zarvok/relay/window.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "base/test_json.hpp"
#include "engine/test_display.hpp"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zarvok::relay {
namespace {

using base::Json;
using zarvok::test_support::parse_json;

WindowGeometry geometry_1080p() {
  WindowGeometry g;
  std::int64_t window[4] = {100, 50, 816, 639};  // a frame of 8 px at the sides and 31 + 8 at the top and bottom
  std::copy(window, window + 4, g.window);
  g.client[0] = 800;
  g.client[1] = 600;
  std::int64_t monitor[4] = {0, 0, 1920, 1080};
  std::copy(monitor, monitor + 4, g.monitor);
  std::int64_t work[4] = {0, 0, 1920, 1040};
  std::copy(work, work + 4, g.work_area);
  return g;
}

TEST(JsonInteger, ReadsIntegralTextsOnly) {
  const Int128 max = ((Int128{1} << 126) - 1) + (Int128{1} << 126);
  struct Case {
    const char* json;
    std::optional<Int128> value;
  };
  for (const Case& c :
       {Case{"64", 64}, Case{"-131072", -131072}, Case{"0", 0}, Case{"64.0", std::nullopt}, Case{"6.4e1", std::nullopt},
        Case{"1E2", std::nullopt}, Case{"\"64\"", std::nullopt}, Case{"null", std::nullopt},
        Case{"170141183460469231731687303715884105727", max},
        Case{"-170141183460469231731687303715884105728", -max - 1},
        Case{"170141183460469231731687303715884105728", max}, Case{"99999999999999999999999999999999999999999", max}}) {
    EXPECT_EQ(json_integer(parse_json(c.json)), c.value) << c.json;
  }
}

TEST(WindowCommands, RefusesMalformedCommands) {
  const WindowGeometry g = geometry_1080p();
  for (auto [command, payload] : std::vector<std::pair<const char*, const char*>>{
           {"bounds", R"({"x":1})"},
           {"bounds", "[]"},
           {"resize", R"({"width":800,"height":600,"x":0})"},
           {"resize", R"({"width":63,"height":600})"},
           {"resize", R"({"width":800,"height":16385})"},
           {"resize", R"({"width":800})"},
           {"resize", R"({"width":"800","height":600})"},
           {"restore", R"({"rect":[0,0,800]})"},
           {"restore", R"({"rect":[0,0,32769,600]})"},
           {"restore", R"({"rect":[0,0,800.0,600]})"},
           {"restore", R"({"rect":[-131073,0,800,600]})"},
           {"restore", R"({"rect":[0,0,800,63]})"},
           {"restore", R"({"rect":null})"},
           {"restore", R"({"rect":[0,0,800,600],"extra":1})"},
           {"maximize", "{}"},
       }) {
    EXPECT_EQ(parse_window_command(command, parse_json(payload), g).kind, WindowMove::Kind::invalid)
        << command << " " << payload;
  }
}

TEST(WindowCommands, MovesAreFittedIntoTheWorkArea) {
  const WindowGeometry g = geometry_1080p();
  struct Case {
    const char* command;
    const char* payload;
    WindowMove move;
  };
  for (const Case& c : {
           // Resize keeps the top-left corner and grows the outer size by the client difference.
           Case{"resize", R"({"height":700,"width":1024})", WindowMove::to(100, 50, 1040, 739)},
           Case{"resize", R"({"width":64,"height":64})", WindowMove::to(100, 50, 80, 103)},
           // Wider than the work area: shrunk to it, at its left edge.
           Case{"restore", R"({"rect":[300,10,4000,600]})", WindowMove::to(0, 10, 1920, 600)},
           // Partly outside: pushed in.
           Case{"restore", R"({"rect":[-200,-5,800,600]})", WindowMove::to(0, 0, 800, 600)},
           Case{"restore", R"({"rect":[1500,900,800,600]})", WindowMove::to(1120, 440, 800, 600)},
           Case{"bounds", "{}", WindowMove{}},
       }) {
    EXPECT_EQ(parse_window_command(c.command, parse_json(c.payload), g), c.move) << c.command << " " << c.payload;
  }
}

TEST(WindowCommands, AnswerDescribesTheWindowBeforeTheMove) {
  const WindowGeometry g = geometry_1080p();
  auto moved = apply_window_command("restore", parse_json(R"({"rect":[10,20,900,700]})"), g);
  EXPECT_EQ(base::json_write(moved.answer),
            R"({"window":[100,50,816,639],"client_size":[800,600],"monitor":[0,0,1920,1080],)"
            R"("work_area":[0,0,1920,1040],"coordinate_space":"owned_window_dpi_context",)"
            R"("resize_pending":true,"requested_window":[10,20,900,700]})");
  // A resize to the present client size is no move at all.
  auto same = apply_window_command("resize", parse_json(R"({"width":800,"height":600})"), g);
  EXPECT_EQ(same.move.kind, WindowMove::Kind::none);
  EXPECT_EQ(same.answer.find("resize_pending"), nullptr);
  EXPECT_EQ(same.answer, describe_window_geometry(g));
}

// A real X server: windows made here with Xlib, checked with xwininfo.
class RelayOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new engine::testing::XvfbDisplay("1600x900x24"); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(display_->ok());
    d_ = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }
  ::Window make_window(int x, int y, unsigned w, unsigned h, std::uint32_t pid, bool map = true) {
    ::Window win = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, 0, 0);
    unsigned long value = pid;
    XChangeProperty(d_, win, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    if (map) XMapWindow(d_, win);
    XSync(d_, False);
    return win;
  }
  // xwininfo -frame: the outer geometry as the window system reports it.
  std::array<int, 4> frame_geometry(::Window w) {
    auto out = engine::testing::run_tool({"xwininfo", "-frame", "-id", std::to_string(w)});
    if (!out) return {-1, -1, -1, -1};
    auto field = [&](const char* name) {
      std::smatch m;
      return std::regex_search(*out, m, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stoi(m[1]) : -1;
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
  }
  bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  static engine::testing::XvfbDisplay* display_;
  Display* d_ = nullptr;
};
engine::testing::XvfbDisplay* RelayOnX::display_ = nullptr;

TEST_F(RelayOnX, BoundsDescribeTheWindowAsTheWindowSystemSeesIt) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  ::Window w = make_window(40, 30, 640, 480, pid);
  auto answer = relay_window_command(pid, true, w, "bounds", Json::object());
  ASSERT_TRUE(answer);
  auto f = frame_geometry(w);
  EXPECT_EQ(base::json_write(*answer->find("window")), fmt::format("[{},{},{},{}]", f[0], f[1], f[2], f[3]));
  EXPECT_EQ(base::json_write(*answer->find("window")), "[40,30,640,480]");
  EXPECT_EQ(base::json_write(*answer->find("client_size")), "[640,480]");
  EXPECT_EQ(base::json_write(*answer->find("monitor")), "[0,0,1600,900]");
  EXPECT_EQ(base::json_write(*answer->find("work_area")), "[0,0,1600,900]");
  XDestroyWindow(d_, w);
}

TEST_F(RelayOnX, ResizeAndRestoreMoveTheWindowLater) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  ::Window w = make_window(10, 10, 320, 200, pid);
  auto resized = relay_window_command(pid, true, w, "resize", parse_json(R"({"width":500,"height":400})"));
  ASSERT_TRUE(resized);
  EXPECT_EQ(base::json_write(*resized->find("requested_window")), "[10,10,500,400]");
  EXPECT_TRUE(eventually([&] { return frame_geometry(w) == std::array<int, 4>{10, 10, 500, 400}; }));
  // Asked to a place partly off the screen: it lands inside.
  auto restored = relay_window_command(pid, true, w, "restore", parse_json(R"({"rect":[1400,-50,500,400]})"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(base::json_write(*restored->find("window")), "[10,10,500,400]");  // before the move
  EXPECT_EQ(base::json_write(*restored->find("requested_window")), "[1100,0,500,400]");
  EXPECT_TRUE(eventually([&] { return frame_geometry(w) == std::array<int, 4>{1100, 0, 500, 400}; }));
  // Restoring to where it already is moves nothing.
  auto again = relay_window_command(pid, true, w, "restore", parse_json(R"({"rect":[1100,0,500,400]})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->find("resize_pending"), nullptr);
  XDestroyWindow(d_, w);
}

TEST_F(RelayOnX, FindsExactlyOneVisibleWindowOfTheProcess) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  ::Window a = make_window(0, 0, 100, 100, pid);
  ::Window b = make_window(200, 0, 100, 100, pid);
  ::Window hidden = make_window(400, 0, 100, 100, pid, false);
  ::Window stranger = make_window(600, 0, 100, 100, pid + 1);
  EXPECT_FALSE(relay_window_command(pid, false, 0, "bounds", Json::object()));  // two candidates
  EXPECT_TRUE(relay_window_command(pid, true, a, "bounds", Json::object()));
  EXPECT_FALSE(relay_window_command(pid, true, hidden, "bounds", Json::object()));
  EXPECT_FALSE(relay_window_command(pid, true, stranger, "bounds", Json::object()));
  EXPECT_FALSE(relay_window_command(pid, true, a, "bounds", parse_json(R"({"x":1})")));
  XDestroyWindow(d_, b);
  XSync(d_, False);
  EXPECT_TRUE(relay_window_command(pid, false, 0, "bounds", Json::object()));
  for (auto w : {a, hidden, stranger}) XDestroyWindow(d_, w);
}

}  // namespace
}  // namespace zarvok::relay
