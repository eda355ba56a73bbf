// Files written by testdata/make_golden.py, an independent writer of every format, read by the readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/formats/dds.hpp"
#include "zarvok/formats/gis.hpp"
#include "zarvok/formats/mesh.hpp"
#include "zarvok/formats/mtg.hpp"
#include "zarvok/formats/road.hpp"
#include "zarvok/formats/scene.hpp"
#include "zarvok/formats/terrain.hpp"
#include "zarvok/formats/tree.hpp"

namespace zarvok::formats {
namespace {

using ::testing::ElementsAre;

std::vector<std::uint8_t> golden(const std::string& name) {
  std::ifstream in(std::string(ZARVOK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GoldenTest, BinaryXml) {
  auto doc = read_bxml(golden("golden.bxml"));
  ASSERT_TRUE(doc) << doc.error().message;
  const BxmlNode& root = doc->root();
  EXPECT_EQ(root.name(), "Doc");
  EXPECT_EQ(root.text(), "root");
  EXPECT_EQ(attr(root, "title")->text(), "caf\xC3\xA9");
  EXPECT_THAT(attr(root, "count")->numbers(), ElementsAre(-42));
  EXPECT_EQ(attr(root, "byte")->text(), "255");
  EXPECT_EQ(attr(root, "big")->text(), "9007199254740993");
  EXPECT_THAT(attr(root, "vec")->numbers(), ElementsAre(1, 2.5f, -3));
  const BxmlNode* floats = child(root, "Floats");
  ASSERT_NE(floats, nullptr);
  ASSERT_EQ(floats->children().size(), 9u);
  for (const BxmlNode& check : floats->children()) {
    // "want" is Python's correctly rounded six-digit text of the same f32.
    EXPECT_EQ(attr(check, "v")->text(), attr(check, "want")->text());
  }
  const BxmlNode* chain = child(root, "Chain");
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->text(), "0.250000");
  EXPECT_EQ(chain->children()[0].text(), "-5");
  EXPECT_EQ(attr(chain->children()[0], "id")->text(), "7");
}

TEST(GoldenTest, MaterialGroupAndScene) {
  install_quality_table(0, {});
  auto mats = read_material_group(golden("golden.mtg"));
  ASSERT_TRUE(mats) << mats.error().message;
  ASSERT_EQ(mats->size(), 2u);
  const MtgMaterial& m = (*mats)[0];
  EXPECT_EQ(m.technique, "shader\\model.fx::TShader");
  EXPECT_EQ(m.texture, "tex/rock_c.dds");
  EXPECT_EQ(m.float_params.at(SharedText("SpecColor")), (std::vector<float>{1, 0.5f, 0.25f, 1}));
  ASSERT_TRUE(m.tex_transform);
  EXPECT_FLOAT_EQ(m.tex_transform->m[4], -0.25f);
  EXPECT_EQ(m.tex_transform->ru, 0.25f);
  EXPECT_EQ(m.alpha_ref, 128);
  EXPECT_FALSE(m.cull_back);
  EXPECT_EQ(m.transparent_mode, 2);
  EXPECT_TRUE((*mats)[1].technique.empty());

  auto root = read_bxml(golden("golden.scn"));
  ASSERT_TRUE(root) << root.error().message;
  std::vector<SceneEntity> entities;
  read_scene_entities(root->root().children(), "maps/m", 0, 0, false, entities);
  ASSERT_EQ(entities.size(), 2u);
  EXPECT_EQ(entities[0].model_path, "Models\\Rock.gim");
  EXPECT_EQ(entities[0].lightmap_path, "maps/m/lightmap/lm0.dds");
  EXPECT_EQ(entities[0].lightmap_scale, (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(entities[0].world[13], 2.0f);
  EXPECT_TRUE(entities[0].flag_bit10);
  EXPECT_EQ(entities[1].effect_path, "fx/smoke.sfx");
  std::vector<VegetationSet> vegetation;
  read_vegetation(root->root(), 100, 200, vegetation);
  ASSERT_EQ(vegetation.size(), 1u);
  ASSERT_EQ(vegetation[0].kinds.at(0).instances.size(), 2u);
  EXPECT_EQ(vegetation[0].kinds[0].instances[0], (std::array<float, 8>{1, 2, 3, 104, 5, 206, 7, 8}));
}

TEST(GoldenTest, Mesh) {
  auto mesh = read_mesh(golden("golden_v3.mesh"));
  ASSERT_TRUE(mesh) << mesh.error().message;
  EXPECT_EQ(mesh->positions.size(), 21u);
  EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 5, 4}));
  EXPECT_EQ(mesh->submesh_ranges, (std::vector<SubmeshRange>{{0, 0, 3}, {1, 3, 6}}));
  EXPECT_EQ(mesh->bounds, (std::array<float, 6>{-2, -1, 0, 3, 5, 9}));
  EXPECT_EQ(mesh->uv0[2], 1.0f);
  EXPECT_EQ(mesh->uv0[13], 0.0f);
  EXPECT_FLOAT_EQ(mesh->colors[0], 1.0f);
  EXPECT_FLOAT_EQ(mesh->colors[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(mesh->colors[2], 0.0f);
  EXPECT_EQ(mesh->colors[12], 1.0f);  // the second submesh has no colours: white
  EXPECT_EQ(mesh->bone_names, (std::vector<std::string>{"Root", "Arm"}));
  EXPECT_EQ(mesh->bone_parents, (std::vector<std::int32_t>{-1, 0}));
  EXPECT_EQ(mesh->bone_matrices[17], 17.0f);
  EXPECT_EQ(mesh->bone_weights[1], 0.25f);
}

TEST(GoldenTest, Road) {
  auto road = read_road(golden("golden.road"));
  ASSERT_TRUE(road) << road.error().message;
  EXPECT_EQ(road->positions[2], (std::array<float, 3>{2, 0.5f, -2}));
  EXPECT_FLOAT_EQ(road->colors[0][0], 0x30 / 255.0f);
  EXPECT_EQ(road->uv1[2], (std::array<float, 2>{0.5f, 0.25f}));
  EXPECT_EQ(road->tangents[1], (std::array<float, 3>{0, 0, 4}));
}

TEST(GoldenTest, SkeletonContainerAndClip) {
  auto gis = read_gis(golden("golden.gis"));
  ASSERT_TRUE(gis) << gis.error().message;
  EXPECT_EQ(gis->bone_names, (std::vector<std::string>{"root", "spine"}));
  EXPECT_EQ(gis->bones.at("spine")[5], 10.0f);
  ASSERT_EQ(gis->clips.size(), 1u);
  const AnimClip& walk = gis->clips[0];
  EXPECT_EQ(walk.name, "walk");
  EXPECT_EQ(walk.frames_per_second, 24.0f);
  EXPECT_EQ(walk.duration, 1.0f);
  EXPECT_EQ(walk.tracks.at("root").positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 4, 0.5f, -2}));  // binary16
  EXPECT_EQ(walk.tracks.at("spine").scales, (std::vector<float>{2, 2, 2}));
  std::array<float, 3> p{}, s{};
  std::array<float, 4> q{};
  sample_named_track(walk, "root", 0.75f, p, q, s);
  EXPECT_FLOAT_EQ(p[0], 2.5f);

  auto clip = read_gis_clip(golden("golden_clip.gis"));
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(clip->name, "idle");
  EXPECT_EQ(clip->tracks.at("spine").positions, (std::vector<float>{5, 6, 7}));
}

TEST(GoldenTest, TerrainChunk) {
  std::vector<std::uint16_t> tris;
  auto chunk = read_terrain_chunk(golden("golden.chunk"), tris, true);
  ASSERT_TRUE(chunk) << chunk.error().message;
  EXPECT_EQ(chunk->tile_x, 1);
  EXPECT_EQ(chunk->tile_z, -1);
  EXPECT_EQ(chunk->header_word, 77u);
  EXPECT_EQ(chunk->header_values.at(127), 127.0f);
  EXPECT_EQ(chunk->heights.at(33 * 2 + 5), 205.0f);
  EXPECT_EQ(chunk->height_triples.at(0), 1.0f);
  EXPECT_EQ(chunk->tileset_index, 4u);
  EXPECT_EQ(chunk->blend_map.at(4 * 77 + 1), 42);
  EXPECT_EQ(chunk->layer_map.at(4 * 77 + 3), 9);
  EXPECT_TRUE(chunk->has_layer_alpha);
  EXPECT_EQ(tris, (std::vector<std::uint16_t>{0, 1, 34, 0, 34, 33}));
  // Tile (1, -1): corner at (500, -1500).
  EXPECT_NEAR(terrain_grid_height(*chunk, 500 + 31.25 * 2, -1500 + 31.25 * 3), 302.0f, 1e-3f);
}

TEST(GoldenTest, DdsTextures) {
  const auto dxt1 = golden("golden_dxt1.dds");
  auto image = read_dds(dxt1);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->format.kind, DdsKind::Bc1);
  ASSERT_EQ(image->mip_levels.size(), 5u);
  const std::size_t sizes[] = {64, 16, 8, 8, 8};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(image->mip_levels[i].size(), sizes[i]);
  EXPECT_EQ(image->mip_levels[4].data() + 8, dxt1.data() + dxt1.size());

  const auto bgra_file = golden("golden_bgra.dds");  // the image borrows these bytes
  auto bgra = read_dds(bgra_file);
  ASSERT_TRUE(bgra) << bgra.error().message;
  EXPECT_EQ(bgra->format.kind, DdsKind::Bgra8);
  EXPECT_EQ(bgra->mip_levels.at(0)[14], 30);
}

TEST(GoldenTest, TreeDocument) {
  auto trees = read_tree(golden("golden.tree"), 1000, 2000);
  ASSERT_TRUE(trees) << trees.error().message;
  ASSERT_EQ(trees->size(), 1u);
  EXPECT_EQ((*trees)[0].name, "pine & co");
  EXPECT_EQ((*trees)[0].path, "trees\\Pine.gim");
  EXPECT_EQ((*trees)[0].position, (std::array<float, 3>{1001, 2, 2003}));
  EXPECT_EQ((*trees)[0].user_id, 9);
  EXPECT_EQ(tree_model_path((*trees)[0].path), "trees/pine_tree.gim");
}

}  // namespace
}  // namespace zarvok::formats
