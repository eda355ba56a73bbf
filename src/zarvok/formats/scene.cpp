#include "zarvok/formats/scene.hpp"

#include <algorithm>
#include <cstring>

#include "base/strings.hpp"

namespace zarvok::formats {

namespace {

std::uint64_t count_of(const BxmlValue* v) {
  if (v == nullptr) return 0;
  return value_index(*v).value_or(0);
}

const BxmlNode* entities_of(std::span<const BxmlNode> root_children) {
  const BxmlNode* scene = find_named(root_children, "Scene");
  return scene ? child(*scene, "Entities") : nullptr;
}

}  // namespace

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    }
  }
  return r;
}

Mat4 node_transform(const BxmlNode& element) {
  std::array<float, 3> s{1, 1, 1}, p{0, 0, 0};
  Mat4 rot = kMat4Identity;
  if (const BxmlValue* v = attr(element, "Scale"); v && v->numbers().size() == 3)
    s = {v->numbers()[0], v->numbers()[1], v->numbers()[2]};
  if (const BxmlValue* v = attr(element, "Rotation"); v && v->numbers().size() == 16) {
    std::memcpy(rot.data(), v->numbers().data(), sizeof(float) * 16);
  }
  if (const BxmlValue* v = attr(element, "Position"); v && v->numbers().size() == 3) {
    p = {v->numbers()[0], v->numbers()[1], v->numbers()[2]};
  }
  return {rot[0] * s[0], rot[1] * s[0], rot[2] * s[0],  0,  //
          rot[4] * s[1], rot[5] * s[1], rot[6] * s[1],  0,  //
          rot[8] * s[2], rot[9] * s[2], rot[10] * s[2], 0,  //
          p[0],          p[1],          p[2],           1};
}

std::string lower_slash_path(std::string_view text) {
  std::string out = base::ascii_lower(text);
  std::ranges::replace(out, '\\', '/');
  const std::size_t lead = out.find_first_not_of('/');
  out.erase(0, lead == std::string::npos ? out.size() : lead);
  return out;
}

std::vector<SharedText> collect_entity_paths(std::span<const BxmlNode> elements, std::string_view name) {
  std::vector<SharedText> out;
  const BxmlNode* list = find_named(elements, name);
  if (list == nullptr) return out;
  for (const BxmlNode& c : list->children()) {
    if (const BxmlValue* p = attr(c, "Path")) out.emplace_back(p->text());
  }
  return out;
}

std::array<float, 3> attr_vec3_or(const BxmlValue* value, std::array<float, 3> fallback) {
  if (value == nullptr || value->numbers().size() < 3) return fallback;
  return {value->numbers()[0], value->numbers()[1], value->numbers()[2]};
}

namespace {

// The index of the element's file when it names one of the `file_count` files.
std::optional<std::uint64_t> file_index(const BxmlNode& element, std::size_t file_count) {
  const BxmlValue* index_value = attr(element, "FilePathIndex");
  if (index_value == nullptr || index_value->numbers().empty()) return std::nullopt;
  const std::uint64_t index = count_of(index_value);
  if (index >= file_count) return std::nullopt;
  return index;
}

// Far level-of-detail models are read elsewhere.
bool is_lod_model(std::string_view path) { return lower_slash_path(path).find("/lodmodels/") != std::string::npos; }

// Appends the model entity of an element whose file passed the checks, unless its flag filters it out.
void append_model(const SharedText& path, std::span<const SharedText> lightmaps, const BxmlNode& model,
                  const Mat4& base, float x_offset, float z_offset, bool include_flagged,
                  std::vector<SceneEntity>& out) {
  const BxmlValue* flag_value = attr(model, "Flag");
  const auto flag = static_cast<std::uint32_t>(flag_value ? parse_int_text(flag_value->text()) : 0);
  if ((flag & 0x200u) != 0 || (flag & 0x4000000u) != 0) return;
  if ((flag & 1u) != 0 && !include_flagged) return;

  SceneEntity e;
  e.model_path = path;
  e.world = mat4_mul(node_transform(model), base);
  if (const BxmlValue* v = attr(model, "UserID0")) e.user_id = parse_int_text(v->text());
  if (const BxmlValue* v = attr(model, "Name")) e.entity_name = v->text();
  e.tile_offset = {x_offset, z_offset};
  e.flag_bit0 = (flag & 1u) != 0;
  e.flag_bit10 = (flag & 0x400u) != 0;

  const BxmlNode* lightmap = child(model, "Lightmap");
  const BxmlNode* sub = lightmap ? child(*lightmap, "sub_lightmap") : nullptr;
  if (sub != nullptr) {
    const BxmlValue* tex = attr(*sub, "texture_index");
    const BxmlValue* uv_scale = attr(*sub, "uv_scale");
    const BxmlValue* uv_ofs = attr(*sub, "uv_ofs");
    const bool valid = tex && !tex->numbers().empty() && count_of(tex) < lightmaps.size() && uv_scale &&
                       uv_scale->numbers().size() == 2 && uv_ofs && uv_ofs->numbers().size() == 2;
    if (valid) {
      e.lightmap_path = lightmaps[count_of(tex)];
      e.lightmap_uv = {uv_scale->numbers()[0], uv_scale->numbers()[1], uv_ofs->numbers()[0], uv_ofs->numbers()[1]};
      const BxmlValue* scale = attr(*sub, "lightmap_scale");
      e.lightmap_scale = attr_vec3_or(scale && scale->numbers().size() == 3 ? scale : nullptr, {1, 1, 1});
    }
  }
  out.push_back(std::move(e));
}

}  // namespace

void read_scene_model(std::span<const SharedText> files, std::span<const SharedText> lightmaps, const BxmlNode& model,
                      const Mat4& base, float x_offset, float z_offset, bool include_flagged,
                      std::vector<SceneEntity>& out) {
  const std::optional<std::uint64_t> index = file_index(model, files.size());
  if (!index || is_lod_model(files[*index])) return;
  append_model(files[*index], lightmaps, model, base, x_offset, z_offset, include_flagged, out);
}

void read_scene_entities(std::span<const BxmlNode> root_children, std::string_view base_path, float x_offset,
                         float z_offset, bool include_flagged, std::vector<SceneEntity>& out) {
  const BxmlNode* entities = entities_of(root_children);
  if (entities == nullptr) return;
  const std::vector<SharedText> files = collect_entity_paths(entities->children(), "AllFiles");
  std::vector<SharedText> lightmaps;
  for (const SharedText& e : collect_entity_paths(entities->children(), "ModelLightmaps")) {
    lightmaps.emplace_back(fmt::format("{}/lightmap/{}", base_path, e));
  }
  // What each file entry gives, worked out once per entry however many elements name it.
  std::vector<bool> lod_model(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) lod_model[i] = is_lod_model(files[i]);
  std::vector<std::optional<SharedText>> effect_paths(files.size());

  Mat4 base = kMat4Identity;
  base[12] = x_offset;
  base[14] = z_offset;
  auto model = [&](const BxmlNode& element, const Mat4& parent) {
    const std::optional<std::uint64_t> index = file_index(element, files.size());
    if (!index || lod_model[*index]) return;
    append_model(files[*index], lightmaps, element, parent, x_offset, z_offset, include_flagged, out);
  };

  if (const BxmlNode* models = child(*entities, "Models")) {
    for (const BxmlNode& m : models->children()) model(m, base);
  }
  if (const BxmlNode* fxes = child(*entities, "Fxes")) {
    for (const BxmlNode& fx : fxes->children()) {
      const std::optional<std::uint64_t> index = file_index(fx, files.size());
      if (!index) continue;
      std::optional<SharedText>& effect_path = effect_paths[*index];
      if (!effect_path) effect_path.emplace(lower_slash_path(files[*index]));
      SceneEntity e;
      e.effect_path = *effect_path;
      if (const BxmlValue* v = attr(fx, "Name")) e.entity_name = v->text();
      e.effect_tag = (std::uint64_t{1} << 40) + out.size();
      e.world = mat4_mul(node_transform(fx), base);
      e.tile_offset = {x_offset, z_offset};
      out.push_back(std::move(e));
    }
  }
  if (const BxmlNode* component_groups = child(*entities, "ComponentGroups")) {
    if (const BxmlNode* groups = child(*component_groups, "Groups")) {
      for (const BxmlNode& g : groups->children()) {
        const Mat4 m = mat4_mul(node_transform(g), base);
        for (const BxmlNode& c : g.children()) {
          if (c.name() == "model") model(c, m);
        }
      }
    }
  }
}

std::vector<std::uint8_t> decode_base64_lenient(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') {
      v = ch - 'A';
    } else if (ch >= 'a' && ch <= 'z') {
      v = ch - 'a' + 26;
    } else if (ch >= '0' && ch <= '9') {
      v = ch - '0' + 52;
    } else if (ch == '+') {
      v = 62;
    } else if (ch == '/') {
      v = 63;
    } else {
      continue;
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

void read_vegetation(const BxmlNode& root, float x_offset, float z_offset, std::vector<VegetationSet>& out) {
  const BxmlNode* entities = entities_of(root.children());
  const BxmlNode* vegetation = entities ? child(*entities, "Vegetation") : nullptr;
  if (vegetation == nullptr) return;
  const std::vector<SharedText> files = collect_entity_paths(entities->children(), "AllFiles");
  VegetationSet set;
  set.tile_offset = {x_offset, z_offset};
  for (const BxmlNode& kind : vegetation->children()) {
    const BxmlValue* path_idx = attr(kind, "path_idx");
    const BxmlValue* data = attr(kind, "data");
    if (path_idx == nullptr || path_idx->numbers().empty() || data == nullptr) continue;
    const std::uint64_t index = count_of(path_idx);
    if (index >= files.size()) continue;
    const std::vector<std::uint8_t> bytes = decode_base64_lenient(data->text());
    VegetationKind k;
    k.kind_path = files[index];
    k.instances.resize(bytes.size() / 32);
    for (std::size_t i = 0; i < k.instances.size(); ++i) {
      std::memcpy(k.instances[i].data(), bytes.data() + 32 * i, 32);
      k.instances[i][3] += x_offset;
      k.instances[i][5] += z_offset;
    }
    if (!k.instances.empty()) set.kinds.push_back(std::move(k));
  }
  if (!set.kinds.empty()) out.push_back(std::move(set));
}

std::optional<SceneMusic> read_scene_music(const BxmlNode& root) {
  const BxmlNode* music = root.name() == "SceneMusic" ? &root : child(root, "SceneMusic");
  if (music == nullptr) {
    for (const BxmlNode& c : root.children()) {
      if ((music = child(c, "SceneMusic")) != nullptr) break;
    }
  }
  if (music == nullptr) return std::nullopt;

  SceneMusic out;
  if (const BxmlValue* v = attr(*music, "defaultMusic")) out.default_music = v->text();
  const BxmlValue* levels_value = attr(*music, "levels");
  const std::int64_t levels = levels_value ? value_i64(*levels_value).value_or(0) : 0;
  if (levels > 0) out.level_regions.resize(static_cast<std::size_t>(std::min<std::int64_t>(levels, 64)));

  auto first3 = [](const BxmlValue* v) { return attr_vec3_or(v, {0, 0, 0}); };
  for (const BxmlNode& region : music->children()) {
    const BxmlValue* level_value = attr(region, "level");
    const std::int64_t level = level_value ? value_i64(*level_value).value_or(0) : 0;
    if (level < 0 || static_cast<std::uint64_t>(level) >= out.level_regions.size()) continue;
    MusicRegion r;
    if (const BxmlValue* v = attr(region, "name")) r.region_name = v->text();
    if (const BxmlValue* v = attr(region, "musicPath")) r.music_path = v->text();
    if (const BxmlNode* polygon = child(region, "polygon")) {
      r.polygon.reserve(polygon->children().size());
      for (const BxmlNode& point : polygon->children()) r.polygon.push_back(first3(attr(point, "position")));
    }
    r.min = first3(attr(region, "min"));
    r.max = first3(attr(region, "max"));
    out.level_regions[static_cast<std::size_t>(level)].push_back(std::move(r));
  }
  return out;
}

const BxmlNode* scene_global(const BxmlNode& root) {
  if (const BxmlNode* g = child(root, "Global")) return g;
  const BxmlNode* scene = child(root, "Scene");
  return scene ? child(*scene, "Global") : nullptr;
}

const BxmlNode* scene_preset_cameras(const BxmlNode& root) {
  if (const BxmlNode* g = scene_global(root)) {
    if (const BxmlNode* c = child(*g, "PresetCameras")) return c;
  }
  const BxmlNode* scene = child(root, "Scene");
  return scene ? child(*scene, "PresetCameras") : nullptr;
}

}  // namespace zarvok::formats
