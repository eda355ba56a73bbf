// The game's command line: asset location, writable home folder, lobby gateway, and the options of scripted test
// runs (frame budget, window size, captures and input fixtures).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

// Graphics back ends, one bit each.
using GpuBackends = std::uint8_t;
inline constexpr GpuBackends kBackendVulkan = 2;
inline constexpr GpuBackends kBackendMetal = 4;
inline constexpr GpuBackends kBackendDx12 = 8;
inline constexpr GpuBackends kBackendGl = 16;

struct ClickFixture {
  std::uint32_t frame = 0;
  float x = 0, y = 0;
  friend bool operator==(const ClickFixture&, const ClickFixture&) = default;
};
struct WheelFixture {
  std::uint32_t frame = 0;
  float x = 0, y = 0;
  std::int32_t notches = 0;
  friend bool operator==(const WheelFixture&, const WheelFixture&) = default;
};
struct DragFixture {
  std::uint32_t frame = 0;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const DragFixture&, const DragFixture&) = default;
};
struct TextFixture {
  std::uint32_t frame = 0;
  std::string text;
  friend bool operator==(const TextFixture&, const TextFixture&) = default;
};
enum class KeyInputKind : std::uint8_t { MouseButton, Keyboard };
struct KeyFixture {
  std::uint32_t frame = 0;
  KeyInputKind kind = KeyInputKind::Keyboard;
  bool pressed = false;
  std::uint8_t mouse_button = 0;  // 0 left, 1 right
  std::int32_t virtual_key = 0;
  friend bool operator==(const KeyFixture&, const KeyFixture&) = default;
};

inline constexpr std::size_t kTextFixtureLimit = 4096;

struct BootOptions {
  std::filesystem::path asset_location;
  std::filesystem::path home;
  std::string online;
  std::string manifest;
  std::vector<ClickFixture> clicks;
  std::vector<WheelFixture> wheels;
  std::vector<DragFixture> drags;
  std::vector<TextFixture> texts;
  std::vector<KeyFixture> keys;
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::filesystem::path> makeup_out;
  std::optional<std::filesystem::path> state_out;
  std::optional<std::string> account;
  std::optional<std::uint32_t> frames;  // never 0
  std::uint32_t window_width = 1280;
  std::uint32_t window_height = 720;
  std::uint8_t vsync = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> seek_items;
  GpuBackends backend = kBackendDx12;
  bool packed = false;
  bool size_given = false;
  bool real_time = false;
  bool backend_chosen = false;
  bool windowed = false;
};

// The environment the parse reads; absent or non-UTF-8 values count as empty.
struct BootEnvironment {
  std::string backend;   // ZARVOK_BACKEND
  std::string manifest;  // ZARVOK_MANIFEST_SHA256
  static BootEnvironment from_process();
};

// `args` are the arguments after the program path. Reads config.ini in the home folder for the back end and vsync.
HostResult<BootOptions> parse_boot_options(std::span<const std::string> args, const BootEnvironment& env);
HostResult<BootOptions> parse_boot_options(std::span<const std::string> args);

HostResult<GpuBackends> parse_gpu_backend(std::string_view name);
GpuBackends backend_from_render_api(std::optional<std::int64_t> render_api);

}  // namespace zarvok::app
