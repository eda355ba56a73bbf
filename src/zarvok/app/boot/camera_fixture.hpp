// The camera test fixture: ZARVOK_CAMERA_TESTE holds "x, y, z, yaw, pitch" (degrees) to put the match camera at a
// fixed place for pictures that tests compare. Read once at start; absent unless the variable holds exactly five
// numbers.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zarvok::app {

// A rotation with a translation, as three unit axes: the camera looks along -back, with +Y as the world's up.
struct CameraTestTransform {
  std::array<float, 3> translation{};
  std::array<float, 3> side{};  // +X of the camera
  std::array<float, 3> up{};    // +Y of the camera
  std::array<float, 3> back{};  // +Z of the camera
  friend bool operator==(const CameraTestTransform&, const CameraTestTransform&) = default;
};

// The transform of a camera at (x, y, z) turned by yaw about +Y and then tilted by pitch, both in degrees.
CameraTestTransform camera_from_angles(float x, float y, float z, float yaw_degrees, float pitch_degrees);

// Five comma-separated 32-bit floating-point numbers, each trimmed; anything else gives nothing.
std::optional<CameraTestTransform> parse_camera_test(std::string_view text);

// The process-wide fixture: the first stored value stays; later stores are ignored.
void store_camera_test_transform(const CameraTestTransform& transform);
std::optional<CameraTestTransform> camera_test_transform();

// Reads ZARVOK_CAMERA_TESTE and stores the fixture when it holds one.
void load_camera_test_from_env();

}  // namespace zarvok::app
