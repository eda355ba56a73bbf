#include "zarvok/formats/mesh.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

MeshSubmesh submesh(std::uint32_t vertices, std::uint32_t triangles, std::uint8_t uv_sets = 0,
                    std::uint8_t color_sets = 0) {
  MeshSubmesh s;
  s.vertex_count = vertices;
  s.triangle_count = triangles;
  s.uv_set_count = uv_sets;
  s.color_set_count = color_sets;
  for (std::uint8_t k = 0; k < uv_sets; ++k) {
    std::vector<float> set;
    for (std::uint32_t v = 0; v < vertices; ++v) set.insert(set.end(), {10.0f * k + v, -1.0f * v});
    s.uv_sets.push_back(set);
  }
  s.colors.assign(std::size_t{vertices} * 4 * color_sets, 0);
  return s;
}

// A mesh whose submeshes are given; positions run 0, 1, 2, ... and every triangle is (0, 1, 2).
MeshFile mesh_of(std::vector<MeshSubmesh> subs) {
  MeshFile m;
  m.submeshes = std::move(subs);
  std::uint32_t v = 0, t = 0;
  for (const auto& s : m.submeshes) v += s.vertex_count, t += s.triangle_count;
  for (std::uint32_t i = 0; i < v * 3; ++i) m.positions.push_back(static_cast<float>(i));
  m.normals.assign(std::size_t{v} * 3, 0.5f);
  for (std::uint32_t i = 0; i < t; ++i) m.indices.insert(m.indices.end(), {0, 1, 2});
  return m;
}

MeshSkeleton skeleton(std::vector<std::string> names, std::vector<std::uint8_t> parents) {
  MeshSkeleton s;
  s.names = std::move(names);
  s.parents = std::move(parents);
  for (std::size_t b = 0; b < s.names.size(); ++b) {
    for (int k = 0; k < 16; ++k) s.matrices.push_back(static_cast<float>(b * 100 + k));
  }
  return s;
}

TEST(MeshTest, ReadsStreamsRangesAndBounds) {
  MeshFile m = mesh_of({submesh(3, 1, 2, 0), submesh(4, 2, 0, 1)});
  m.tangent_flag = 1;
  m.tangents.assign(7 * 3, 0.25f);
  m.submeshes[1].colors = {0, 128, 255, 255, 10, 20, 30, 40, 0, 0, 0, 0, 255, 255, 255, 255};
  m.indices = {0, 1, 2, 3, 4, 5, 6, 5, 4};
  m.positions[3 * 5 + 1] = -7.5f;
  auto mesh = read_mesh(write_mesh(m));
  ASSERT_TRUE(mesh) << mesh.error().message;

  EXPECT_EQ(mesh->positions, m.positions);
  EXPECT_EQ(mesh->normals, m.normals);
  EXPECT_EQ(mesh->tangents, m.tangents);
  EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 5, 4}));
  EXPECT_EQ(mesh->submesh_ranges, (std::vector<SubmeshRange>{{0, 0, 3}, {1, 3, 6}}));
  EXPECT_EQ(mesh->vertex_ranges, (std::vector<VertexRange>{{0, 3}, {3, 7}}));

  // Submesh 0 has two UV sets, submesh 1 none: zeros fill its vertices; uv2 and uv3 stay empty.
  EXPECT_EQ(mesh->uv0, (std::vector<float>{0, 0, 1, -1, 2, -2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mesh->uv1, (std::vector<float>{10, 0, 11, -1, 12, -2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(mesh->uv2.empty());
  EXPECT_TRUE(mesh->uv3.empty());

  // Colours are stored blue, green, red, alpha; submesh 0 has none and stays white.
  ASSERT_EQ(mesh->colors.size(), 7u * 4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(mesh->colors[i], 1.0f);
  EXPECT_FLOAT_EQ(mesh->colors[12], 1.0f);
  EXPECT_FLOAT_EQ(mesh->colors[13], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(mesh->colors[14], 0.0f);
  EXPECT_FLOAT_EQ(mesh->colors[15], 1.0f);
  EXPECT_FLOAT_EQ(mesh->colors[16], 30.0f / 255.0f);

  EXPECT_EQ(mesh->bounds, (std::array<float, 6>{0, -7.5f, 2, 18, 19, 20}));
  EXPECT_TRUE(mesh->bone_names.empty());
  EXPECT_TRUE(mesh->bone_weights.empty());
}

TEST(MeshTest, ReadsSkeletonAndSkinning) {
  MeshFile m = mesh_of({submesh(3, 1)});
  std::string long_name(32, 'B');
  long_name[0] = '\xFF';
  m.skeleton = skeleton({"Root", "Spine", long_name, "Spine"}, {255, 0, 1, 254});
  m.skeleton->extra_flag = 1;
  m.skeleton->extra.assign(4 * 7, 9.0f);
  m.bone_indices = {0, 1, 2, 3, 1, 1, 1, 1, 3, 2, 1, 0};
  m.bone_weights.assign(12, 0.25f);
  auto mesh = read_mesh(write_mesh(m));
  ASSERT_TRUE(mesh) << mesh.error().message;

  EXPECT_EQ(mesh->bone_parents, (std::vector<std::int32_t>{-1, 0, 1, 254}));
  ASSERT_EQ(mesh->bone_names.size(), 4u);
  EXPECT_EQ(mesh->bone_names[2], "\xEF\xBF\xBD" + std::string(31, 'B'));  // 32 bytes, invalid byte replaced
  EXPECT_EQ(mesh->bone_matrices, m.skeleton->matrices);
  EXPECT_EQ(mesh->bone_indices, m.bone_indices);
  EXPECT_EQ(mesh->bone_weights, m.bone_weights);

  // The lookups are built on first use, once, and shared between threads.
  const std::unordered_map<std::string, std::size_t>* seen[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &mesh_bone_index(*mesh); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->at("Spine"), 3u);  // a repeated name maps to its later position
  EXPECT_EQ(seen[0]->at("Root"), 0u);
  EXPECT_EQ(mesh_lower_bone_names(*mesh)[1], "spine");
}

TEST(MeshTest, CopiesBuildTheirOwnBoneLookups) {
  MeshFile m = mesh_of({submesh(3, 1)});
  m.skeleton = skeleton({"Root", "Spine"}, {255, 0});
  m.bone_indices.assign(12, 0);
  m.bone_weights.assign(12, 0.25f);
  auto read = read_mesh(write_mesh(m));
  ASSERT_TRUE(read) << read.error().message;
  const MeshData& original = *read;

  // Copied after the original built its lookups, then given other bones.
  ASSERT_EQ(mesh_bone_index(original).size(), 2u);
  ASSERT_EQ(mesh_lower_bone_names(original)[1], "spine");
  MeshData renamed = original;
  renamed.bone_names = {"Hip", "Root", "Tail"};
  EXPECT_EQ(mesh_bone_index(renamed).at("Root"), 1u);
  EXPECT_EQ(mesh_bone_index(renamed).count("Spine"), 0u);
  EXPECT_EQ(mesh_lower_bone_names(renamed), (std::vector<std::string>{"hip", "root", "tail"}));
  EXPECT_EQ(mesh_bone_index(original).at("Spine"), 1u);

  // Assigned over a record whose lookups were built from other bones.
  MeshData assigned = renamed;
  ASSERT_EQ(mesh_bone_index(assigned).size(), 3u);
  assigned = original;
  EXPECT_EQ(mesh_bone_index(assigned).size(), 2u);
  EXPECT_EQ(mesh_lower_bone_names(assigned)[0], "root");

  // A move keeps what was built with the data it moves.
  const auto* built = &mesh_bone_index(renamed);
  MeshData moved = std::move(renamed);
  EXPECT_EQ(&mesh_bone_index(moved), built);
}

TEST(MeshTest, SubmeshTableLimits) {
  {
    // A vertex count with 1 in its low 16 bits reads as the end marker: the table is then empty.
    auto mesh = read_mesh(write_mesh(mesh_of({submesh(1, 0)})));
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error().message, "mesh: submesh counts disagree");
  }
  {
    std::vector<MeshSubmesh> subs(1000, submesh(0, 0));
    subs[0] = submesh(3, 1);
    auto mesh = read_mesh(write_mesh(mesh_of(subs)));
    ASSERT_TRUE(mesh) << mesh.error().message;
    EXPECT_EQ(mesh->submesh_ranges.size(), 1000u);
    subs.push_back(submesh(0, 0));
    auto too_many = read_mesh(write_mesh(mesh_of(subs)));
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().message, "mesh: unterminated submesh table");
  }
  {
    // V = 0 and T = 0 with one empty record: empty lists and the starting bounds.
    auto mesh = read_mesh(write_mesh(mesh_of({submesh(0, 0)})));
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->positions.empty());
    EXPECT_EQ(mesh->bounds[0], 3.4028235e38f);
    EXPECT_EQ(mesh->bounds[3], -3.4028235e38f);
  }
}

TEST(MeshTest, DeclaredEndMattersOnlyForVersion3) {
  MeshFile m = mesh_of({submesh(3, 1)});
  m.declared_end = 12345;
  m.trailing = {1, 2, 3};
  m.version = 2;
  EXPECT_TRUE(read_mesh(write_mesh(m)));
  m.version = 3;
  EXPECT_EQ(read_mesh(write_mesh(m)).error().message, "mesh: v3 layout differs from v2");
  m.declared_end.reset();  // the body's true end, with trailing bytes after it
  EXPECT_TRUE(read_mesh(write_mesh(m)));
}

TEST(MeshTest, IndicesAreCheckedAgainstAllVertices) {
  MeshFile m = mesh_of({submesh(3, 1), submesh(3, 1)});
  m.indices = {0, 1, 2, 0, 1, 2};  // the second submesh points into the first one's vertices
  EXPECT_TRUE(read_mesh(write_mesh(m)));
  m.indices[5] = 6;
  EXPECT_EQ(read_mesh(write_mesh(m)).error().message, "mesh: index out of range");
}

TEST(MeshTest, BrokenFilesFailWithTheirMessages) {
  struct Case {
    std::string what;
    MeshFile file;
    std::string error;
  };
  std::vector<Case> cases;
  auto with = [&](std::string what, auto change, std::string error) {
    MeshFile m = mesh_of({submesh(3, 1)});
    change(m);
    cases.push_back({std::move(what), std::move(m), std::move(error)});
  };
  with(
      "magic", [](MeshFile& m) { m.magic = 0; }, "mesh: unsupported header");
  with(
      "version", [](MeshFile& m) { m.version = 4; }, "mesh: unsupported header");
  with(
      "five", [](MeshFile& m) { m.five = 6; }, "mesh: unsupported header");
  with(
      "skeleton flag", [](MeshFile& m) { m.skeleton_flag = 2; }, "mesh: unsupported header");
  with(
      "end flag",
      [](MeshFile& m) {
        m.skeleton = skeleton({"a"}, {255});
        m.skeleton->end_flag = 1;
      },
      "mesh: unexpected skeleton flag");
  with(
      "vertex sum", [](MeshFile& m) { m.vertex_count = 4; }, "mesh: submesh counts disagree");
  with(
      "triangle sum", [](MeshFile& m) { m.triangle_count = 0; }, "mesh: submesh counts disagree");
  with(
      "tangent flag", [](MeshFile& m) { m.tangent_flag = 2; }, "mesh: bad tangent flag");
  with(
      "nan position", [](MeshFile& m) { m.positions[4] = std::numeric_limits<float>::quiet_NaN(); },
      "mesh: non-finite position");
  with(
      "inf position", [](MeshFile& m) { m.positions[0] = -std::numeric_limits<float>::infinity(); },
      "mesh: non-finite position");
  // Positions start after the 12-byte header, the declared end, one 10-byte record, the marker and V, T.
  with(
      "short positions", [](MeshFile& m) { m.positions.resize(4), m.normals.clear(), m.indices.clear(); },
      "mesh: truncated at 36");
  with(
      "huge vertex count",
      [](MeshFile& m) {
        m.submeshes[0].vertex_count = 0x40000000;
        m.vertex_count = 0x40000000;
      },
      "mesh: count 3221225472 out of range at 36");
  for (const Case& c : cases) {
    auto mesh = read_mesh(write_mesh(c.file));
    ASSERT_FALSE(mesh) << c.what;
    EXPECT_EQ(mesh.error().message, c.error) << c.what;
  }
}

}  // namespace
}  // namespace zarvok::formats
