#include "zarvok/formats/road.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

RoadFile triangle() {
  RoadFile f;
  for (int i = 0; i < 3; ++i) {
    RoadVertex v;
    v.position = {float(i), 0.5f, -float(i)};
    v.uv0 = {0.25f * i, 1};
    v.uv1 = {0.5f, 0.125f * i};
    v.normal = {0, 1, 0};
    v.tangent = {0, 0, 4};  // long tangents mark a mirrored frame; the reader keeps them as stored
    f.vertices.push_back(v);
  }
  f.vertices[1].color_bgra = {0x10, 0x20, 0x30, 0xFF};
  f.vertices[2].color_bgra = {0, 0, 0, 0};
  f.indices = {0, 1, 2};
  return f;
}

TEST(RoadTest, ReadsEveryVertexFieldInFileOrder) {
  auto mesh = read_road(write_road(triangle()));
  ASSERT_TRUE(mesh) << mesh.error().message;
  ASSERT_EQ(mesh->positions.size(), 3u);
  EXPECT_EQ(mesh->positions[2], (std::array<float, 3>{2, 0.5f, -2}));
  EXPECT_EQ(mesh->uv0[1], (std::array<float, 2>{0.25f, 1}));
  EXPECT_EQ(mesh->uv1[2], (std::array<float, 2>{0.5f, 0.25f}));
  EXPECT_EQ(mesh->normals[0], (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(mesh->tangents[0], (std::array<float, 3>{0, 0, 4}));
  EXPECT_EQ(mesh->colors[0], (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(mesh->colors[1][0], 0x30 / 255.0f);
  EXPECT_FLOAT_EQ(mesh->colors[1][1], 0x20 / 255.0f);
  EXPECT_FLOAT_EQ(mesh->colors[1][2], 0x10 / 255.0f);
  EXPECT_FLOAT_EQ(mesh->colors[1][3], 1.0f);
  EXPECT_EQ(mesh->colors[2][3], 0.0f);  // transparent is valid
  EXPECT_EQ(mesh->indices, (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST(RoadTest, LargestVertexCountAddressesEveryVertex) {
  RoadFile f = triangle();
  f.vertices.resize(65536);
  f.indices = {0, 65535, 32768};
  auto mesh = read_road(write_road(f));
  ASSERT_TRUE(mesh) << mesh.error().message;
  EXPECT_EQ(mesh->positions.size(), 65536u);
  f.vertex_count = 65537;
  EXPECT_EQ(read_road(write_road(f)).error().message, "road: unsupported vertex layout/count");
}

TEST(RoadTest, BrokenFilesFailWithTheirMessages) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  const Bytes good = write_road(triangle());
  cases.push_back({"3 bytes", Bytes(good.begin(), good.begin() + 3), "road: truncated at 0"});
  cases.push_back({"magic only", Bytes(good.begin(), good.begin() + 4), "road: truncated at 4"});
  auto with = [&](std::string what, auto change, std::string error) {
    RoadFile f = triangle();
    change(f);
    cases.push_back({std::move(what), write_road(f), std::move(error)});
  };
  with(
      "magic", [](RoadFile& f) { f.magic = "ROAD"; }, "road: unsupported header");
  with(
      "zero word", [](RoadFile& f) { f.zero = 1; }, "road: unsupported header");
  with(
      "version", [](RoadFile& f) { f.version = 1; }, "road: unsupported header");
  with(
      "vertex size", [](RoadFile& f) { f.vertex_size = 52; }, "road: unsupported vertex layout/count");
  with(
      "no vertices", [](RoadFile& f) { f.vertex_count = 0; }, "road: unsupported vertex layout/count");
  with(
      "vertices past end", [](RoadFile& f) { f.vertex_count = 4; }, "road: truncated at 20");
  with(
      "no indices", [](RoadFile& f) { f.indices.clear(); }, "road: invalid triangle indices or trailing bytes");
  with(
      "not triangles",
      [](RoadFile& f) {
        f.indices = {0, 1};
      },
      "road: invalid triangle indices or trailing bytes");
  with(
      "index",
      [](RoadFile& f) {
        f.indices = {0, 1, 3};
      },
      "road: invalid triangle indices or trailing bytes");
  with(
      "trailing", [](RoadFile& f) { f.trailing = {0}; }, "road: invalid triangle indices or trailing bytes");
  with(
      "index count", [](RoadFile& f) { f.index_count = 1000000; }, "road: count 1000000 out of range at 192");
  with(
      "short indices", [](RoadFile& f) { f.index_count = 6; }, "road: truncated at 192");
  with(
      "nan tangent", [](RoadFile& f) { f.vertices[2].tangent[1] = std::numeric_limits<float>::quiet_NaN(); },
      "road: non-finite vertex");
  with(
      "inf uv", [](RoadFile& f) { f.vertices[0].uv1[0] = std::numeric_limits<float>::infinity(); },
      "road: non-finite vertex");
  for (const Case& c : cases) {
    auto mesh = read_road(c.bytes);
    ASSERT_FALSE(mesh) << c.what;
    EXPECT_EQ(mesh.error().message, c.error) << c.what;
  }
}

}  // namespace
}  // namespace zarvok::formats
