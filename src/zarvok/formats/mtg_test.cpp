#include "zarvok/formats/mtg.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

BxmlTree el(std::string name, std::vector<std::pair<std::string, BxmlValueBytes>> attrs = {},
            std::vector<BxmlTree> children = {}) {
  return BxmlTree{std::move(name), std::move(attrs), bx_none(), std::move(children)};
}

BxmlTree group(std::vector<BxmlTree> entries) { return el("Root", {}, {el("MaterialGroup", {}, std::move(entries))}); }

BxmlTree material(std::vector<BxmlTree> parts) { return el("Entry", {}, {el("Material", {}, std::move(parts))}); }

BxmlTree stage(std::vector<std::pair<std::string, BxmlValueBytes>> attrs) {
  return el("TextureStageState", {}, {el("Stage0", std::move(attrs))});
}

// Restores the process-wide table after each test.
class MtgTest : public ::testing::Test {
 protected:
  void TearDown() override { install_quality_table(0, {}); }
};

TEST_F(MtgTest, ReadsOneRecordPerGroupChild) {
  auto mats = read_material_group(write_bxml(group({
      el("Empty"),
      material({el("Technique", {{"TechName", bx_text("shader\\model.fx::TShader")}}),
                el("ParamTable", {},
                   {el("Tex0", {{"Value", bx_text("tex/a.dds")}}), el("Color", {{"Value", bx_floats({1, 0, 0, 1})}}),
                    el("Gloss", {{"Value", bx_f32(0.5f)}}), el("NoValue", {{"Other", bx_text("x")}}),
                    el("Tex1", {{"Value", bx_text("first")}}), el("Tex1", {{"Value", bx_text("second")}})}),
                el("RenderStates", {{"AlphaRef", bx_text(" 12abc")}, {"CullBack", bx_text("false")}},
                   {el("TransparentMode", {{"TransparentMode", bx_i32(2)}})})}),
      el("AlsoEmpty"),
  })));
  ASSERT_TRUE(mats) << mats.error().message;
  ASSERT_EQ(mats->size(), 3u);
  const MtgMaterial& m = (*mats)[1];
  EXPECT_EQ(m.technique, "shader\\model.fx::TShader");
  EXPECT_EQ(m.texture, "tex/a.dds");
  EXPECT_EQ(m.texture_params.at(SharedText("Tex1")), "second");  // a later parameter replaces an earlier one
  EXPECT_EQ(m.texture_params.count("NoValue"), 0u);
  EXPECT_EQ(m.float_params.at(SharedText("Color")), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(m.float_params.at(SharedText("Gloss")), std::vector<float>{0.5f});
  EXPECT_EQ(m.alpha_ref, 12);
  EXPECT_EQ(m.alpha_val, 255);
  EXPECT_FALSE(m.cull_back);
  EXPECT_EQ(m.transparent_mode, 2);
  EXPECT_FALSE(m.tex_transform);
  for (int i : {0, 2}) {
    const MtgMaterial& d = (*mats)[i];
    EXPECT_TRUE(d.technique.empty() && d.texture.empty() && d.texture_params.empty() && d.float_params.empty());
    EXPECT_TRUE(d.cull_back);
    EXPECT_EQ(d.alpha_val, 255);
  }
}

TEST_F(MtgTest, MissingGroupIsEmptyAndBadBytesAreBxmlErrors) {
  auto none = read_material_group(write_bxml(el("Root", {}, {el("Other")})));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(read_material_group(Bytes{1, 2, 3}).error().message, "bxml: bad magic");
}

TEST_F(MtgTest, RenderStateConversions) {
  struct Case {
    BxmlValueBytes alpha_ref;
    BxmlValueBytes cull_back;
    std::int32_t want_ref;
    bool want_cull;
  };
  const Case cases[] = {
      {bx_f32(300.7f), bx_text("False"), 300, false},
      {bx_f32(NAN), bx_text("FALSE"), 0, true},
      {bx_f32(1e10f), bx_i32(0), 2147483647, true},
      {bx_text("-7 apples"), bx_text("true"), -7, true},
      {bx_text("+"), bx_none(), 0, true},
      {bx_text("99999999999"), bx_none(), 0, true},
  };
  for (const Case& c : cases) {
    auto mats = read_material_group(
        write_bxml(group({material({el("RenderStates", {{"AlphaRef", c.alpha_ref}, {"CullBack", c.cull_back}})})})));
    ASSERT_TRUE(mats);
    EXPECT_EQ((*mats)[0].alpha_ref, c.want_ref);
    EXPECT_EQ((*mats)[0].cull_back, c.want_cull);
  }
}

TEST_F(MtgTest, TextureTransform) {
  auto transform = [](std::vector<std::pair<std::string, BxmlValueBytes>> attrs) {
    auto mats = read_material_group(write_bxml(group({material({stage(std::move(attrs))})})));
    return (*mats)[0].tex_transform;
  };
  EXPECT_FALSE(transform({{"TextureTrans", bx_text("TRUE")}}));
  EXPECT_FALSE(transform({{"TextureTrans", bx_i32(0)}}));
  EXPECT_TRUE(transform({{"TextureTrans", bx_f32(NAN)}}));

  struct Case {
    std::vector<std::pair<std::string, BxmlValueBytes>> attrs;
    std::array<float, 6> m;
    float ru, rv;
  };
  const Case cases[] = {
      {{{"TextureTrans", bx_i32(1)}}, {1, 0, 0, 1, 0, 0}, 0, 0},
      {{{"TextureTrans", bx_text("true")}, {"UOffset", bx_f32(0.25f)}}, {1, 0, 0, 1, -0.25f, 0}, 0, 0},
      {{{"TextureTrans", bx_text("True")}, {"VOffset", bx_f32(0.25f)}}, {1, 0, 0, 1, 0, 0.25f}, 0, 0},
      {{{"TextureTrans", bx_u8(1)}, {"UTime", bx_f32(4)}, {"VTime", bx_f32(-2)}}, {1, 0, 0, 1, 0, 0}, 0.25f, -0.5f},
      {{{"TextureTrans", bx_u8(1)}, {"UScale", bx_f32(2)}, {"VScale", bx_f32(3)}, {"RotateCenter", bx_floats({0, 0})}},
       {2, 0, 0, 3, 0, 0},
       0,
       0},
  };
  for (const Case& c : cases) {
    auto t = transform(c.attrs);
    ASSERT_TRUE(t);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t->m[i], c.m[i], 1e-6f) << i;
    EXPECT_EQ(t->ru, c.ru);
    EXPECT_EQ(t->rv, c.rv);
  }
  // A quarter turn about the default centre (0.5, 0.5) maps the centre to itself.
  auto t = transform({{"TextureTrans", bx_u8(1)}, {"RotateAngle", bx_f32(static_cast<float>(M_PI / 2))}});
  ASSERT_TRUE(t);
  const float u = 0.5f, v = 0.5f;
  EXPECT_NEAR(t->m[0] * u + t->m[2] * v + t->m[4], 0.5f, 1e-6f);
  EXPECT_NEAR(t->m[1] * u + t->m[3] * v + t->m[5], 0.5f, 1e-6f);
}

TEST_F(MtgTest, QualityListAndLookups) {
  const std::string text = R"(<list>
<!-- <file Name="hidden" Level1="h1" Level2="h2"> -->
<file Name=" A\X.fx::T " Level1="l1" Level2="l2"/>
<file Name="missing" Level1="only one"/>
<!--><file Name="B" Level1="b1" Level2="b2">
<file Level2="z2" Name="Y" Level1="y1">)";
  const auto rows = parse_quality_list(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (QualityEntry{"a/x.fx::t", "l1", "l2"}));
  EXPECT_EQ(rows[1], (QualityEntry{"b", "b1", "b2"}));  // "<!-->" is a whole comment
  EXPECT_EQ(rows[2], (QualityEntry{"y", "y1", "z2"}));
  EXPECT_TRUE(parse_quality_list("<!-- <file Name=\"a\" Level1=\"1\" Level2=\"2\"> -->").empty());
  EXPECT_TRUE(parse_quality_list("<file Name=\"a\" Level1=\"1\" <!-- Level2=\"2\">").empty());

  EXPECT_FALSE(has_quality_table());
  EXPECT_EQ(technique_for_quality("A\\X.fx::T"), "A\\X.fx::T");
  install_quality_table(1, rows);
  EXPECT_TRUE(has_quality_table());
  EXPECT_EQ(technique_for_quality("A\\X.fx::T"), "l1");
  EXPECT_EQ(technique_for_quality("Other::T"), "Other::T");
  install_quality_table(2, rows);
  EXPECT_EQ(technique_for_quality(" a/x.FX::t"), "l2");
  for (std::uint32_t level : {0u, 3u}) {
    install_quality_table(level, rows);
    EXPECT_EQ(technique_for_quality("A\\X.fx::T"), "A\\X.fx::T");
    EXPECT_EQ(quality_level2("A\\X.fx::T"), "l2");  // whatever the level
  }
  EXPECT_EQ(quality_level2("nothing"), std::nullopt);

  // Material groups pass their technique names through the table.
  install_quality_table(1, rows);
  auto mats =
      read_material_group(write_bxml(group({material({el("Technique", {{"TechName", bx_text("A\\X.fx::T")}})})})));
  EXPECT_EQ((*mats)[0].technique, "l1");
}

TEST_F(MtgTest, LeadingInt) {
  EXPECT_EQ(leading_int("  42xyz"), 42);
  EXPECT_EQ(leading_int("-3"), -3);
  EXPECT_EQ(leading_int("+8"), 8);
  EXPECT_EQ(leading_int("abc"), 0);
  EXPECT_EQ(leading_int("-"), 0);
  EXPECT_EQ(leading_int("2147483648"), 0);
  EXPECT_EQ(leading_int("-2147483648"), -2147483648);
}

}  // namespace
}  // namespace zarvok::formats
