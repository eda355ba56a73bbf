// Mesh files: vertex streams, triangle lists split into submeshes and, for skinned models, a skeleton.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/check.hpp"
#include "zarvok/formats/reader.hpp"

namespace zarvok::formats {

// A value built at most once, on whichever thread asks first (others wait), then shared by reference. It belongs
// to the record that holds it: a copy of the record starts unbuilt (its data may change before it is asked), and
// a move takes the built value along with the data it was built from.
template <class T>
class SetOnce {
 public:
  SetOnce() = default;
  SetOnce(const SetOnce&) : SetOnce() {}
  SetOnce& operator=(const SetOnce& other) {
    if (this != &other) cell_ = std::make_unique<Cell>();
    return *this;
  }
  SetOnce(SetOnce&&) noexcept = default;
  SetOnce& operator=(SetOnce&&) noexcept = default;
  ~SetOnce() = default;

  template <class Build>
  const T& get(Build&& build) const {
    ZK_INVARIANT(cell_ != nullptr, "a lazily built lookup was asked of a record that was moved away");
    std::call_once(cell_->once, [&] { cell_->value = build(); });
    return cell_->value;
  }

 private:
  struct Cell {
    std::once_flag once;
    T value{};
  };
  std::unique_ptr<Cell> cell_ = std::make_unique<Cell>();
};

struct SubmeshRange {
  std::uint64_t submesh = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  bool operator==(const SubmeshRange&) const = default;
};

struct VertexRange {
  std::uint64_t first_vertex = 0;
  std::uint64_t end_vertex = 0;
  bool operator==(const VertexRange&) const = default;
};

struct MeshData {
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> normals;    // 3 per vertex
  std::vector<float> uv0;        // 2 per vertex
  std::vector<float> uv1, uv2, uv3;
  std::vector<float> tangents;
  std::vector<float> colors;  // r, g, b, a in 0..1 per vertex
  std::vector<std::uint32_t> indices;
  std::vector<SubmeshRange> submesh_ranges;
  std::vector<VertexRange> vertex_ranges;
  std::vector<std::string> bone_names;
  std::vector<std::int32_t> bone_parents;
  std::vector<float> bone_matrices;  // 16 per bone
  std::vector<std::uint8_t> bone_indices;
  std::vector<float> bone_weights;
  SetOnce<std::unordered_map<std::string, std::size_t>> bone_index;
  SetOnce<std::vector<std::string>> lower_bone_names;
  std::array<float, 6> bounds{};  // min x, y, z, max x, y, z
};

ReadResult<MeshData> read_mesh(std::span<const std::uint8_t> bytes);

// Bone name to its position in bone_names (the later position for a repeated name); built on first use.
const std::unordered_map<std::string, std::size_t>& mesh_bone_index(const MeshData& mesh);
// Bone names with ASCII letters lower-cased, in order; built on first use.
const std::vector<std::string>& mesh_lower_bone_names(const MeshData& mesh);

}  // namespace zarvok::formats
