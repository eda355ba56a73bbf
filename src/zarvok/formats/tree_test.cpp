#include "zarvok/formats/tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace zarvok::formats {
namespace {

ReadResult<std::vector<TreeInstance>> read(const std::string& text, float ox = 0, float oz = 0) {
  return read_tree({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, ox, oz);
}

TEST(TreeTest, ReadsTreesResolvedThroughTheFileTable) {
  const std::string doc = R"(<?xml version="1.0"?>
<Scene>
  <Models>
    <Tree Path="+1" Name="oak" Position=" 1.5 , 2,-3e1 " Scale="2,2,2" Normal="0,0,1" UserID0="-17"/>
    <Tree Name='pine' Path='0'/>
    <!-- <Tree Path="0" Name="commented"/> -->
    <Tree Path="1"Name="a&amp;lt;b&lt;&quot;c&apos;" Note="x > y"></Tree>
  </Models>
  <Tree Path="0" Name="outside"/>
  <AllFiles>
    <File_0 Path="trees\Pine.gim"/>
    <File_+1 Path="trees/oak.gim" Other="ignored"/>
  </AllFiles>
</Scene>)";
  auto trees = read(doc, 1000, -500);
  ASSERT_TRUE(trees) << trees.error().message;
  ASSERT_EQ(trees->size(), 3u);
  const TreeInstance& oak = (*trees)[0];
  EXPECT_EQ(oak.name, "oak");
  EXPECT_EQ(oak.path, "trees/oak.gim");
  EXPECT_EQ(oak.user_id, -17);
  EXPECT_EQ(oak.position, (std::array<float, 3>{1001.5f, 2, -530}));
  EXPECT_EQ(oak.scale, (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(oak.normal, (std::array<float, 3>{0, 0, 1}));
  const TreeInstance& pine = (*trees)[1];  // defaults
  EXPECT_EQ(pine.path, "trees\\Pine.gim");
  EXPECT_EQ(pine.position, (std::array<float, 3>{1000, 0, -500}));
  EXPECT_EQ(pine.scale, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(pine.normal, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(pine.user_id, 0);
  // No space is needed between attributes; "&amp;" decodes last, so "&amp;lt;" stays "&lt;".
  EXPECT_EQ((*trees)[2].name, "a&lt;b<\"c'");
}

TEST(TreeTest, DocumentsWithoutModelsGiveNoTrees) {
  EXPECT_TRUE(read("<AllFiles><File_0 Path=\"a.gim\"/></AllFiles>")->empty());
  EXPECT_TRUE(read("<Tree Path=\"0\" Name=\"n\"/><Models></Models>")->empty());
  // Either closing tag ends the current section.
  EXPECT_TRUE(read("<Models></AllFiles><Tree Path=\"0\" Name=\"n\"/>")->empty());
}

TEST(TreeTest, VectorAttributes) {
  struct Case {
    std::string value;
    bool ok;
  };
  const Case cases[] = {{"1,2,3", true},    {" 1 , 2 , 3 ", true}, {"-1.5e2,+.5,7.", true}, {"1,2", false},
                        {"1,2,3,", false},  {"1,,3", false},       {"1,2,inf", false},      {"1,2,1e39", false},
                        {"1,2,nan", false}, {"1,2,3,4", false},    {"1,2,x", false},        {"", false}};
  for (const Case& c : cases) {
    TreeAttributes a{{"Scale", c.value}};
    auto v = tree_attr_vec3(a, "Scale", {9, 9, 9});
    EXPECT_EQ(v.has_value(), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(v.error().message, "tree: invalid Scale");
    }
  }
  EXPECT_EQ(*tree_attr_vec3({{"Scale", "-1.5e2,+.5,7."}}, "Scale", {}), (std::array<float, 3>{-150, 0.5f, 7}));
  EXPECT_EQ(*tree_attr_vec3({}, "Normal", {0, 1, 0}), (std::array<float, 3>{0, 1, 0}));
}

TEST(TreeTest, MagnitudesBelowTheFloatRangeReadAsZeroOfTheirSign) {
  // Too small for a float, and for a double too: still zero, with the sign kept. Only too large is refused.
  struct Case {
    std::string value;
    std::optional<float> number;  // none: "tree: invalid Scale"
  };
  const float min_subnormal = std::numeric_limits<float>::denorm_min();
  const Case cases[] = {
      {"1e-400", 0.0f},
      {"1e-324", 0.0f},
      {"-1e-400", -0.0f},
      {"0.000001e-99999999999999999999", 0.0f},
      {"123456789e-400", 0.0f},
      {"1e-46", 0.0f},
      {"1.4e-45", min_subnormal},
      {"-1e-40", -1e-40f},
      {"0.00001e-41", 0.0f},
      {"1e400", std::nullopt},
      {"-1e39", std::nullopt},
      {"0.00001e50", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = tree_attr_vec3({{"Scale", "1," + c.value + ",1"}}, "Scale", {});
    if (!c.number) {
      ASSERT_FALSE(v) << c.value;
      EXPECT_EQ(v.error().message, "tree: invalid Scale") << c.value;
      continue;
    }
    ASSERT_TRUE(v) << c.value << ": " << v.error().message;
    EXPECT_EQ((*v)[1], *c.number) << c.value;
    EXPECT_EQ(std::signbit((*v)[1]), std::signbit(*c.number)) << c.value;
  }
}

TEST(TreeTest, BrokenDocumentsFailWithTheirMessages) {
  const std::string files = "<AllFiles><File_0 Path=\"a.gim\"/></AllFiles>";
  struct Case {
    std::string doc;
    std::string error;
  };
  const Case cases[] = {
      {"<Models><!-- open", "tree: unterminated comment"},
      {"<Models><Tree Path=\"0\" Name=\"a>b\"", "tree: unterminated tag"},
      {"<AllFiles><File_ Path=\"a\"/>", "tree: bad file index"},
      {"<AllFiles><File_+ Path=\"a\"/>", "tree: bad file index"},
      {"<AllFiles><File_-1 Path=\"a\"/>", "tree: bad file index"},
      {"<AllFiles><File_99999999999999999999 Path=\"a\"/>", "tree: bad file index"},
      {"<AllFiles><File_1 Name=\"a\"/>", "tree: missing file path"},
      {"<AllFiles><File_1 Path=\"a\"/><File_01 Path=\"b\"/>", "tree: duplicate file index"},
      {files + "<Models><Tree Name=\"n\"/>", "tree: missing Path"},
      {files + "<Models><Tree Path=\"0\"/>", "tree: missing Name"},
      {files + "<Models><Tree Path=\"-0\" Name=\"n\"/>", "tree: invalid path index"},
      {files + "<Models><Tree Path=\"1\" Name=\"n\"/>", "tree: unresolved path index"},
      {files + "<Models><Tree Path=\"0\" Name=\"n\" Position=\"1,2\"/>", "tree: invalid Position"},
      {files + "<Models><Tree Path=\"0\" Name=\"n\" Normal=\"a,b,c\"/>", "tree: invalid Normal"},
      {files + "<Models><Tree Path=\"0\" Name=\"n\" Position=\"3e38,0,0\"/>", "tree: non-finite position"},
      {files + "<Models><Tree Path=\"0\" Name=\"n\" UserID0=\"-\"/>", "tree: invalid user id"},
      {files + "<Models><Tree Path=\"0\" Name=\"n\" UserID0=\"9223372036854775808\"/>", "tree: invalid user id"},
      {"<Models><Tree Path>", "tree: missing attribute value"},
      {"<Models><Tree =\"1\">", "tree: empty attribute name"},
      {"<Models><Tree Path \"1\">", "tree: missing ="},
      {"<Models><Tree Path=1>", "tree: unquoted attribute"},
      {"<Models><Tree Path=>", "tree: unquoted attribute"},
      {"<Models><Tree Path='1\">", "tree: unterminated tag"},
      // The tag's quotes pair up, but the name swallows the first one, so the value's quote never closes.
      {"<Models><Tree a\"='\">", "tree: unterminated attribute"},
      {"<Models><Tree Path=\"1\" Path=\"2\">", "tree: duplicate attribute"},
  };
  for (const Case& c : cases) {
    auto trees = read(c.doc, 3.4e38f, 0);
    ASSERT_FALSE(trees) << c.doc;
    EXPECT_EQ(trees.error().message, c.error) << c.doc;
  }
  const std::string bad_utf8 = "<Models>\xC3</Models>";
  EXPECT_EQ(read(bad_utf8).error().message, "tree: invalid UTF-8");
}

TEST(TreeTest, UserIdsAndIndexesAcceptSigns) {
  const std::string files = "<AllFiles><File_0 Path=\"a.gim\"/></AllFiles><Models>";
  auto trees = read(files +
                    "<Tree Path=\"0\" Name=\"a\" UserID0=\"+5\"/><Tree Path=\"0\" Name=\"b\" "
                    "UserID0=\"-9223372036854775808\"/></Models>");
  ASSERT_TRUE(trees) << trees.error().message;
  EXPECT_EQ((*trees)[0].user_id, 5);
  EXPECT_EQ((*trees)[1].user_id, std::numeric_limits<std::int64_t>::min());
}

TEST(TreeTest, UnicodeWhiteSpaceSeparatesAttributes) {
  // U+00A0 and U+3000 are white space like the ASCII blanks.
  auto a = parse_tree_attributes("\xC2\xA0Path\xE3\x80\x80=\xC2\xA0\"3\" /");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->at("Path"), "3");
}

TEST(TreeTest, ModelPathOfTheDrawnVariant) {
  EXPECT_EQ(tree_model_path("Trees\\PINE_01.GIM"), "trees/pine_01_tree.gim");
  EXPECT_EQ(tree_model_path("a/b.gim"), "a/b_tree.gim");
  EXPECT_EQ(tree_model_path("a/b.dds"), std::nullopt);
  EXPECT_EQ(tree_model_path(""), std::nullopt);
}

}  // namespace
}  // namespace zarvok::formats
