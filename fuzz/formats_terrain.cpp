// Terrain chunks from hostile bytes, with the collision index and the height queries.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/terrain.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvok::formats;
  (void)read_terrain_chunk_full({data, size});
  auto chunk = read_terrain_chunk_for_collision({data, size});
  if (!chunk) return 0;
  for (double x : {-1e9, -500.0, 0.0, 123.4, 499.99, 1e9}) {
    (void)terrain_grid_height(chunk->first, x, -x);
    if (chunk->second) (void)terrain_surface_at(*chunk->second, chunk->first, x, x * 0.5);
  }
  if (chunk->second) (void)triangles_in_cells(*chunk->second, 3, 40, 0, 31);
  return 0;
}
