#include "zarvok/formats/shared_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/formats/mtg.hpp"
#include "zarvok/formats/scene.hpp"
#include "zarvok/formats/test_writers.hpp"
#include "zarvok/formats/tree.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes its allocator has handed out and not taken back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zarvok::formats {
namespace {

using namespace testing;

TEST(SharedTextTest, ReadsComparesAndOrdersAsItsText) {
  const std::string long_text(100, 'x');
  struct Case {
    std::string text;
  };
  // Around the inline limit, and far past it.
  const Case cases[] = {{""},
                        {"a"},
                        {std::string(SharedText::kInlineBytes, 'q')},
                        {std::string(SharedText::kInlineBytes + 1, 'q')},
                        {long_text}};
  for (const Case& c : cases) {
    const SharedText t(c.text);
    const SharedText copy = t;
    EXPECT_EQ(t.view(), c.text);
    EXPECT_EQ(copy, c.text);
    EXPECT_EQ(copy, t);
    EXPECT_EQ(t.size(), c.text.size());
    EXPECT_EQ(fmt::format("[{}]", t), "[" + c.text + "]");
    EXPECT_LT(t, c.text + "!");
    EXPECT_NE(t, c.text + "!");
  }
  SharedText assigned;
  assigned = std::string_view(long_text);
  EXPECT_EQ(assigned, long_text);
  assigned = "short";
  EXPECT_EQ(assigned, "short");

  // Keys of an ordered map, looked up by plain text.
  std::map<SharedText, int, std::less<>> by_name{{SharedText("b"), 2}, {SharedText(long_text), 3}};
  EXPECT_EQ(by_name.find("b")->second, 2);
  EXPECT_EQ(by_name.find(long_text)->second, 3);
  EXPECT_EQ(by_name.find("c"), by_name.end());
}

// Heap bytes in use by the process now: the allocator's own count, whatever the readers' types are.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// What one read gave: how many records, and the heap bytes its result holds once the read has returned.
struct Measured {
  std::size_t records = 0;
  std::size_t retained = 0;
};

template <class Read, class Count>
Measured measure(Read read, Count count) {
  const std::size_t before = heap_in_use();
  const auto result = read();
  const std::size_t after = heap_in_use();
  return {count(result), after > before ? after - before : 0};
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(SharedTextTest, OneLongPooledTextUsedManyTimesCostsItsBytesOnce) {
  // A file that states one long text once and names it from many small records. A copy per record would hold
  // kUses x kLong bytes (64 MiB); a shared text keeps every result within a small multiple of the file, the
  // multiple being what a record costs in memory against the few bytes that state it.
  constexpr std::size_t kLong = 16 << 10;
  constexpr std::size_t kUses = 4096;
  constexpr std::size_t kPerFileByte = 64;
  const std::string long_name(kLong, 'n');
  const std::string long_path = "maps/" + std::string(kLong, 'p') + ".gim";

  // Binary XML: every child bears the long element name and an attribute of the long attribute name.
  BxmlFile names;
  names.element_names = {"Root", long_name};
  names.attribute_names = {long_name + "a"};
  names.nodes.push_back({0, kUses, {}, {}, bx_none()});
  for (std::size_t i = 0; i < kUses; ++i) names.nodes.push_back({1, 0, {{0, bx_none()}}, {}, bx_none()});
  const Bytes names_file = write_bxml(names);

  // A scene whose models, effects and grouped models all name the one long file entry, and whose vegetation kinds
  // do too.
  BxmlTree models{"Models", {}, bx_none(), {}}, fxes{"Fxes", {}, bx_none(), {}};
  BxmlTree group{"Group", {}, bx_none(), {}}, vegetation{"Vegetation", {}, bx_none(), {}};
  const std::string one_instance(44, 'A');  // 32 bytes once decoded
  for (std::size_t i = 0; i < kUses; ++i) {
    models.children.push_back({"M", {{"FilePathIndex", bx_u8(0)}}, bx_none(), {}});
    fxes.children.push_back({"F", {{"FilePathIndex", bx_u8(0)}}, bx_none(), {}});
    group.children.push_back({"model", {{"FilePathIndex", bx_u8(0)}}, bx_none(), {}});
    vegetation.children.push_back({"K", {{"path_idx", bx_u8(0)}, {"data", bx_text(one_instance)}}, bx_none(), {}});
  }
  BxmlTree groups{"Groups", {}, bx_none(), {}};
  groups.children.push_back(std::move(group));
  BxmlTree component_groups{"ComponentGroups", {}, bx_none(), {}};
  component_groups.children.push_back(std::move(groups));
  BxmlTree entities{"Entities", {}, bx_none(), {}};
  entities.children.push_back({"AllFiles", {}, bx_none(), {{"File", {{"Path", bx_text(long_path)}}, bx_none(), {}}}});
  entities.children.push_back(std::move(models));
  entities.children.push_back(std::move(fxes));
  entities.children.push_back(std::move(component_groups));
  entities.children.push_back(std::move(vegetation));
  BxmlTree scene_root{"Root", {}, bx_none(), {}};
  scene_root.children.push_back({"Scene", {}, bx_none(), {}});
  scene_root.children[0].children.push_back(std::move(entities));
  const Bytes scene_file = write_bxml(scene_root);
  auto scene = read_bxml(scene_file);
  ASSERT_TRUE(scene) << scene.error().message;

  // A material group whose every material has a parameter of the long name (written breadth first: the group,
  // its entries, their materials, their parameter tables, the parameters).
  BxmlFile materials;
  materials.element_names = {"Root", "MaterialGroup", "E", "Material", "ParamTable", long_name};
  materials.attribute_names = {"Value"};
  materials.nodes.push_back({0, 1, {}, {}, bx_none()});
  materials.nodes.push_back({1, kUses, {}, {}, bx_none()});
  for (std::uint64_t element = 2; element <= 4; ++element) {
    for (std::size_t i = 0; i < kUses; ++i) materials.nodes.push_back({element, 1, {}, {}, bx_none()});
  }
  for (std::size_t i = 0; i < kUses; ++i) materials.nodes.push_back({5, 0, {{0, bx_text("t")}}, {}, bx_none()});
  const Bytes materials_file = write_bxml(materials);

  // A tree file whose trees all name the one long file entry.
  std::string trees_text = "<AllFiles><File_0 Path=\"" + long_path + "\"/></AllFiles><Models>";
  for (std::size_t i = 0; i < kUses; ++i) trees_text += "<Tree Path=\"0\" Name=\"t\"/>";
  trees_text += "</Models>";
  const Bytes trees_file = text_bytes(trees_text);

  struct Case {
    const char* what;
    std::size_t file_size;
    std::size_t expected_records;
    Measured measured;
  };
  const Case cases[] = {
      {"bxml", names_file.size(), kUses,
       measure([&] { return read_bxml(names_file); }, [](const auto& r) { return r->root().children().size(); })},
      {"scene entities", scene_file.size(), 3 * kUses,
       measure(
           [&] {
             std::vector<SceneEntity> out;
             read_scene_entities(scene->root().children(), "maps/m", 0, 0, false, out);
             return out;
           },
           [](const auto& r) { return r.size(); })},
      {"scene vegetation", scene_file.size(), kUses,
       measure(
           [&] {
             std::vector<VegetationSet> out;
             read_vegetation(scene->root(), 0, 0, out);
             return out;
           },
           [](const auto& r) { return r.at(0).kinds.size(); })},
      {"material group", materials_file.size(), kUses,
       measure([&] { return read_material_group(materials_file); }, [](const auto& r) { return r->size(); })},
      {"tree", trees_file.size(), kUses,
       measure([&] { return read_tree(trees_file, 0, 0); }, [](const auto& r) { return r->size(); })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.measured.records, c.expected_records) << c.what;
    EXPECT_LE(c.measured.retained, kPerFileByte * c.file_size)
        << c.what << ": " << c.measured.retained << " bytes from a file of " << c.file_size;
  }
}

}  // namespace
}  // namespace zarvok::formats
