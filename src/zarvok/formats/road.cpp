#include "zarvok/formats/road.hpp"

#include <algorithm>
#include <cstring>

#include "base/check.hpp"

namespace zarvok::formats {

namespace {

constexpr std::uint32_t kVertexSize = 56;
constexpr std::uint32_t kMaxVertices = 65536;

template <std::size_t N>
std::array<float, N> floats_at(const std::uint8_t* p) {
  std::array<float, N> out;
  std::memcpy(out.data(), p, N * 4);
  return out;
}

template <std::size_t N>
bool any_non_finite(const std::vector<std::array<float, N>>& list) {
  for (const auto& a : list) {
    for (float x : a) {
      if (non_finite_bits(x)) return true;
    }
  }
  return false;
}

}  // namespace

bool road_has_non_finite(const RoadMesh& m) {
  return any_non_finite(m.positions) || any_non_finite(m.uv0) || any_non_finite(m.uv1) || any_non_finite(m.normals) ||
         any_non_finite(m.tangents);
}

ReadResult<RoadMesh> read_road(std::span<const std::uint8_t> bytes) {
  ByteReader r(bytes, "road");
  ZK_TRY(magic, r.take(4));
  if (std::memcmp(magic->data(), "road", 4) != 0) return unsupported("road: unsupported header");
  ZK_TRY(zero, r.read_u32());
  if (*zero != 0) return unsupported("road: unsupported header");
  ZK_TRY(version, r.read_u32());
  if (*version != 2) return unsupported("road: unsupported header");
  ZK_TRY(n, r.read_u32());
  ZK_TRY(vertex_size, r.read_u32());
  if (*vertex_size != kVertexSize || *n < 1 || *n > kMaxVertices) {
    return unsupported("road: unsupported vertex layout/count");
  }
  ZK_TRY(vertices, r.take(std::uint64_t{*n} * kVertexSize));

  RoadMesh mesh;
  mesh.positions.reserve(*n);
  mesh.colors.reserve(*n);
  mesh.uv0.reserve(*n);
  mesh.uv1.reserve(*n);
  mesh.normals.reserve(*n);
  mesh.tangents.reserve(*n);
  for (std::uint32_t i = 0; i < *n; ++i) {
    const std::uint8_t* v = vertices->data() + std::size_t{i} * kVertexSize;
    mesh.positions.push_back(floats_at<3>(v));
    mesh.colors.push_back({v[14] / 255.0f, v[13] / 255.0f, v[12] / 255.0f, v[15] / 255.0f});
    mesh.uv0.push_back(floats_at<2>(v + 16));
    mesh.uv1.push_back(floats_at<2>(v + 24));
    mesh.normals.push_back(floats_at<3>(v + 32));
    mesh.tangents.push_back(floats_at<3>(v + 44));
  }

  ZK_TRY(m, r.read_u32());
  ZK_TRY(indices, r.read_u16_array(*m));
  const bool indices_ok = *m != 0 && *m % 3 == 0 && r.at_end() &&
                          std::all_of(indices->begin(), indices->end(), [&](std::uint16_t x) { return x < *n; });
  if (!indices_ok) return malformed("road: invalid triangle indices or trailing bytes");
  mesh.indices = std::move(*indices);
  if (road_has_non_finite(mesh)) return malformed("road: non-finite vertex");
  return mesh;
}

}  // namespace zarvok::formats
