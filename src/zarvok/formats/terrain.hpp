// Terrain chunks: one square tile of 33 x 33 heights, water, per-texel maps and a collision triangle list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zarvok/formats/reader.hpp"

namespace zarvok::formats {

inline constexpr std::size_t kTerrainGridVertices = 33 * 33;
inline constexpr std::size_t kTerrainMapBytes = 64 * 64 * 4;

struct TerrainChunk {
  std::vector<float> heights;         // 1,089: index z * 33 + x
  std::vector<float> height_triples;  // three per vertex, in [-1, 1]
  std::vector<std::uint32_t> height_words;
  std::vector<float> header_values;  // 128 when the tile header carries them
  std::vector<std::uint8_t> water_mask;
  std::vector<std::uint32_t> water_words;
  std::vector<float> vertex_triples;    // three per vertex, in [-1, 1]
  std::vector<std::uint8_t> layer_map;  // 64 x 64 texels of four channels
  std::vector<std::uint8_t> blend_map;
  std::string text_13;
  std::string text_25;
  std::optional<float> water;
  std::array<float, 4> rect_13{0, 0, 1, 1};
  std::array<float, 4> vector_15{0, 1, 1, 1};
  std::optional<std::array<float, 4>> colour_map_uv;
  std::int32_t tile_x = 0;
  std::int32_t tile_z = 0;
  float cell_size = 31.25f;
  std::uint32_t header_word = 0;
  std::uint32_t tileset_index = 0;
  bool has_layer_alpha = false;
};

// Triangles over the grid and, per cell (z * 32 + x), the numbers of the triangles that cover it.
struct TriangleIndex {
  std::vector<std::array<std::uint16_t, 3>> triangles;
  std::vector<std::vector<std::uint32_t>> cells;
};

struct TerrainHit {
  float height = 0;
  std::array<float, 3> normal{};
};

// `full` keeps the render-only blocks; the last triangle list of the file replaces `triangle_list`.
ReadResult<TerrainChunk> read_terrain_chunk(std::span<const std::uint8_t> bytes,
                                            std::vector<std::uint16_t>& triangle_list, bool full);
ReadResult<TerrainChunk> read_terrain_chunk_full(std::span<const std::uint8_t> bytes);
ReadResult<std::pair<TerrainChunk, std::optional<TriangleIndex>>> read_terrain_chunk_for_collision(
    std::span<const std::uint8_t> bytes);

float terrain_grid_height(const TerrainChunk& chunk, double x, double z);
std::optional<TerrainHit> terrain_surface_at(const TriangleIndex& index, const TerrainChunk& chunk, double x, double z);
std::vector<std::array<std::uint16_t, 3>> triangles_in_cells(const TriangleIndex& index, std::uint32_t x0,
                                                             std::uint32_t x1, std::uint32_t z0, std::uint32_t z1);
std::optional<TriangleIndex> build_triangle_index(std::span<const std::uint16_t> list);

// Decodes one plane of `size` bytes into one channel of a 64 x 64 four-channel image.
ReadResult<void> decode_plane(ByteReader& reader, std::uint32_t size, std::span<std::uint8_t> image, unsigned channel);
// A u32 byte length, then that many bytes as UTF-8 (invalid sequences replaced).
ReadResult<std::string> read_len_str(ByteReader& reader);

}  // namespace zarvok::formats
