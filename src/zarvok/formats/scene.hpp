// Scene documents (binary XML): placed models and effects, vegetation, music regions, Global and cameras.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/formats/shared_text.hpp"

namespace zarvok::formats {

// Column-major 4x4 matrix (translation in elements 12 to 14).
using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kMat4Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The paths come from the scene's file and lightmap lists and are shared by every entity that names the same entry.
struct SceneEntity {
  SharedText model_path;
  SharedText effect_path;
  SharedText lightmap_path;
  std::string entity_name;
  std::uint64_t effect_tag = 0;
  Mat4 world = kMat4Identity;
  std::int64_t user_id = 0;
  std::array<float, 4> lightmap_uv{1, 1, 0, 0};
  std::uint32_t marker = 1;
  std::array<float, 2> tile_offset{};
  std::array<float, 3> lightmap_scale{};
  bool flag_bit0 = false;
  bool flag_bit10 = false;
};

struct VegetationKind {
  SharedText kind_path;
  std::vector<std::array<float, 8>> instances;
};

struct VegetationSet {
  std::vector<VegetationKind> kinds;
  std::array<float, 2> tile_offset{};
};

struct MusicRegion {
  std::string region_name;
  std::string music_path;
  std::vector<std::array<float, 3>> polygon;
  std::array<float, 3> min{};
  std::array<float, 3> max{};
};

struct SceneMusic {
  std::string default_music;
  std::vector<std::vector<MusicRegion>> level_regions;
};

// Appends the models and effects of a scene (given the root's children) to `out`.
void read_scene_entities(std::span<const BxmlNode> root_children, std::string_view base_path, float x_offset,
                         float z_offset, bool include_flagged, std::vector<SceneEntity>& out);
// Appends at most one model entity.
void read_scene_model(std::span<const SharedText> files, std::span<const SharedText> lightmaps, const BxmlNode& model,
                      const Mat4& base, float x_offset, float z_offset, bool include_flagged,
                      std::vector<SceneEntity>& out);
// Appends at most one vegetation set.
void read_vegetation(const BxmlNode& root, float x_offset, float z_offset, std::vector<VegetationSet>& out);
std::optional<SceneMusic> read_scene_music(const BxmlNode& root);
const BxmlNode* scene_global(const BxmlNode& root);
const BxmlNode* scene_preset_cameras(const BxmlNode& root);

// Translation x rotation x scale of an element's Position, Rotation and Scale.
Mat4 node_transform(const BxmlNode& element);
// The product b * a of column-major matrices: a is applied first.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

std::vector<SharedText> collect_entity_paths(std::span<const BxmlNode> elements, std::string_view name);
std::string lower_slash_path(std::string_view text);
std::array<float, 3> attr_vec3_or(const BxmlValue* value, std::array<float, 3> fallback);

// Standard base64 alphabet; every other character is skipped, leftover bits dropped.
std::vector<std::uint8_t> decode_base64_lenient(std::string_view text);

}  // namespace zarvok::formats
