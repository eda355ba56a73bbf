// Road files: one triangle mesh laid over the terrain.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zarvok/formats/reader.hpp"

namespace zarvok::formats {

struct RoadMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 4>> colors;  // red, green, blue, alpha in 0..1
  std::vector<std::array<float, 2>> uv0;     // first texture coordinates
  std::vector<std::array<float, 2>> uv1;     // second (light-map) texture coordinates
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 3>> tangents;
  std::vector<std::uint16_t> indices;  // every three form a triangle
};

ReadResult<RoadMesh> read_road(std::span<const std::uint8_t> bytes);

// True when any float of the positions, texture coordinates, normals or tangents is infinite or NaN.
bool road_has_non_finite(const RoadMesh& mesh);

}  // namespace zarvok::formats
