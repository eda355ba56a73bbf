// Mesh files from hostile bytes, including the bone lookups built on first use.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto mesh = zarvok::formats::read_mesh({data, size});
  if (!mesh) return 0;
  // Every index addresses a vertex; every range stays inside its list.
  for (std::uint32_t i : mesh->indices) {
    if (std::size_t{i} * 3 >= mesh->positions.size()) __builtin_trap();
  }
  for (const auto& r : mesh->vertex_ranges) {
    if (r.end_vertex * 3 > mesh->positions.size()) __builtin_trap();
  }
  (void)zarvok::formats::mesh_bone_index(*mesh);
  (void)zarvok::formats::mesh_lower_bone_names(*mesh);
  return 0;
}
