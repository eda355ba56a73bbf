#include "zarvok/app/boot/camera_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zarvok::app {
namespace {

using Vec3 = std::array<float, 3>;

void expect_near(const Vec3& actual, const Vec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

TEST(CameraTest, ParsesFiveNumbers) {
  const auto camera = parse_camera_test(" 1 , 2,3 ,0, 0 ");
  ASSERT_TRUE(camera.has_value());
  // At (1, 2, 3) with the world's axes: it looks along -Z.
  EXPECT_EQ(camera->translation, (Vec3{1, 2, 3}));
  EXPECT_EQ(camera->side, (Vec3{1, 0, 0}));
  EXPECT_EQ(camera->up, (Vec3{0, 1, 0}));
  EXPECT_EQ(camera->back, (Vec3{0, 0, 1}));

  const auto other = parse_camera_test("+1.5,-2e1,3.,90,-45");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->translation, (Vec3{1.5f, -20, 3}));
}

TEST(CameraTest, RefusesAnythingButFiveNumbers) {
  for (const std::string text : {"1,2,3,0", "1,2,3,0,0,0", "1,2,,0,0", "1,2,x,0,0", "", "1 2 3 0 0", "1,2,3,0,0,",
                                 "1,2,3,0,0x", "1,2,3,--1,0"}) {
    EXPECT_FALSE(parse_camera_test(text).has_value()) << "'" << text << "'";
  }
}

TEST(CameraTest, AxesFollowYawAndPitch) {
  struct Case {
    float yaw, pitch;
  };
  for (const Case c : std::vector<Case>{{90, 0}, {-30, 20}, {180, -60}, {45, 89}}) {
    const CameraTestTransform t = camera_from_angles(0, 0, 0, c.yaw, c.pitch);
    const float yaw = c.yaw * 0.017453292f, pitch = c.pitch * 0.017453292f;
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    const std::string what = std::to_string(c.yaw) + "/" + std::to_string(c.pitch);
    expect_near(t.side, {cy, 0, -sy}, what + " side");
    expect_near(t.up, {-sy * sp, cp, -cy * sp}, what + " up");
    expect_near(t.back, {sy * cp, sp, cy * cp}, what + " back");
  }
  // Yaw 90 looks along -X.
  const CameraTestTransform turned = camera_from_angles(0, 0, 0, 90, 0);
  expect_near({-turned.back[0], -turned.back[1], -turned.back[2]}, {-1, 0, 0}, "yaw 90 view");
}

TEST(CameraTest, NoSideAxisLeavesSideAndUpZero) {
  const auto camera = parse_camera_test("1,2,3,0,nan");
  ASSERT_TRUE(camera.has_value());
  EXPECT_EQ(camera->side, (Vec3{0, 0, 0}));
  EXPECT_EQ(camera->up, (Vec3{0, 0, 0}));
}

TEST(CameraTest, TheFirstStoredFixtureStays) {
  const CameraTestTransform first = camera_from_angles(1, 2, 3, 0, 0);
  store_camera_test_transform(first);
  store_camera_test_transform(camera_from_angles(9, 9, 9, 10, 10));
  EXPECT_EQ(camera_test_transform(), first);
}

}  // namespace
}  // namespace zarvok::app
