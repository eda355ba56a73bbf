#include "zarvok/formats/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.hpp"

namespace zarvok::formats {

namespace {

constexpr std::uint32_t kGrid = 32;
constexpr std::size_t kWordBlock = 4356;  // 1,089 32-bit words
constexpr std::size_t kTripleCount = 3267;

std::vector<float> unorm_triples(std::span<const std::uint8_t> raw) {
  std::vector<float> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint16_t v;
    std::memcpy(&v, raw.data() + 2 * i, 2);
    out[i] = static_cast<float>(v / 32767.5 - 1.0);
  }
  return out;
}

std::vector<std::uint32_t> words(std::span<const std::uint8_t> raw) {
  std::vector<std::uint32_t> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

ReadResult<void> read_tile_header(ByteReader& r, TerrainChunk& chunk) {
  const std::uint64_t t = r.pos() - 4;  // the tag's offset
  ZK_TRY(size, r.read_u32());
  // The header needs at least 32 bytes after its size field, however small the size it states.
  const std::uint64_t body = std::max<std::int64_t>(static_cast<std::int64_t>(*size) - 4, 32);
  ZK_TRY_VOID(r.need(body));
  const std::uint8_t* h = r.data().data() + t;
  std::uint32_t grid, header_word;
  std::int32_t tile_x, tile_z;
  float cell_size;
  std::memcpy(&grid, h + 12, 4);
  std::memcpy(&tile_x, h + 16, 4);
  std::memcpy(&tile_z, h + 20, 4);
  std::memcpy(&header_word, h + 28, 4);
  std::memcpy(&cell_size, h + 32, 4);
  if (grid != kGrid || !(cell_size > 0.0f && cell_size < 1000.0f)) return malformed("terrain chunk: unexpected grid");
  chunk.tile_x = tile_x;
  chunk.tile_z = tile_z;
  chunk.cell_size = cell_size;
  chunk.header_word = header_word;
  if (*size >= 548) {
    chunk.header_values.resize(128);
    std::memcpy(chunk.header_values.data(), h + 40, 512);
  } else {
    chunk.header_values.clear();
  }
  return r.seek(t + 4 + std::uint64_t{*size});
}

ReadResult<void> read_planes(ByteReader& r, TerrainChunk& chunk) {
  ZK_TRY(tileset, r.read_u32());
  ZK_TRY_VOID(r.skip(4));
  ZK_TRY(count, r.read_u32());
  if (*count > 16) return malformed("terrain chunk: bad plane count");
  chunk.tileset_index = *tileset;
  chunk.has_layer_alpha = false;
  for (auto* map : {&chunk.blend_map, &chunk.layer_map}) {
    map->assign(kTerrainMapBytes, 0);
    for (std::size_t i = 3; i < kTerrainMapBytes; i += 4) (*map)[i] = 255;
  }
  for (std::uint32_t p = 0; p < *count; ++p) {
    ZK_TRY(id, r.read_u32());
    ZK_TRY(size, r.read_u32());
    ZK_TRY_VOID(r.need(*size));
    if (*id <= 3) {
      ZK_TRY_VOID(decode_plane(r, *size, chunk.blend_map, *id));
    } else if (*id >= 128 && *id <= 131) {
      ZK_TRY_VOID(decode_plane(r, *size, chunk.layer_map, *id - 128));
      if (*id == 131) chunk.has_layer_alpha = true;
    } else {
      ZK_TRY_VOID(r.skip(*size));
    }
  }
  return {};
}

// Grid coordinate of a world coordinate along one axis, clamped to [0, 32]; NaN lands on 0.
double grid_coord(double p, double origin, double cell) {
  const double g = (p - origin) / cell;
  if (!(g > 0.0)) return 0.0;
  return std::min(g, 32.0);
}

struct GridPoint {
  double gx, gz;
  std::uint32_t ix, iz;
};

bool valid_grid(const TerrainChunk& c) { return c.heights.size() == kTerrainGridVertices && c.cell_size > 0.0f; }

GridPoint grid_point(const TerrainChunk& c, double x, double z) {
  const double cell = c.cell_size;
  const double extent = 32.0 * cell;
  const double ox = c.tile_x * extent - extent / 2, oz = c.tile_z * extent - extent / 2;
  GridPoint g;
  g.gx = grid_coord(x, ox, cell);
  g.gz = grid_coord(z, oz, cell);
  g.ix = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::floor(g.gx)), 31);
  g.iz = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::floor(g.gz)), 31);
  return g;
}

}  // namespace

ReadResult<std::string> read_len_str(ByteReader& r) {
  const std::size_t start = r.pos();
  ZK_TRY(len, r.read_u32());
  auto bytes = r.take(*len);
  if (!bytes) {
    (void)r.seek(start);
    return std::unexpected(bytes.error());
  }
  return utf8_lossy(*bytes);
}

ReadResult<void> decode_plane(ByteReader& r, std::uint32_t size, std::span<std::uint8_t> image, unsigned channel) {
  if (image.size() < kTerrainMapBytes || channel > 3) return malformed("terrain chunk: bad plane block");
  const std::size_t start = r.pos();
  if (size == 2) {
    ZK_TRY_VOID(r.skip(1));
    ZK_TRY(value, r.read_u8());
    for (std::size_t i = channel; i < kTerrainMapBytes; i += 4) image[i] = *value;
    return {};
  }
  for (std::size_t k = 0; k < 1024; ++k) {
    const std::size_t x = 2 * (k % 32), y = 2 * (k / 32);
    const std::size_t texel[4] = {y * 256 + x * 4, y * 256 + (x + 1) * 4, (y + 1) * 256 + x * 4,
                                  (y + 1) * 256 + (x + 1) * 4};
    ZK_TRY(kind, r.read_u8());
    if (*kind == 0) {
      ZK_TRY(value, r.read_u8());
      for (std::size_t t : texel) image[t + channel] = *value;
    } else if (*kind == 1) {
      ZK_TRY(values, r.take(4));
      for (int i = 0; i < 4; ++i) image[texel[i] + channel] = (*values)[i];
    } else {
      return malformed("terrain chunk: bad plane block");
    }
  }
  if (r.pos() - start != size) return malformed("terrain chunk: plane size");
  return {};
}

ReadResult<TerrainChunk> read_terrain_chunk(std::span<const std::uint8_t> bytes,
                                            std::vector<std::uint16_t>& triangle_list, bool full) {
  ByteReader r(bytes, "terrain chunk");
  ZK_TRY_VOID(r.skip(12));
  ZK_TRY(blocks, r.read_u32());
  if (*blocks > 16) return malformed("terrain chunk: bad header");
  for (std::uint32_t i = 0; i < *blocks; ++i) {
    ZK_TRY(len, r.read_u32());
    ZK_TRY_VOID(r.skip(*len));
  }

  TerrainChunk chunk;
  bool tile_header = false;
  bool more = true;
  while (more && !r.at_end()) {
    ZK_TRY(tag, r.read_u32());
    switch (*tag) {
      case 0:
        ZK_TRY_VOID(read_tile_header(r, chunk));
        tile_header = true;
        break;
      case 3: {
        ZK_TRY(grid, r.read_u32());
        ZK_TRY(level, r.read_f32());
        if (*grid != kGrid || non_finite_bits(*level)) return malformed("terrain chunk: invalid water grid or level");
        ZK_TRY_VOID(r.skip(2));
        ZK_TRY(mask, r.take(4096));
        ZK_TRY(water_words, r.take(kWordBlock));
        ZK_TRY_VOID(read_len_str(r));
        chunk.water = *level;
        chunk.water_mask.assign(mask->begin(), mask->begin() + 1024);
        if (full) {
          chunk.water_words = words(*water_words);
        } else {
          chunk.water_words.clear();
        }
        break;
      }
      case 4:
        ZK_TRY_VOID(read_len_str(r));
        break;
      case 5:
        ZK_TRY_VOID(r.skip(kWordBlock));
        break;
      case 9: {
        ZK_TRY(flags, r.read_u32());
        ZK_TRY(heights, r.read_f32_array(kTerrainGridVertices));
        ZK_TRY(triples, r.take_array(kTripleCount, 2));
        std::span<const std::uint8_t> bit6;
        if ((*flags & 0x40u) != 0) {
          ZK_TRY(block, r.take(kWordBlock));
          bit6 = *block;
        }
        if ((*flags & 0x80u) != 0) ZK_TRY_VOID(r.skip(kWordBlock));
        chunk.heights = std::move(*heights);
        chunk.height_triples = full ? unorm_triples(*triples) : std::vector<float>();
        chunk.height_words = full && !bit6.empty() ? words(bit6) : std::vector<std::uint32_t>();
        break;
      }
      case 13: {
        ZK_TRY(text, read_len_str(r));
        ZK_TRY(rect, r.read_f32_array(4));
        chunk.text_13 = std::move(*text);
        std::copy(rect->begin(), rect->end(), chunk.rect_13.begin());
        break;
      }
      case 14:
      case 26:
        ZK_TRY_VOID(r.skip(1));
        break;
      case 15: {
        ZK_TRY(word, r.read_u32());
        ZK_TRY(rest, r.read_f32_array(3));
        chunk.vector_15 = {static_cast<float>(*word), (*rest)[0], (*rest)[1], (*rest)[2]};
        break;
      }
      case 19: {
        ZK_TRY(triples, r.take_array(kTripleCount, 2));
        chunk.vertex_triples = full ? unorm_triples(*triples) : std::vector<float>();
        break;
      }
      case 22: {
        ZK_TRY(count, r.read_u32());
        ZK_TRY(raw, r.take(*count));
        triangle_list.resize(raw->size() / 2);
        if (!triangle_list.empty()) std::memcpy(triangle_list.data(), raw->data(), triangle_list.size() * 2);
        break;
      }
      case 23:
        ZK_TRY_VOID(read_planes(r, chunk));
        break;
      case 24: {
        ZK_TRY(uv, r.read_f32_array(4));
        if (std::any_of(uv->begin(), uv->end(), non_finite_bits)) {
          return malformed("terrain chunk: invalid colour map UV");
        }
        chunk.colour_map_uv = std::array<float, 4>{(*uv)[0], (*uv)[1], (*uv)[2], (*uv)[3]};
        break;
      }
      case 25: {
        ZK_TRY(text, read_len_str(r));
        chunk.text_25 = std::move(*text);
        break;
      }
      default:
        more = false;
        break;
    }
  }

  if (!tile_header || chunk.heights.size() != kTerrainGridVertices) {
    return malformed("terrain chunk: no tile header or heights");
  }
  for (float h : chunk.heights) {
    if (non_finite_bits(h) || std::fabs(h) > 100000.0f) return malformed("terrain chunk: bad height");
  }
  return chunk;
}

ReadResult<TerrainChunk> read_terrain_chunk_full(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> ignored;
  return read_terrain_chunk(bytes, ignored, true);
}

ReadResult<std::pair<TerrainChunk, std::optional<TriangleIndex>>> read_terrain_chunk_for_collision(
    std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> list;
  ZK_TRY(chunk, read_terrain_chunk(bytes, list, false));
  return std::pair{std::move(*chunk), build_triangle_index(list)};
}

std::optional<TriangleIndex> build_triangle_index(std::span<const std::uint16_t> list) {
  if (list.empty() || list.size() % 3 != 0) return std::nullopt;
  if (std::any_of(list.begin(), list.end(), [](std::uint16_t v) { return v > 1088; })) return std::nullopt;
  TriangleIndex index;
  index.cells.resize(32 * 32);
  index.triangles.reserve(list.size() / 3);
  for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
    const std::uint32_t number = static_cast<std::uint32_t>(index.triangles.size());
    index.triangles.push_back({list[i], list[i + 1], list[i + 2]});
    std::uint32_t min_x = 32, max_x = 0, min_z = 32, max_z = 0;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t x = list[i + k] % 33, z = list[i + k] / 33;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_z = std::min(min_z, z), max_z = std::max(max_z, z);
    }
    for (std::uint32_t z = min_z; z < max_z; ++z) {
      for (std::uint32_t x = min_x; x < max_x; ++x) index.cells[z * 32 + x].push_back(number);
    }
  }
  return index;
}

std::vector<std::array<std::uint16_t, 3>> triangles_in_cells(const TriangleIndex& index, std::uint32_t x0,
                                                             std::uint32_t x1, std::uint32_t z0, std::uint32_t z1) {
  std::vector<std::array<std::uint16_t, 3>> out;
  if (index.cells.size() != 32 * 32) return out;
  x0 = std::min(x0, 31u), x1 = std::min(x1, 31u), z0 = std::min(z0, 31u), z1 = std::min(z1, 31u);
  std::vector<bool> seen(index.triangles.size(), false);
  for (std::uint32_t z = z0; z <= z1 && z0 <= z1; ++z) {
    for (std::uint32_t x = x0; x <= x1 && x0 <= x1; ++x) {
      for (std::uint32_t t : index.cells[z * 32 + x]) {
        if (t < seen.size() && !seen[t]) {
          seen[t] = true;
          out.push_back(index.triangles[t]);
        }
      }
    }
  }
  return out;
}

float terrain_grid_height(const TerrainChunk& c, double x, double z) {
  if (!valid_grid(c)) return 0.0f;
  const GridPoint g = grid_point(c, x, z);
  const double fx = g.gx - g.ix, fz = g.gz - g.iz;
  const std::size_t v = std::size_t{g.iz} * 33 + g.ix;
  const double h00 = c.heights[v], h10 = c.heights[v + 1], h01 = c.heights[v + 33], h11 = c.heights[v + 34];
  double h;
  if ((g.ix + g.iz) % 2 == 0) {
    h = fz <= fx ? h00 + fx * (h10 - h00) + fz * (h11 - h10) : h00 + fz * (h01 - h00) + fx * (h11 - h01);
  } else {
    h = fx + fz <= 1.0 ? h00 + fx * (h10 - h00) + fz * (h01 - h00)
                       : h11 + (1.0 - fx) * (h01 - h11) + (1.0 - fz) * (h10 - h11);
  }
  return static_cast<float>(h);
}

std::optional<TerrainHit> terrain_surface_at(const TriangleIndex& index, const TerrainChunk& c, double x, double z) {
  if (!valid_grid(c) || index.cells.size() != 32 * 32) return std::nullopt;
  const GridPoint g = grid_point(c, x, z);
  const double cell = c.cell_size;
  for (std::uint32_t number : index.cells[g.iz * 32 + g.ix]) {
    if (number >= index.triangles.size()) continue;
    const auto& tri = index.triangles[number];
    double vx[3], vz[3], vh[3];
    bool in_grid = true;
    for (int k = 0; k < 3; ++k) {
      if (tri[k] >= kTerrainGridVertices) in_grid = false;
      vx[k] = tri[k] % 33;
      vz[k] = tri[k] / 33;
      vh[k] = in_grid ? c.heights[tri[k]] : 0.0;
    }
    if (!in_grid) continue;
    const double det = (vz[1] - vz[2]) * (vx[0] - vx[2]) + (vx[2] - vx[1]) * (vz[0] - vz[2]);
    if (std::fabs(det) < 1e-12) continue;
    const double wa = ((vz[1] - vz[2]) * (g.gx - vx[2]) + (vx[2] - vx[1]) * (g.gz - vz[2])) / det;
    const double wb = ((vz[2] - vz[0]) * (g.gx - vx[2]) + (vx[0] - vx[2]) * (g.gz - vz[2])) / det;
    const double wc = 1.0 - wa - wb;
    if (std::min({wa, wb, wc}) < -1e-9) continue;
    const double e1[3] = {(vx[1] - vx[0]) * cell, vh[1] - vh[0], (vz[1] - vz[0]) * cell};
    const double e2[3] = {(vx[2] - vx[0]) * cell, vh[2] - vh[0], (vz[2] - vz[0]) * cell};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0) {
      for (double& k : n) k /= len;
    }
    TerrainHit hit;
    hit.height = static_cast<float>(wa * vh[0] + wb * vh[1] + wc * vh[2]);
    hit.normal = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    return hit;
  }
  return std::nullopt;
}

}  // namespace zarvok::formats
