#include "zarvok/formats/mesh.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/check.hpp"
#include "base/strings.hpp"
#include "zarvok/formats/le_array.hpp"

namespace zarvok::formats {

namespace {

constexpr std::uint32_t kMagic = 0xBBC88034u;
constexpr std::size_t kMaxSubmeshes = 1000;

struct Submesh {
  std::uint32_t vertex_count;
  std::uint32_t triangle_count;
  std::uint8_t uv_sets;
  std::uint8_t color_sets;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Widens 16-bit indices to 32 bits and returns the largest (0 for none). Kept apart so it vectorises.
[[gnu::noinline]] std::uint16_t widen_indices(const std::uint8_t* src, std::uint32_t* dst, std::size_t n) {
  std::uint16_t largest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t x;
    std::memcpy(&x, src + 2 * i, 2);
    dst[i] = x;
    largest = x > largest ? x : largest;
  }
  return largest;
}

[[gnu::noinline]] bool all_finite(const float* values, std::size_t n) {
  std::uint32_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, values + i, 4);
    bad |= (bits & 0x7FFFFFFFu) > 0x7F7FFFFFu;
  }
  return bad == 0;
}

ReadResult<void> read_skeleton(ByteReader& r, MeshData& mesh) {
  ZK_TRY(count, r.read_u16());
  const std::uint64_t b = *count;
  ZK_TRY(parents, r.read_bytes(b));
  mesh.bone_names.reserve(b);
  for (std::uint64_t i = 0; i < b; ++i) {
    ZK_TRY(name, r.read_fixed_str(32));
    mesh.bone_names.push_back(std::move(*name));
  }
  ZK_TRY(extra, r.read_u8());
  if (*extra != 0) ZK_TRY_VOID(r.skip(b * 7 * 4));
  ZK_TRY(matrices, r.read_f32_array(b * 16));
  ZK_TRY(end_flag, r.read_u8());
  if (*end_flag != 0) return malformed("mesh: unexpected skeleton flag");
  mesh.bone_parents.reserve(b);
  for (std::uint8_t p : *parents) mesh.bone_parents.push_back(p == 255 ? -1 : static_cast<std::int32_t>(p));
  mesh.bone_matrices = std::move(*matrices);
  return {};
}

}  // namespace

ReadResult<MeshData> read_mesh(std::span<const std::uint8_t> bytes) {
  ByteReader r(bytes, "mesh");
  ZK_TRY(magic, r.read_u32());
  ZK_TRY(version, r.read_u16());
  ZK_TRY(five, r.read_u16());
  ZK_TRY(skinned, r.read_u32());
  if (*magic != kMagic || (*version != 2 && *version != 3) || *five != 5 || *skinned > 1) {
    return unsupported("mesh: unsupported header");
  }

  MeshData mesh;
  if (*skinned == 1) ZK_TRY_VOID(read_skeleton(r, mesh));

  ZK_TRY(declared_end, r.read_u32());

  std::vector<Submesh> submeshes;
  for (;;) {
    const std::size_t at = r.pos();
    ZK_TRY(peek, r.read_u16());
    if (*peek == 1) break;
    ZK_TRY_VOID(r.seek(at));
    if (submeshes.size() == kMaxSubmeshes) return malformed("mesh: unterminated submesh table");
    ZK_TRY(vc, r.read_u32());
    ZK_TRY(tc, r.read_u32());
    ZK_TRY(uv_sets, r.read_u8());
    ZK_TRY(color_sets, r.read_u8());
    submeshes.push_back({*vc, *tc, *uv_sets, *color_sets});
  }

  ZK_TRY(v_count, r.read_u32());
  ZK_TRY(t_count, r.read_u32());
  const std::uint64_t v = *v_count, t = *t_count;
  std::uint64_t v_sum = 0, t_sum = 0;
  for (const Submesh& s : submeshes) {
    v_sum = saturating_add(v_sum, s.vertex_count);
    t_sum = saturating_add(t_sum, s.triangle_count);
  }
  if (submeshes.empty() || v_sum != v || t_sum != t) return malformed("mesh: submesh counts disagree");

  ZK_TRY(positions, r.read_f32_array(v * 3));
  ZK_TRY(normals, r.read_f32_array(v * 3));
  mesh.positions = std::move(*positions);
  mesh.normals = std::move(*normals);
  ZK_TRY(tangent_flag, r.read_u16());
  if (*tangent_flag > 1) return malformed("mesh: bad tangent flag");
  if (*tangent_flag == 1) {
    ZK_TRY(tangents, r.read_f32_array(v * 3));
    mesh.tangents = std::move(*tangents);
  }

  // Indices are widened here; the range check waits for its place after the layout check.
  ZK_TRY(raw_indices, r.take_array(t * 3, 2));
  mesh.indices.resize(static_cast<std::size_t>(t * 3));
  const std::uint16_t max_index = widen_indices(raw_indices->data(), mesh.indices.data(), mesh.indices.size());

  // Streams that not every submesh has are built in vertex order: each submesh's values are appended after
  // padding the stream up to its first vertex, so every value is written once.
  const std::size_t vertices = static_cast<std::size_t>(v);
  mesh.uv0.reserve(vertices * 2);
  std::vector<float>* extra_uv[3] = {&mesh.uv1, &mesh.uv2, &mesh.uv3};
  bool extra_used[3] = {false, false, false};
  mesh.vertex_ranges.reserve(submeshes.size());
  std::uint64_t first = 0;
  for (const Submesh& s : submeshes) {
    mesh.vertex_ranges.push_back({first, first + s.vertex_count});
    for (unsigned set = 0; set < s.uv_sets; ++set) {
      ZK_TRY(uv, r.take_array(std::uint64_t{s.vertex_count} * 2, 4));
      if (set > 3) continue;  // further sets are read and dropped
      std::vector<float>& target = set == 0 ? mesh.uv0 : *extra_uv[set - 1];
      if (set > 0 && !extra_used[set - 1]) {
        extra_used[set - 1] = true;
        target.reserve(vertices * 2);
      }
      target.resize(static_cast<std::size_t>(first * 2), 0.0f);
      le_append(target, *uv);
    }
    first += s.vertex_count;
  }
  mesh.uv0.resize(vertices * 2, 0.0f);
  for (int k = 0; k < 3; ++k) {
    if (extra_used[k]) extra_uv[k]->resize(vertices * 2, 0.0f);
  }

  first = 0;
  bool colored = false;
  for (const Submesh& s : submeshes) {
    ZK_TRY(colors, r.take_array(std::uint64_t{s.vertex_count} * 4 * s.color_sets, 1));
    if (s.color_sets != 0) {
      if (!colored) {
        colored = true;
        mesh.colors.reserve(vertices * 4);
      }
      mesh.colors.resize(static_cast<std::size_t>(first * 4), 1.0f);
      mesh.colors.resize(static_cast<std::size_t>((first + s.vertex_count) * 4));
      const std::uint8_t* c = colors->data();
      float* out = mesh.colors.data() + first * 4;
      for (std::uint64_t i = 0; i < s.vertex_count; ++i) {
        out[4 * i + 0] = c[4 * i + 2] / 255.0f;
        out[4 * i + 1] = c[4 * i + 1] / 255.0f;
        out[4 * i + 2] = c[4 * i + 0] / 255.0f;
        out[4 * i + 3] = c[4 * i + 3] / 255.0f;
      }
    }
    first += s.vertex_count;
  }
  if (colored) mesh.colors.resize(vertices * 4, 1.0f);

  if (*skinned == 1) {
    ZK_TRY(bone_indices, r.read_bytes(v * 4));
    ZK_TRY(bone_weights, r.read_f32_array(v * 4));
    mesh.bone_indices = std::move(*bone_indices);
    mesh.bone_weights = std::move(*bone_weights);
  }

  if (*version == 3 && r.pos() != *declared_end) return malformed("mesh: v3 layout differs from v2");
  if (!mesh.indices.empty() && max_index >= v) return malformed("mesh: index out of range");

  mesh.submesh_ranges.reserve(submeshes.size());
  std::uint64_t first_index = 0;
  for (std::size_t k = 0; k < submeshes.size(); ++k) {
    const std::uint64_t count = std::uint64_t{submeshes[k].triangle_count} * 3;
    mesh.submesh_ranges.push_back({k, static_cast<std::uint32_t>(first_index), static_cast<std::uint32_t>(count)});
    first_index += count;
  }

  if (!all_finite(mesh.positions.data(), mesh.positions.size() / 3 * 3)) return malformed("mesh: non-finite position");
  float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  const float* p = mesh.positions.data();
  const std::size_t whole = mesh.positions.size() / 3;
  for (std::size_t i = 0; i < whole; ++i) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[3 * i + k]);
      hi[k] = std::max(hi[k], p[3 * i + k]);
    }
  }
  mesh.bounds = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
  return mesh;
}

const std::unordered_map<std::string, std::size_t>& mesh_bone_index(const MeshData& mesh) {
  return mesh.bone_index.get([&] {
    std::unordered_map<std::string, std::size_t> map;
    map.reserve(mesh.bone_names.size());
    for (std::size_t i = 0; i < mesh.bone_names.size(); ++i) map[mesh.bone_names[i]] = i;
    return map;
  });
}

const std::vector<std::string>& mesh_lower_bone_names(const MeshData& mesh) {
  return mesh.lower_bone_names.get([&] {
    std::vector<std::string> names;
    names.reserve(mesh.bone_names.size());
    for (const std::string& n : mesh.bone_names) names.push_back(base::ascii_lower(n));
    return names;
  });
}

}  // namespace zarvok::formats
