#include "zarvok/app/host/boot_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test_support.hpp"

namespace zarvok::app {
namespace {

using Args = std::vector<std::string>;

class BootOptionsTest : public ::testing::Test {
 protected:
  test_support::ScratchDir home;

  Args base_args() const { return {"--root", "/assets", "--home", home.path().string(), "--online", "wss://gw"}; }
  Args with(Args extra) const {
    Args args = base_args();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  HostResult<BootOptions> parse(const Args& args, BootEnvironment env = {}) const {
    return parse_boot_options(args, env);
  }
  std::string error(const Args& args, BootEnvironment env = {}) const {
    auto parsed = parse(args, env);
    if (parsed) return "<accepted>";
    EXPECT_EQ(parsed.error().kind, HostError::Kind::CommandLine) << parsed.error().text();
    return parsed.error().text();
  }
};

TEST_F(BootOptionsTest, LauncherArgumentsAndDefaults) {
  auto parsed =
      parse({"--pacote", "/dados", "--home", home.path().string(), "--online", "wss://gw:443", "--manifest", "abc"},
            {"", "env-digest"});
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->asset_location, "/dados");
  EXPECT_TRUE(parsed->packed);
  EXPECT_EQ(parsed->online, "wss://gw:443");
  EXPECT_EQ(parsed->manifest, "abc");  // the command line wins over the environment
  EXPECT_EQ(parsed->window_width, 1280u);
  EXPECT_EQ(parsed->window_height, 720u);
  EXPECT_EQ(parsed->backend, kBackendDx12);
  EXPECT_FALSE(parsed->backend_chosen);
  EXPECT_FALSE(parsed->frames);
  EXPECT_EQ(parse(base_args(), {"", "env-digest"})->manifest, "env-digest");
}

TEST_F(BootOptionsTest, TestRunOptions) {
  auto parsed =
      parse(with({"--frames",   "+120",        "--size",     "800x600",   "--windowed", "--real-time",  "--screenshot",
                  "shot.png",   "--state-out", "state.json", "--account", "tester",     "--seek-items", "3:9",
                  "--key",      "5:a:down",    "--key",      "6:LMB:up",  "--click",    "0:1.5,-2",     "--wheel",
                  "2:10,20,-3", "--drag",      "4:1,2,3,4",  "--text",    "8:a:b:c",    "--frames",     "100"}));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->frames, 100u);  // the last value given wins
  EXPECT_TRUE(parsed->size_given);
  EXPECT_EQ(parsed->window_width, 800u);
  EXPECT_TRUE(parsed->windowed);
  EXPECT_TRUE(parsed->real_time);
  EXPECT_EQ(parsed->seek_items, std::pair(3u, 9u));
  ASSERT_EQ(parsed->keys.size(), 2u);
  EXPECT_EQ(parsed->keys[0], (KeyFixture{5, KeyInputKind::Keyboard, true, 0, 65}));
  EXPECT_EQ(parsed->keys[1], (KeyFixture{6, KeyInputKind::MouseButton, false, 0, 0}));
  EXPECT_EQ(parsed->clicks, std::vector<ClickFixture>{(ClickFixture{0, 1.5f, -2.0f})});
  EXPECT_EQ(parsed->wheels, std::vector<WheelFixture>{(WheelFixture{2, 10, 20, -3})});
  EXPECT_EQ(parsed->drags, std::vector<DragFixture>{(DragFixture{4, 1, 2, 3, 4})});
  EXPECT_EQ(parsed->texts, std::vector<TextFixture>{(TextFixture{8, "a:b:c"})});
}

TEST_F(BootOptionsTest, Errors) {
  struct Case {
    Args args;
    std::string error;
  };
  const std::string long_text(kTextFixtureLimit + 1, 't');
  const std::vector<Case> cases = {
      {{"--root", "/a", "--online", "x", "--home"}, "--home requires a value"},
      {{"--bogus"}, "--bogus requires a value"},
      {{"--bogus", "1"}, "unknown native option --bogus"},
      {{"--home", "--online", "x", "y"}, "unknown native option x"},
      {with({"--root", "/b"}), "choose one asset location: --root or --pacote"},
      {with({"--pacote", "/b"}), "choose one asset location: --root or --pacote"},
      {{"--home", "h", "--online", "o"},
       "native boot requires --root <assets> or --pacote <dados>, --home <writable folder> and --online <Quandel "
       "gateway>"},
      {with({"--frames", "0"}), "invalid frame count"},
      {with({"--frames", "-3"}), "invalid frame count"},
      {with({"--frames", "4294967296"}), "invalid frame count"},
      {with({"--frames", "+"}), "invalid frame count"},
      {with({"--size", "800X600"}), "expected --size WxH"},
      {with({"--size", "ax600"}), "invalid width"},
      {with({"--size", "800x"}), "invalid height"},
      {with({"--size", "0x600"}), "window size must be positive"},
      {with({"--backend", "directx9"}), "unknown graphics API directx9"},
      {with({"--screenshot", "s.png"}), "image captures require --frames"},
      {with({"--makeup-out", "m.png"}), "image captures require --frames"},
      {with({"--text", "1:x"}), "input fixtures require --frames"},
      {with({"--drag", "1:1,2,3,4"}), "input fixtures require --frames"},
      {with({"--wheel", "1:1,2,3"}), "input fixtures require --frames"},
      {with({"--seek-items", "1:2"}), "input fixtures require --frames"},
      {with({"--key", "1:A:down"}), "key input fixtures require --frames"},
      {with({"--frames", "4", "--key", "5:A:down"}), "key frame must be within 1..=--frames"},
      {with({"--frames", "4", "--key", "A:down"}), "expected --key frame:W|VK|LMB|RMB:down|up"},
      {with({"--frames", "4", "--key", "0:A:down"}), "invalid key frame"},
      {with({"--frames", "4", "--key", "1:A:pressed"}), "key state must be down or up"},
      {with({"--frames", "4", "--key", "1:lmb:down"}), "invalid key code"},
      {with({"--frames", "4", "--key", "1:108:down"}), "unsupported native virtual key code"},
      {with({"--frames", "4", "--key", "1:-5:down"}), "unsupported native virtual key code"},
      {with({"--click", "1"}), "expected --click frame:x,y"},
      {with({"--click", "1:2"}), "expected --click frame:x,y"},
      {with({"--click", "-1:2,3"}), "invalid click frame"},
      {with({"--click", "1:a,3"}), "invalid click x"},
      {with({"--click", "1:2,3,4"}), "invalid click y"},
      {with({"--click", "1:inf,3"}), "invalid click coordinates"},
      {with({"--click", "1:1e39,3"}), "invalid click coordinates"},
      {with({"--frames", "9", "--wheel", "1:1,2"}), "expected --wheel frame:x,y,notches"},
      {with({"--frames", "9", "--wheel", "1:nan,2,3"}), "invalid wheel x"},
      {with({"--frames", "9", "--wheel", "1:1,2,2.5"}), "invalid wheel notches"},
      {with({"--frames", "9", "--drag", "4294967265:1,2,3,4"}), "invalid drag frame"},
      {with({"--frames", "9", "--drag", "0:1,2,3,4"}), "invalid drag frame"},
      {with({"--frames", "9", "--drag", "1:1,2,3"}), "expected four drag coordinates"},
      {with({"--frames", "9", "--drag", "1:1,2,x,4,5"}), "invalid drag coordinates"},
      {with({"--frames", "9", "--drag", "1:1,2,inf,4"}), "invalid drag coordinates"},
      {with({"--frames", "9", "--text", "1"}), "expected --text frame:text"},
      {with({"--frames", "9", "--text", "x:" + long_text}), "capture text input exceeds limit"},
      {with({"--frames", "9", "--text", "x:hi"}), "invalid text frame"},
      {with({"--frames", "9", "--seek-items", "5"}), "expected --seek-items from:to"},
      {with({"--frames", "9", "--seek-items", "5:4"}), "invalid --seek-items frames"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.args), c.error) << ::testing::PrintToString(c.args);
  EXPECT_EQ(error(base_args(), {"glide", ""}), "unknown graphics API glide");
  // Accepted edge values.
  EXPECT_EQ(error(with({"--click", "0:1,2"})), "<accepted>");
  EXPECT_EQ(error(with({"--frames", "9", "--drag", "4294967264:1,2,3,4"})), "<accepted>");
  EXPECT_EQ(error(with({"--frames", "9", "--text", "0:" + std::string(kTextFixtureLimit, 't')})), "<accepted>");
}

TEST(GpuBackend, Names) {
  const std::vector<std::pair<std::string, GpuBackends>> names = {
      {"", kBackendDx12},        {"auto", kBackendDx12},      {" DX12 ", kBackendDx12}, {"d3d12", kBackendDx12},
      {"DirectX", kBackendDx12}, {"directx12", kBackendDx12}, {"VK", kBackendVulkan},   {"vulkan", kBackendVulkan},
      {"gl", kBackendGl},        {"GLES", kBackendGl},        {"opengl", kBackendGl},   {"Metal", kBackendMetal},
  };
  for (const auto& [name, backend] : names) EXPECT_EQ(parse_gpu_backend(name), backend) << name;
  EXPECT_EQ(parse_gpu_backend(" dx 12 ").error(),
            (HostError{HostError::Kind::CommandLine, "unknown graphics API  dx 12 "}));
}

TEST_F(BootOptionsTest, BackendAndVsyncFromConfig) {
  test_support::write_file(home / "config.ini", "[graphic_setting]\nzarvok_render_api = 1\nzarvok_vsync = 2\n");
  auto parsed = parse(base_args());
  EXPECT_EQ(parsed->backend, kBackendVulkan);
  EXPECT_EQ(parsed->vsync, 2);
  // Blanks only: not a choice, config.ini decides.
  parsed = parse(base_args(), {"   ", ""});
  EXPECT_EQ(parsed->backend, kBackendVulkan);
  EXPECT_FALSE(parsed->backend_chosen);
  parsed = parse(base_args(), {"gl", ""});
  EXPECT_EQ(parsed->backend, kBackendGl);
  EXPECT_TRUE(parsed->backend_chosen);
  EXPECT_EQ(parse(with({"--backend", "dx12"}))->backend, kBackendDx12);

  test_support::write_file(home / "config.ini", "[graphic_setting]\nzarvok_render_api = 2\nzarvok_vsync = 3\n");
  parsed = parse(base_args());
  EXPECT_EQ(parsed->backend, kBackendDx12);
  EXPECT_EQ(parsed->vsync, 0);
  std::filesystem::remove(home / "config.ini");
  EXPECT_EQ(parse(base_args())->backend, kBackendDx12);
}

}  // namespace
}  // namespace zarvok::app
