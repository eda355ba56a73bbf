#include "zarvok/app/boot/camera_fixture.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/strings.hpp"
#include "base/sync.hpp"

namespace zarvok::app {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A decimal or exponent number, "inf" or "nan", with an optional sign.
std::optional<float> read_float(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  // A number beyond the float range still reads: it rounds to zero or to an infinity.
  if (error == std::errc::result_out_of_range) return std::strtof(std::string(text).c_str(), nullptr);
  if (error != std::errc{}) return std::nullopt;
  return value;
}

// Stored once at start-up; read by copy afterwards.
base::Guarded<std::optional<CameraTestTransform>> fixture;

}  // namespace

CameraTestTransform camera_from_angles(float x, float y, float z, float yaw_degrees, float pitch_degrees) {
  const float yaw = yaw_degrees * 0.017453292f;
  const float pitch = pitch_degrees * 0.017453292f;
  const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
  CameraTestTransform transform;
  transform.translation = {x, y, z};
  transform.back = {sy * cp, sp, cy * cp};
  const Vec3 side = cross({0, 1, 0}, transform.back);
  const float inverse_length = 1.0f / std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
  if (inverse_length == 0 || !std::isfinite(inverse_length)) return transform;  // side and up stay zero
  transform.side = {side[0] * inverse_length, side[1] * inverse_length, side[2] * inverse_length};
  transform.up = cross(transform.back, transform.side);
  return transform;
}

std::optional<CameraTestTransform> parse_camera_test(std::string_view text) {
  std::vector<float> numbers;
  for (const std::string_view item : base::split(text, ',')) {
    const auto number = read_float(base::trim_ascii(item));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  if (numbers.size() != 5) return std::nullopt;
  return camera_from_angles(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]);
}

void store_camera_test_transform(const CameraTestTransform& transform) {
  auto slot = fixture.lock();
  if (!slot->has_value()) *slot = transform;
}

std::optional<CameraTestTransform> camera_test_transform() { return *fixture.lock(); }

void load_camera_test_from_env() {
  const auto text = base::env_text("ZARVOK_CAMERA_TESTE");
  if (!text) return;
  if (const auto transform = parse_camera_test(*text)) store_camera_test_transform(*transform);
}

}  // namespace zarvok::app
