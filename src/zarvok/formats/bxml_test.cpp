#include "zarvok/formats/bxml.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;
using ::testing::ElementsAre;

BxmlFileNode file_node(std::uint64_t name_index, std::uint64_t child_count) {
  BxmlFileNode n;
  n.name_index = name_index;
  n.child_count = child_count;
  return n;
}

BxmlFile tree_shape(std::vector<std::uint64_t> child_counts) {
  BxmlFile f;
  f.element_names = {"n0", "n1", "n2"};
  for (std::size_t i = 0; i < child_counts.size(); ++i) f.nodes.push_back(file_node(i % 3, child_counts[i]));
  return f;
}

TEST(BxmlTest, ReadsNamesAttributesTextsAndChildrenInFileOrder) {
  BxmlTree t{"Scene",
             {{"id", bx_i32(-42)}, {"path", bx_text("a/b.gim")}, {"label", bx_text("caf\xC3\xA9 \xFF!")}},
             bx_text("root text"),
             {BxmlTree{"Model", {{"Position", bx_floats({1, 2, 3})}}, bx_f32(0.25f), {}},
              BxmlTree{"Model",
                       {{"id", bx_u8(200)}},
                       bx_none(),
                       {BxmlTree{"Leaf", {{"big", bx_i64((std::int64_t{1} << 53) + 1)}}, bx_i32(7, 4), {}}}}}};
  auto doc = read_bxml(write_bxml(t));
  ASSERT_TRUE(doc) << doc.error().message;
  const BxmlNode& root = doc->root();
  EXPECT_EQ(root.name(), "Scene");
  EXPECT_EQ(root.text(), "root text");
  ASSERT_EQ(root.attributes().size(), 3u);
  EXPECT_EQ(attr(root, "id")->text(), "-42");
  EXPECT_THAT(attr(root, "id")->numbers(), ElementsAre(-42.0f));
  EXPECT_EQ(attr(root, "path")->text(), "a/b.gim");
  EXPECT_TRUE(attr(root, "path")->numbers().empty());
  EXPECT_EQ(attr(root, "label")->text(), "caf\xC3\xA9 \xEF\xBF\xBD!");  // invalid bytes become U+FFFD
  EXPECT_EQ(attr(root, "missing"), nullptr);

  ASSERT_EQ(root.children().size(), 2u);
  const BxmlNode& first = root.children()[0];
  EXPECT_EQ(&first, child(root, "Model"));
  EXPECT_EQ(first.text(), "0.250000");  // the node's own value keeps only its text
  EXPECT_THAT(attr(first, "Position")->numbers(), ElementsAre(1, 2, 3));
  EXPECT_EQ(attr(first, "Position")->text(), "");
  EXPECT_EQ(attr(root.children()[1], "id")->text(), "200");
  const BxmlNode& leaf = root.children()[1].children()[0];
  EXPECT_EQ(leaf.name(), "Leaf");
  EXPECT_EQ(leaf.text(), "7");
  EXPECT_EQ(attr(leaf, "big")->text(), "9007199254740993");
  EXPECT_THAT(attr(leaf, "big")->numbers(), ElementsAre(9007199254740992.0f));
}

TEST(BxmlTest, FloatTextsUseSixFixedDigits) {
  struct Case {
    float value;
    std::string text;
  };
  const Case cases[] = {{1.0f, "1.000000"},
                        {0.5f, "0.500000"},
                        {-2.75f, "-2.750000"},
                        {0.1f, "0.100000"},
                        {1e10f, "10000000000.000000"},
                        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
                        {std::numeric_limits<float>::infinity(), "inf"},
                        {-std::numeric_limits<float>::infinity(), "-inf"}};
  for (const Case& c : cases) {
    auto doc = read_bxml(write_bxml(BxmlTree{"r", {{"v", bx_f32(c.value)}}, bx_none(), {}}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(attr(doc->root(), "v")->text(), c.text);
  }
}

// The six-digit texts against fmt's fixed formatting of the same value widened to double, over the hard cases
// (signed zeros, subnormals, the ends of the range, integers near 2^24, rounding ties) and an even sweep of all
// bit patterns.
TEST(BxmlTest, FloatTextsMatchAnIndependentFormatter) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1e38f,
                               -1e38f,
                               1e-38f,
                               -1e-38f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               0.0000005f,
                               0.0000015f,
                               -0.0000025f,
                               0.1234565f,
                               1.0f / 3.0f};
  for (int i = -64; i <= 64; ++i) values.push_back(16777216.0f + static_cast<float>(i));
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  BxmlTree t{"r", {}, bx_none(), {}};
  for (float v : values) t.attributes.emplace_back("v", bx_f32(v));
  auto doc = read_bxml(write_bxml(t));
  ASSERT_TRUE(doc) << doc.error().message;
  const auto attributes = doc->root().attributes();
  ASSERT_EQ(attributes.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    const std::string want = std::isnan(v)   ? "NaN"
                             : std::isinf(v) ? (v > 0 ? "inf" : "-inf")
                                             : fmt::format("{:.6f}", static_cast<double>(v));
    ASSERT_EQ(attributes[i].value().text(), want) << std::bit_cast<std::uint32_t>(v);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(attributes[i].value().numbers()[0]), std::bit_cast<std::uint32_t>(v));
  }
}

TEST(BxmlTest, ChildRunsFollowNodeOrder) {
  struct Case {
    std::vector<std::uint64_t> counts;
    bool ok;
    std::string shape;  // children per level, as names
  };
  auto shape = [](const BxmlNode& root) {
    std::string s = root.name().str() + "(";
    for (const auto& c : root.children()) {
      s += c.name().str() + "(";
      for (const auto& g : c.children()) s += g.name().str() + "(" + std::to_string(g.children().size()) + ")";
      s += ")";
    }
    return s + ")";
  };
  const Case cases[] = {
      {{0}, true, "n0()"},
      {{1}, false, ""},
      {{2, 0, 0}, true, "n0(n1()n2())"},
      {{1, 1, 0}, true, "n0(n1(n2(0)))"},
      {{1, 0, 0}, false, ""},
      {{3, 0, 0}, false, ""},
      // The counts add up, but node 1's run would start at node 1 itself: it cannot be its own child.
      {{0, 2, 0}, false, ""},
      {{0, 1, 1}, false, ""},
  };
  for (const Case& c : cases) {
    auto doc = read_bxml(write_bxml(tree_shape(c.counts)));
    if (c.ok) {
      ASSERT_TRUE(doc) << doc.error().message;
      EXPECT_EQ(shape(doc->root()), c.shape);
    } else {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error().message, "bxml: bad tree");
    }
  }
}

TEST(BxmlTest, PoolIndexesPastTheEndUsePlaceholderNames) {
  BxmlFile f;
  f.element_names = {"only"};
  f.attribute_names = {"a"};
  f.nodes.push_back(file_node(1, 0));
  f.nodes[0].attributes.emplace_back(7, bx_u8(1));
  auto doc = read_bxml(write_bxml(f));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().name(), "node");
  EXPECT_EQ(doc->root().attributes()[0].name(), "attr");
}

TEST(BxmlTest, BrokenDocumentsFailWithTheirMessages) {
  auto base = [] {
    BxmlFile f;
    f.element_names = {"r"};
    f.attribute_names = {"a"};
    f.nodes.push_back(file_node(0, 0));
    return f;
  };
  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  {
    Bytes b = write_bxml(base());
    b[0] = 0;
    cases.push_back({"magic", b, "bxml: bad magic"});
    cases.push_back({"short", Bytes(b.begin(), b.begin() + 11), "bxml: bad magic"});
    Bytes only_magic = {0xC1, 0x59, 0x41, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"header only", only_magic, "bxml: truncated at 12"});
  }
  {
    BxmlFile f = base();
    f.element_pool_count = 1000000;
    cases.push_back({"pool count", write_bxml(f), "bxml: bad string pool"});
  }
  {
    BxmlFile f = base();
    f.node_count = 0;
    f.nodes.clear();
    cases.push_back({"zero nodes", write_bxml(f), "bxml: bad node count"});
    f.node_count = 100000;
    cases.push_back({"too many nodes", write_bxml(f), "bxml: bad node count"});
  }
  {
    BxmlFile f = base();
    f.nodes[0].attribute_count = 1000000;
    cases.push_back({"attribute count", write_bxml(f), "bxml: bad attribute count"});
  }
  {
    // Counts within the file's length but beyond what its remaining bytes can hold fail where the reading runs
    // out (or at the first other fault it meets), as with any other short document.
    BxmlFile f = base();
    f.node_count = 20;
    const Bytes b = write_bxml(f);
    cases.push_back({"node count past the bytes", b, fmt::format("bxml: truncated at {}", b.size())});
  }
  {
    BxmlFile f = base();
    f.nodes[0].attribute_count = 10;
    const Bytes b = write_bxml(f);
    cases.push_back({"attribute count past the bytes", b, fmt::format("bxml: truncated at {}", b.size())});
    f.nodes[0].attributes.emplace_back(0, BxmlValueBytes{9, {}});
    cases.push_back({"attribute count past a bad value", write_bxml(f), "bxml: unknown value type 9"});
  }
  {
    BxmlFile f = base();
    f.nodes[0].value = {9, {}};
    cases.push_back({"value type", write_bxml(f), "bxml: unknown value type 9"});
  }
  {
    BxmlFile f = base();
    f.nodes[0].attributes.emplace_back(0, BxmlValueBytes{6, ByteWriter{}.u32(1000).out});
    const Bytes b = write_bxml(f);
    // The array's byte size exceeds the whole file: the reader's count message at the array's position.
    cases.push_back({"float array", b, fmt::format("bxml: count 1000 out of range at {}", b.size() - 1)});
  }
  {
    BxmlFile f = base();
    f.nodes[0].value = bx_text("no zero");
    Bytes b = write_bxml(f);
    b.pop_back();
    cases.push_back({"unterminated text", b, fmt::format("bxml: truncated at {}", b.size() - 7)});
  }
  for (const Case& c : cases) {
    auto doc = read_bxml(c.bytes);
    ASSERT_FALSE(doc) << c.what;
    EXPECT_EQ(doc.error().message, c.error) << c.what;
  }
}

TEST(BxmlTest, EmptyAndOversizedFloatArrays) {
  auto doc = read_bxml(write_bxml(BxmlTree{"r", {{"v", bx_floats({})}}, bx_none(), {}}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(attr(doc->root(), "v")->text(), "");
  EXPECT_TRUE(attr(doc->root(), "v")->numbers().empty());
}

TEST(BxmlTest, DeepChainReadsCopiesAndDiesWithoutRecursion) {
  constexpr std::uint64_t kDepth = 200000;
  BxmlFile f;
  f.element_names = {"link"};
  f.nodes.reserve(kDepth);
  for (std::uint64_t i = 0; i < kDepth; ++i) f.nodes.push_back(file_node(0, i + 1 < kDepth ? 1 : 0));
  auto doc = read_bxml(write_bxml(f));
  ASSERT_TRUE(doc) << doc.error().message;

  std::uint64_t depth = 1;
  for (const BxmlNode* n = &doc->root(); !n->children().empty(); n = &n->children()[0]) ++depth;
  EXPECT_EQ(depth, kDepth);

  BxmlDocument copy = *doc;
  doc = BxmlDocument{};  // the copy outlives the original
  std::uint64_t copy_depth = 1;
  for (const BxmlNode* n = &copy.root(); !n->children().empty(); n = &n->children()[0]) ++copy_depth;
  EXPECT_EQ(copy_depth, kDepth);
  copy = BxmlDocument{};  // releasing the deep tree through assignment
  EXPECT_TRUE(copy.root().children().empty());
}

TEST(BxmlTest, CopiesAndSubtreesOutliveTheOriginal) {
  auto doc = read_bxml(write_bxml(
      BxmlTree{"r", {{"a", bx_f32(1)}}, bx_none(), {BxmlTree{"c", {{"b", bx_text("x")}}, bx_text("own"), {}}}}));
  ASSERT_TRUE(doc);
  const BxmlDocument copy = *doc;
  const BxmlDocument sub = doc->subtree(doc->root().children()[0]);
  *doc = BxmlDocument{};
  EXPECT_EQ(doc->root().name(), "");
  EXPECT_TRUE(doc->root().children().empty());
  EXPECT_EQ(attr(copy.root().children()[0], "b")->text(), "x");
  EXPECT_THAT(attr(copy.root(), "a")->numbers(), ElementsAre(1.0f));
  EXPECT_EQ(sub.root().name(), "c");
  EXPECT_EQ(sub.root().text(), "own");
  EXPECT_EQ(attr(sub.root(), "b")->text(), "x");
}

TEST(BxmlTest, ValueConversions) {
  std::vector<float> numbers;
  auto v = [&](std::vector<float> list) {
    numbers = std::move(list);
    return BxmlValue{"", numbers};
  };
  EXPECT_EQ(value_index(v({3.9f})), 3u);
  EXPECT_EQ(value_index(v({-1.0f})), 0u);
  EXPECT_EQ(value_index(v({std::numeric_limits<float>::quiet_NaN()})), 0u);
  EXPECT_EQ(value_index(v({1e30f})), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(value_index(v({})), std::nullopt);
  EXPECT_EQ(value_i32(v({300.7f})), 300);
  EXPECT_EQ(value_i32(v({-1e20f})), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parse_int_text("  -12 "), -12);
  EXPECT_EQ(parse_int_text("+7"), 7);
  EXPECT_EQ(parse_int_text("12abc"), 0);
  EXPECT_EQ(parse_int_text("-"), 0);
  EXPECT_EQ(parse_int_text("99999999999999999999"), 0);
}

}  // namespace
}  // namespace zarvok::formats
