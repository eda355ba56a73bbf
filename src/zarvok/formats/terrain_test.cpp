#include "zarvok/formats/terrain.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

// Heights that make every vertex distinguishable: h(x, z) = x + 100 z.
std::vector<float> ramp() {
  std::vector<float> h(1089);
  for (int z = 0; z < 33; ++z) {
    for (int x = 0; x < 33; ++x) h[z * 33 + x] = static_cast<float>(x + 100 * z);
  }
  return h;
}

TerrainWriter minimal(TerrainTileHeader header = {}) {
  TerrainWriter w(2);
  w.tile_header(header).heights(ramp());
  return w;
}

// The two triangles of every cell, split along the diagonal from (x, z) to (x + 1, z + 1).
std::vector<std::uint16_t> grid_triangles() {
  std::vector<std::uint16_t> list;
  for (std::uint16_t z = 0; z < 32; ++z) {
    for (std::uint16_t x = 0; x < 32; ++x) {
      const std::uint16_t a = z * 33 + x, b = a + 1, c = a + 33, d = a + 34;
      list.insert(list.end(), {a, b, d, a, d, c});
    }
  }
  return list;
}

Bytes plane_block_coded(std::uint8_t base) {
  ByteWriter w;
  for (int k = 0; k < 1024; ++k) {
    if (k == 33) {
      w.u8(1).u8(10).u8(11).u8(12).u8(13);
    } else {
      w.u8(0).u8(base);
    }
  }
  return w.out;
}

TEST(TerrainTest, ReadsTileHeaderHeightsAndRecords) {
  TerrainTileHeader header;
  header.tile_x = -2;
  header.tile_z = 3;
  header.header_word = 0xABCD;
  header.cell_size = 999.9f;
  header.header_values.assign(128, 0.5f);
  TerrainWriter w = minimal(header);
  w.water(32, 12.5f)
      .record(4, ByteWriter{}.len_str("ignored").out)
      .record(5, Bytes(4356, 0))
      .record(13, ByteWriter{}.len_str("t\xFF").f32s({1, 2, 3, 4}).out)
      .record(14, {7})
      .record(15, ByteWriter{}.u32(5).f32s({6, 7, 8}).out)
      .record(19, ByteWriter{}.u16s(std::vector<std::uint16_t>(3267, 65535)).out)
      .record(24, ByteWriter{}.f32s({0.1f, 0.2f, 0.3f, 0.4f}).out)
      .record(25, ByteWriter{}.len_str("text").out)
      .record(26, {1});
  auto c = read_terrain_chunk_full(w.bytes());
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->tile_x, -2);
  EXPECT_EQ(c->tile_z, 3);
  EXPECT_EQ(c->header_word, 0xABCDu);
  EXPECT_EQ(c->cell_size, 999.9f);
  EXPECT_EQ(c->header_values, std::vector<float>(128, 0.5f));
  EXPECT_EQ(c->heights, ramp());
  ASSERT_EQ(c->height_triples.size(), 3267u);
  EXPECT_NEAR(c->height_triples[0], 32768 / 32767.5 - 1, 1e-7);
  EXPECT_EQ(c->water, 12.5f);
  EXPECT_EQ(c->water_mask, std::vector<std::uint8_t>(1024, 1));
  ASSERT_EQ(c->water_words.size(), 1089u);
  EXPECT_EQ(c->water_words[3], 6u);
  EXPECT_EQ(c->text_13, "t\xEF\xBF\xBD");
  EXPECT_EQ(c->rect_13, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(c->vector_15, (std::array<float, 4>{5, 6, 7, 8}));
  EXPECT_EQ(c->vertex_triples, std::vector<float>(3267, 1.0f));
  EXPECT_EQ(c->colour_map_uv, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(c->text_25, "text");
}

TEST(TerrainTest, DefaultsAndTheTileHeaderSizes) {
  TerrainTileHeader small;
  small.size = 40;  // below 548: no header values
  auto c = read_terrain_chunk_full(minimal(small).bytes());
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_TRUE(c->header_values.empty());
  EXPECT_EQ(c->rect_13, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(c->vector_15, (std::array<float, 4>{0, 1, 1, 1}));
  EXPECT_FALSE(c->water);
  EXPECT_FALSE(c->colour_map_uv);
  EXPECT_TRUE(c->layer_map.empty());

  // A stated size of 0 still reads the 32 header bytes (no unsigned wrap-around), and the next record starts
  // 4 bytes after the tag: here the size field itself, read as a second tile header whose size is 36.
  {
    TerrainWriter w;
    w.w.u32(0).u32(0).u32(36).u32(32).i32(32).i32(5).i32(0).u32(0).f32(31.25f).f32(31.25f).u32(0);
    w.heights(ramp());
    auto r = read_terrain_chunk_full(w.bytes());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->tile_x, 5);
    EXPECT_EQ(r->tile_z, 0);
  }
  Bytes cut = minimal().bytes();
  cut.resize(16 + 38);
  // The header needs max(size - 4, 32) bytes after its size field (two 7-byte header blocks come first).
  EXPECT_EQ(read_terrain_chunk_full(cut).error().message, "terrain chunk: truncated at 38");
}

TEST(TerrainTest, UnknownTagEndsTheRecords) {
  TerrainWriter w = minimal();
  w.record(1, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(read_terrain_chunk_full(w.bytes()));
  TerrainWriter three = minimal();
  three.w.u8(0).u8(0).u8(0);
  EXPECT_EQ(read_terrain_chunk_full(three.bytes()).error().message,
            fmt::format("terrain chunk: truncated at {}", three.bytes().size() - 3));
}

TEST(TerrainTest, CollisionReadStepsOverRenderBlocks) {
  TerrainWriter w(0);
  w.tile_header({}).water(32, 1).heights(ramp(), 0xC0).record(19, Bytes(6534, 0)).triangles(grid_triangles());
  w.record(15, ByteWriter{}.u32(1).f32s({2, 3, 4}).out);  // read after the skipped blocks: same byte positions
  auto full = read_terrain_chunk_full(w.bytes());
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->height_words.size(), 1089u);
  EXPECT_EQ(full->height_words[5], 5u);
  auto collision = read_terrain_chunk_for_collision(w.bytes());
  ASSERT_TRUE(collision) << collision.error().message;
  const TerrainChunk& c = collision->first;
  EXPECT_TRUE(c.water_words.empty() && c.height_triples.empty() && c.height_words.empty() && c.vertex_triples.empty());
  EXPECT_EQ(c.water_mask.size(), 1024u);
  EXPECT_EQ(c.vector_15, (std::array<float, 4>{1, 2, 3, 4}));
  ASSERT_TRUE(collision->second);
  EXPECT_EQ(collision->second->triangles.size(), 2048u);
}

TEST(TerrainTest, PlanesFillBlendAndLayerMaps) {
  ByteWriter planes;
  planes.u32(9).u32(0).u32(5);
  planes.u32(2).u32(2).u8(0xEE).u8(7);                        // blend channel 2, all texels
  planes.u32(128).u32(2048 + 3).bytes(plane_block_coded(4));  // layer channel 0, block coded
  planes.u32(5).u32(3).u8(1).u8(2).u8(3);                     // unknown id: skipped
  planes.u32(131).u32(2).u8(0).u8(200);                       // layer alpha
  planes.u32(0).u32(2).u8(0).u8(1);
  TerrainWriter w = minimal();
  w.record(23, planes.out);
  auto c = read_terrain_chunk_full(w.bytes());
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->tileset_index, 9u);
  EXPECT_TRUE(c->has_layer_alpha);
  ASSERT_EQ(c->blend_map.size(), 16384u);
  EXPECT_EQ(c->blend_map[4 * 100 + 0], 1);
  EXPECT_EQ(c->blend_map[4 * 100 + 1], 0);
  EXPECT_EQ(c->blend_map[4 * 100 + 2], 7);
  EXPECT_EQ(c->blend_map[4 * 100 + 3], 255);  // untouched alpha starts at 255
  EXPECT_EQ(c->layer_map[0], 4);
  EXPECT_EQ(c->layer_map[3], 200);
  // Block 33 covers columns 2 and 3 of rows 2 and 3, in the order left-top, right-top, left-bottom, right-bottom.
  EXPECT_EQ(c->layer_map[2 * 256 + 2 * 4], 10);
  EXPECT_EQ(c->layer_map[2 * 256 + 3 * 4], 11);
  EXPECT_EQ(c->layer_map[3 * 256 + 2 * 4], 12);
  EXPECT_EQ(c->layer_map[3 * 256 + 3 * 4], 13);

  // A second tag 23 starts both maps afresh.
  ByteWriter again;
  again.u32(1).u32(0).u32(0);
  w.record(23, again.out);
  auto c2 = read_terrain_chunk_full(w.bytes());
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->layer_map[0], 0);
  EXPECT_FALSE(c2->has_layer_alpha);
}

TEST(TerrainTest, BrokenChunksFailWithTheirMessages) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  {
    TerrainWriter w(0);
    w.w.out[12] = 17;
    cases.push_back({"blocks", w.bytes(), "terrain chunk: bad header"});
  }
  for (float cell : {0.0f, 1000.0f, NAN}) {
    TerrainTileHeader h;
    h.cell_size = cell;
    cases.push_back({"cell size", minimal(h).bytes(), "terrain chunk: unexpected grid"});
  }
  {
    TerrainTileHeader h;
    h.grid = 33;
    cases.push_back({"grid", minimal(h).bytes(), "terrain chunk: unexpected grid"});
  }
  cases.push_back({"water grid", minimal().water(31, 0).bytes(), "terrain chunk: invalid water grid or level"});
  cases.push_back({"water level", minimal().water(32, INFINITY).bytes(), "terrain chunk: invalid water grid or level"});
  cases.push_back({"planes", minimal().record(23, ByteWriter{}.u32(0).u32(0).u32(17).out).bytes(),
                   "terrain chunk: bad plane count"});
  {
    Bytes plane = plane_block_coded(1);
    plane[0] = 2;
    cases.push_back({"block kind",
                     minimal().record(23, ByteWriter{}.u32(0).u32(0).u32(1).u32(0).u32(2051).bytes(plane).out).bytes(),
                     "terrain chunk: bad plane block"});
    cases.push_back(
        {"plane size",
         minimal()
             .record(23, ByteWriter{}.u32(0).u32(0).u32(1).u32(0).u32(2052).bytes(plane_block_coded(1)).zeros(4).out)
             .bytes(),
         "terrain chunk: plane size"});
  }
  cases.push_back({"uv", minimal().record(24, ByteWriter{}.f32s({0, NAN, 0, 0}).out).bytes(),
                   "terrain chunk: invalid colour map UV"});
  {
    TerrainWriter w(0);
    w.heights(ramp());
    cases.push_back({"no header", w.bytes(), "terrain chunk: no tile header or heights"});
    TerrainWriter h(0);
    h.tile_header({});
    cases.push_back({"no heights", h.bytes(), "terrain chunk: no tile header or heights"});
  }
  for (float bad : {100000.1f, -INFINITY, NAN}) {
    std::vector<float> h = ramp();
    h[500] = bad;
    TerrainWriter w(0);
    w.tile_header({}).heights(h);
    cases.push_back({"height", w.bytes(), "terrain chunk: bad height"});
  }
  {
    TerrainWriter w = minimal();
    w.record(4, ByteWriter{}.u32(1u << 31).out);
    cases.push_back({"text length", w.bytes(), fmt::format("terrain chunk: truncated at {}", w.bytes().size())});
  }
  for (const Case& c : cases) {
    auto r = read_terrain_chunk_full(c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.error) << c.what;
  }
  std::vector<float> edge = ramp();
  edge[0] = 100000.0f;
  TerrainWriter ok(0);
  ok.tile_header({}).heights(edge);
  EXPECT_TRUE(read_terrain_chunk_full(ok.bytes()));
}

TEST(TerrainTest, TriangleListAndIndex) {
  std::vector<std::uint16_t> out{1, 2, 3, 4};
  TerrainWriter w = minimal();
  w.triangles({0, 1, 34, 0}, 7);  // B = 7: three indices, the odd byte ignored
  w.w.out.pop_back();
  auto c = read_terrain_chunk(w.bytes(), out, false);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 1, 34}));

  EXPECT_FALSE(build_triangle_index(std::vector<std::uint16_t>{}));
  EXPECT_FALSE(build_triangle_index(std::vector<std::uint16_t>{0, 1}));
  EXPECT_FALSE(build_triangle_index(std::vector<std::uint16_t>{0, 1, 1089}));

  auto index = build_triangle_index(grid_triangles());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->cells[5 * 32 + 7], (std::vector<std::uint32_t>{2 * (5 * 32 + 7), 2 * (5 * 32 + 7) + 1}));
  const auto tris = triangles_in_cells(*index, 0, 1, 31, 40);  // bounds clamp to 31
  ASSERT_EQ(tris.size(), 4u);
  EXPECT_EQ(tris[0], (std::array<std::uint16_t, 3>{31 * 33, 31 * 33 + 1, 31 * 33 + 34}));
  EXPECT_TRUE(triangles_in_cells(*index, 5, 4, 0, 0).empty());

  // A big triangle covering many cells is listed once.
  auto big = build_triangle_index(std::vector<std::uint16_t>{0, 32, 1088});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->cells[31 * 32 + 31].size(), 1u);
  EXPECT_EQ(triangles_in_cells(*big, 0, 31, 0, 31).size(), 1u);

  // Triangle numbers beyond 16 bits stay distinct.
  std::vector<std::uint16_t> many;
  for (int i = 0; i < 70000; ++i) many.insert(many.end(), {0, 1, 34});
  many.insert(many.end(), {33, 34, 67});
  auto wide = build_triangle_index(many);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->cells[32].back(), 70000u);
}

TEST(TerrainTest, HeightQueries) {
  auto c = read_terrain_chunk_full(minimal().bytes());
  ASSERT_TRUE(c);
  const double cell = 31.25, corner = -500.0;  // tile (0, 0) is centred on the origin
  struct Case {
    double gx, gz;
    float h;
  };
  const Case cases[] = {
      {0, 0, 0},          {1, 0, 1},      {0, 1, 100},
      {2.5, 3.25, 327.5}, {32, 32, 3232}, {40, -5, 32},  // clamped to the grid
      {31.5, 31, 3131.5}, {32, 0, 32},                   // the far edge uses cell 31 with fraction 1
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(terrain_grid_height(*c, corner + k.gx * cell, corner + k.gz * cell), k.h, 1e-3) << k.gx << "," << k.gz;
  }
  EXPECT_EQ(terrain_grid_height(*c, NAN, NAN), 0.0f);

  auto index = build_triangle_index(grid_triangles());
  ASSERT_TRUE(index);
  auto hit = terrain_surface_at(*index, *c, corner + 2.5 * cell, corner + 3.25 * cell);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->height, 327.5f, 1e-3f);
  // Normal of the plane h = x/cell + 100 z/cell (per world unit), taken as (B - A) x (C - A).
  const double nx = -1.0 / cell, nz = -100.0 / cell, len = std::sqrt(nx * nx + 1 + nz * nz);
  const double sign = hit->normal[1] < 0 ? -1 : 1;
  EXPECT_NEAR(hit->normal[0], sign * nx / len, 1e-5);
  EXPECT_NEAR(hit->normal[2], sign * nz / len, 1e-5);

  // On the cell's diagonal both triangles hold the point: the earlier-listed one answers.
  auto edge = terrain_surface_at(*index, *c, corner + 4.5 * cell, corner + 4.5 * cell);
  ASSERT_TRUE(edge);
  EXPECT_NEAR(edge->height, 454.5f, 1e-3f);

  TriangleIndex empty;
  empty.cells.resize(1024);
  EXPECT_FALSE(terrain_surface_at(empty, *c, 0, 0));
}

}  // namespace
}  // namespace zarvok::formats
