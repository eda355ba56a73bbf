#include "zarvok/formats/scene.hpp"

#include <gtest/gtest.h>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

using Attrs = std::vector<std::pair<std::string, BxmlValueBytes>>;

BxmlTree el(std::string name, Attrs attrs = {}, std::vector<BxmlTree> children = {}) {
  return BxmlTree{std::move(name), std::move(attrs), bx_none(), std::move(children)};
}

BxmlDocument parse(const BxmlTree& t) {
  auto doc = read_bxml(write_bxml(t));
  EXPECT_TRUE(doc) << doc.error().message;
  return doc ? std::move(*doc) : BxmlDocument{};
}

BxmlTree paths(std::string name, std::vector<std::string> list) {
  BxmlTree t = el(std::move(name));
  for (auto& p : list) t.children.push_back(el("File", {{"Path", bx_text(p)}}));
  return t;
}

Mat4 translation(float x, float y, float z) {
  Mat4 m = kMat4Identity;
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

BxmlTree scene(std::vector<BxmlTree> entity_children) {
  return el("Root", {}, {el("Scene", {}, {el("Entities", {}, std::move(entity_children))})});
}

TEST(SceneTest, MatrixProductAppliesTheFirstArgumentFirst) {
  const Mat4 t = translation(1, 2, 3);
  EXPECT_EQ(mat4_mul(t, kMat4Identity), t);
  EXPECT_EQ(mat4_mul(kMat4Identity, t), t);
  Mat4 scale2 = kMat4Identity;
  scale2[0] = scale2[5] = scale2[10] = 2;
  const Mat4 r = mat4_mul(translation(1, 0, 0), scale2);
  EXPECT_EQ(r[12], 2.0f);
  EXPECT_EQ(mat4_mul(scale2, translation(1, 0, 0))[12], 1.0f);
}

TEST(SceneTest, NodeTransformTakesOnlyWellSizedParts) {
  std::vector<float> rot(16, 0.0f);
  rot[1] = 1, rot[4] = -1, rot[10] = 1, rot[15] = 1, rot[3] = 99;  // a quarter turn about z; rot[3] is unused
  const BxmlDocument n_doc = parse(
      el("e", {{"Scale", bx_floats({2, 3, 4})}, {"Rotation", bx_floats(rot)}, {"Position", bx_floats({5, 6, 7})}}));
  const BxmlNode& n = n_doc.root();
  EXPECT_EQ(node_transform(n), (Mat4{0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}));
  const BxmlDocument odd_doc = parse(el("e", {{"Scale", bx_floats({2, 3})}, {"Position", bx_floats({1, 2, 3, 4})}}));
  const BxmlNode& odd = odd_doc.root();
  EXPECT_EQ(node_transform(odd), kMat4Identity);
}

TEST(SceneTest, ModelsEffectsAndGroups) {
  const BxmlDocument root_doc = parse(scene({
      paths("AllFiles",
            {"Models\\Rock.gim", "fx\\Smoke.sfx", "a/LodModels/far.gim", "LodModels/near.gim", "x/lodmodels.gim"}),
      paths("ModelLightmaps", {"lm0.dds", "lm1.dds"}),
      el("Models", {},
         {
             el("m",
                {{"FilePathIndex", bx_i32(0)},
                 {"Name", bx_text("rock")},
                 {"UserID0", bx_text(" 77 ")},
                 {"Flag", bx_text("1024")},
                 {"Position", bx_floats({1, 2, 3})}},
                {el("Lightmap", {},
                    {el("sub_lightmap", {{"texture_index", bx_i32(1)},
                                         {"uv_scale", bx_floats({0.5f, 0.25f})},
                                         {"uv_ofs", bx_floats({0.1f, 0.2f})},
                                         {"lightmap_scale", bx_floats({2, 2})}})})}),
             el("m", {{"FilePathIndex", bx_i32(0)}, {"Flag", bx_text("1")}}),    // flagged
             el("m", {{"FilePathIndex", bx_i32(0)}, {"Flag", bx_text("512")}}),  // hidden bit
             el("m", {{"FilePathIndex", bx_i32(2)}}),                            // far LOD folder
             el("m", {{"FilePathIndex", bx_i32(3)}}),                            // leading folder stays
             el("m", {{"FilePathIndex", bx_i32(4)}, {"Flag", bx_text("abc")}}),  // file named lodmodels
             el("m", {{"FilePathIndex", bx_i32(9)}}),                            // index out of range
             el("m", {{"FilePathIndex", bx_text("0")}}),                         // no number
             el("m", {{"FilePathIndex", bx_i32(0)}},
                {el("Lightmap", {},
                    {el("sub_lightmap", {{"texture_index", bx_i32(0)},
                                         {"uv_scale", bx_floats({1, 2, 3})},
                                         {"uv_ofs", bx_floats({0, 0})}})})}),
         }),
      el("Fxes", {},
         {el("f", {{"FilePathIndex", bx_i32(1)}, {"Name", bx_text("smoke")}}),
          el("f", {{"FilePathIndex", bx_f32(-3)}, {"Name", bx_text("neg")}}), el("f", {{"FilePathIndex", bx_i32(7)}})}),
      el("ComponentGroups", {},
         {el("Groups", {},
             {el("g", {{"Position", bx_floats({100, 0, 0})}},
                 {el("model", {{"FilePathIndex", bx_i32(0)}, {"Position", bx_floats({1, 0, 0})}}),
                  el("Model", {{"FilePathIndex", bx_i32(0)}})})})}),
  }));
  const BxmlNode& root = root_doc.root();

  std::vector<SceneEntity> out;
  read_scene_entities(root.children(), "maps/m1", 1000, -2000, false, out);
  ASSERT_EQ(out.size(), 7u);

  const SceneEntity& rock = out[0];
  EXPECT_EQ(rock.model_path, "Models\\Rock.gim");
  EXPECT_EQ(rock.entity_name, "rock");
  EXPECT_EQ(rock.user_id, 77);
  EXPECT_TRUE(rock.flag_bit10);
  EXPECT_FALSE(rock.flag_bit0);
  EXPECT_EQ(rock.world, translation(1001, 2, -1997));
  EXPECT_EQ(rock.lightmap_path, "maps/m1/lightmap/lm1.dds");
  EXPECT_EQ(rock.lightmap_uv, (std::array<float, 4>{0.5f, 0.25f, 0.1f, 0.2f}));
  EXPECT_EQ(rock.lightmap_scale, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(rock.tile_offset, (std::array<float, 2>{1000, -2000}));
  EXPECT_EQ(rock.effect_tag, 0u);

  EXPECT_EQ(out[1].model_path, "LodModels/near.gim");
  EXPECT_EQ(out[2].model_path, "x/lodmodels.gim");
  // A lightmap whose uv_scale has three numbers is no lightmap.
  EXPECT_EQ(out[3].lightmap_path, "");
  EXPECT_EQ(out[3].lightmap_uv, (std::array<float, 4>{1, 1, 0, 0}));
  EXPECT_EQ(out[3].lightmap_scale, (std::array<float, 3>{0, 0, 0}));

  // Effects: lower-case slash paths and tags from their place in the output list.
  EXPECT_EQ(out[4].effect_path, "fx/smoke.sfx");
  EXPECT_EQ(out[4].effect_tag, (std::uint64_t{1} << 40) + 4);
  EXPECT_EQ(out[5].entity_name, "neg");  // a negative index saturates to 0
  EXPECT_EQ(out[5].effect_path, "models/rock.gim");
  EXPECT_EQ(out[5].effect_tag, (std::uint64_t{1} << 40) + 5);

  // Group members: the group's transform, then the tile offset.
  EXPECT_EQ(out[6].world, translation(1101, 0, -2000));

  std::vector<SceneEntity> flagged;
  read_scene_entities(root.children(), "b", 0, 0, true, flagged);
  EXPECT_EQ(flagged.size(), 8u);
  EXPECT_TRUE(flagged[1].flag_bit0);
}

TEST(SceneTest, EffectTagsCountFromAnEmptyList) {
  const BxmlDocument root_doc =
      parse(scene({paths("AllFiles", {"a.sfx"}),
                   el("Fxes", {}, {el("f", {{"FilePathIndex", bx_u8(0)}}), el("f", {{"FilePathIndex", bx_u8(0)}})})}));
  const BxmlNode& root = root_doc.root();
  std::vector<SceneEntity> out;
  read_scene_entities(root.children(), "", 0, 0, false, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].effect_tag, std::uint64_t{1} << 40);
  EXPECT_EQ(out[1].effect_tag, (std::uint64_t{1} << 40) + 1);
  std::vector<SceneEntity> none;
  read_scene_entities(parse(el("Root", {}, {el("Scene")})).root().children(), "", 0, 0, false, none);
  EXPECT_TRUE(none.empty());
}

std::string base64(const Bytes& b) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    std::uint32_t v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < b.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < b.size() ? abc[v & 63] : '=';
    if (i % 30 == 27) out += "\n ";  // noise the decoder skips
  }
  return out;
}

TEST(SceneTest, VegetationRecordsAreOffset) {
  ByteWriter w;
  for (int r = 0; r < 2; ++r) w.f32s({1, 2, 3, 4, 5, 6, 7, 8});
  Bytes seventy = w.out;
  seventy.resize(70, 0xAB);
  const Bytes short_data(31, 1);
  const BxmlDocument root_doc =
      parse(scene({paths("AllFiles", {"grass/a.veg", "grass/b.veg"}),
                   el("Vegetation", {},
                      {el("k", {{"path_idx", bx_i32(0)}, {"data", bx_text(base64(seventy))}}),
                       el("k", {{"path_idx", bx_i32(1)}, {"data", bx_text(base64(short_data))}}),
                       el("k", {{"path_idx", bx_i32(5)}, {"data", bx_text(base64(seventy))}})})}));
  const BxmlNode& root = root_doc.root();
  std::vector<VegetationSet> out;
  read_vegetation(root, 10, 20, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].tile_offset, (std::array<float, 2>{10, 20}));
  ASSERT_EQ(out[0].kinds.size(), 1u);
  EXPECT_EQ(out[0].kinds[0].kind_path, "grass/a.veg");
  ASSERT_EQ(out[0].kinds[0].instances.size(), 2u);
  EXPECT_EQ(out[0].kinds[0].instances[1], (std::array<float, 8>{1, 2, 3, 14, 5, 26, 7, 8}));

  std::vector<VegetationSet> empty;
  read_vegetation(parse(scene({paths("AllFiles", {"a"}),
                               el("Vegetation", {}, {el("k", {{"path_idx", bx_i32(0)}, {"data", bx_text("AAAA")}})})}))
                      .root(),
                  0, 0, empty);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(decode_base64_lenient("aGk=\n"), (Bytes{'h', 'i'}));
}

TEST(SceneTest, SceneMusicRegions) {
  auto region = [](BxmlValueBytes level, std::string name) {
    return el("r",
              {{"level", std::move(level)},
               {"name", bx_text(name)},
               {"musicPath", bx_text("m/" + name)},
               {"min", bx_floats({-1, 0, -1})},
               {"max", bx_floats({1, 0})}},
              {el("polygon", {},
                  {el("p", {{"position", bx_floats({1, 2, 3, 4})}}), el("p", {{"position", bx_floats({1})}})})});
  };
  const BxmlDocument root_doc =
      parse(el("Doc", {},
               {el("Wrap", {},
                   {el("SceneMusic", {{"defaultMusic", bx_text("calm")}, {"levels", bx_i32(100)}},
                       {region(bx_i32(0), "a"), region(bx_i32(63), "b"), region(bx_i32(64), "dropped"),
                        region(bx_i32(-1), "negative"), region(bx_none(), "level0")})})}));
  const BxmlNode& root = root_doc.root();
  auto music = read_scene_music(root);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->default_music, "calm");
  ASSERT_EQ(music->level_regions.size(), 64u);
  ASSERT_EQ(music->level_regions[0].size(), 2u);
  EXPECT_EQ(music->level_regions[0][1].region_name, "level0");
  EXPECT_EQ(music->level_regions[63][0].music_path, "m/b");
  const MusicRegion& a = music->level_regions[0][0];
  EXPECT_EQ(a.polygon, (std::vector<std::array<float, 3>>{{1, 2, 3}, {0, 0, 0}}));
  EXPECT_EQ(a.min, (std::array<float, 3>{-1, 0, -1}));
  EXPECT_EQ(a.max, (std::array<float, 3>{0, 0, 0}));

  auto no_levels = read_scene_music(parse(el("SceneMusic", {}, {region(bx_i32(0), "a")})).root());
  ASSERT_TRUE(no_levels);
  EXPECT_TRUE(no_levels->level_regions.empty());
  EXPECT_FALSE(read_scene_music(parse(el("Doc", {}, {el("A", {}, {el("B", {}, {el("SceneMusic")})})})).root()));
}

TEST(SceneTest, GlobalAndPresetCameras) {
  const BxmlDocument under_scene_doc =
      parse(el("Root", {}, {el("Global", {{"k", bx_i32(1)}}), el("Scene", {}, {el("Global"), el("PresetCameras")})}));
  const BxmlNode& under_scene = under_scene_doc.root();
  ASSERT_NE(scene_global(under_scene), nullptr);
  EXPECT_EQ(scene_global(under_scene), &under_scene.children()[0]);
  // Global exists but holds no cameras: they are found under Scene.
  EXPECT_EQ(scene_preset_cameras(under_scene), &under_scene.children()[1].children()[1]);

  const BxmlDocument in_global_doc =
      parse(el("Root", {}, {el("Scene", {}, {el("Global", {}, {el("PresetCameras", {{"n", bx_i32(2)}})})})}));
  const BxmlNode& in_global = in_global_doc.root();
  const BxmlNode* cams = scene_preset_cameras(in_global);
  ASSERT_NE(cams, nullptr);
  EXPECT_NE(attr(*cams, "n"), nullptr);
  EXPECT_EQ(scene_global(parse(el("Root")).root()), nullptr);
  EXPECT_EQ(scene_preset_cameras(parse(el("Root")).root()), nullptr);
}

TEST(SceneTest, PathHelpers) {
  EXPECT_EQ(lower_slash_path("\\\\Maps\\A//B.GIM"), "maps/a//b.gim");
  EXPECT_EQ(lower_slash_path("///"), "");
  EXPECT_EQ(attr_vec3_or(nullptr, {1, 2, 3}), (std::array<float, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace zarvok::formats
