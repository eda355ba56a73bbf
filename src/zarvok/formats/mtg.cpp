#include "zarvok/formats/mtg.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "base/check.hpp"
#include "base/strings.hpp"
#include "zarvok/formats/bxml.hpp"

namespace zarvok::formats {

namespace {

struct QualityTable {
  std::shared_mutex lock;
  std::uint32_t level = 0;
  std::vector<QualityEntry> variants;
};

QualityTable& quality_table() {
  static QualityTable table;
  return table;
}

std::optional<float> first_number(const BxmlValue* v) {
  if (v == nullptr || v->numbers().empty()) return std::nullopt;
  return v->numbers().front();
}

// A render-state integer: the first number saturated to i32, else the leading integer of the text.
std::int32_t state_int(const BxmlValue& v) {
  if (auto n = value_i32(v)) return *n;
  return leading_int(v.text());
}

std::optional<TexTransform> read_tex_transform(const BxmlNode& material) {
  const BxmlNode* stage_state = child(material, "TextureStageState");
  const BxmlNode* stage = stage_state ? child(*stage_state, "Stage0") : nullptr;
  const BxmlValue* on = stage ? attr(*stage, "TextureTrans") : nullptr;
  if (on == nullptr) return std::nullopt;
  const bool enabled =
      on->text() == "True" || on->text() == "true" || (!on->numbers().empty() && on->numbers()[0] != 0.0f);
  if (!enabled) return std::nullopt;

  auto number_or = [&](std::string_view name, float fallback) {
    return first_number(attr(*stage, name)).value_or(fallback);
  };
  float cu = 0.5f, cv = 0.5f;
  if (const BxmlValue* centre = attr(*stage, "RotateCenter"); centre && centre->numbers().size() >= 2) {
    cu = centre->numbers()[0];
    cv = centre->numbers()[1];
  }
  const float uo = number_or("UOffset", 0), vo = number_or("VOffset", 0), a = number_or("RotateAngle", 0);
  const float su = number_or("UScale", 1), sv = number_or("VScale", 1);
  const float tu = number_or("UTime", 0), tv = number_or("VTime", 0);
  const float c = std::cos(a), s = std::sin(a);
  const float px = uo + cu, py = vo - cv;
  TexTransform t;
  t.m = {c * su, -s * sv, s * su, c * sv, py * s * su - px * c * su + cu, py * c * sv + px * s * sv + cv};
  t.ru = tu != 0.0f ? 1.0f / tu : 0.0f;
  t.rv = tv != 0.0f ? 1.0f / tv : 0.0f;
  return t;
}

MtgMaterial read_material(const BxmlNode& entry) {
  MtgMaterial out;
  const BxmlNode* material = child(entry, "Material");
  if (material == nullptr) return out;

  if (const BxmlNode* technique = child(*material, "Technique")) {
    if (const BxmlValue* name = attr(*technique, "TechName")) out.technique = technique_for_quality(name->text());
  }
  if (const BxmlNode* params = child(*material, "ParamTable")) {
    for (const BxmlNode& p : params->children()) {
      const BxmlValue* value = attr(p, "Value");
      if (value == nullptr) continue;
      if (!value->numbers().empty()) {
        out.float_params[p.name()].assign(value->numbers().begin(), value->numbers().end());
      } else {
        out.texture_params[p.name()] = value->text();
      }
    }
    if (auto tex0 = out.texture_params.find("Tex0"); tex0 != out.texture_params.end()) out.texture = tex0->second;
  }
  out.tex_transform = read_tex_transform(*material);
  if (const BxmlNode* states = child(*material, "RenderStates")) {
    if (const BxmlValue* v = attr(*states, "AlphaRef")) out.alpha_ref = state_int(*v);
    if (const BxmlValue* v = attr(*states, "AlphaVal")) out.alpha_val = state_int(*v);
    if (const BxmlValue* v = attr(*states, "CullBack")) out.cull_back = !(v->text() == "False" || v->text() == "false");
    if (const BxmlNode* mode = child(*states, "TransparentMode")) {
      if (const BxmlValue* v = attr(*mode, "TransparentMode")) out.transparent_mode = state_int(*v);
    }
  }
  return out;
}

// The text between the first two double quotes after the first occurrence of key.
std::optional<std::string> quoted_attr(std::string_view tag, std::string_view key) {
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t open = tag.find('"', at + key.size());
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = tag.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(open + 1, close - open - 1));
}

}  // namespace

ReadResult<std::vector<MtgMaterial>> read_material_group(std::span<const std::uint8_t> image) {
  ZK_TRY(doc, read_bxml(image));
  std::vector<MtgMaterial> out;
  const BxmlNode* group = child(doc->root(), "MaterialGroup");
  if (group == nullptr) return out;
  out.reserve(group->children().size());
  for (const BxmlNode& entry : group->children()) out.push_back(read_material(entry));
  return out;
}

std::int32_t leading_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && base::is_ascii_space(text[i])) ++i;
  std::size_t end = i;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return 0;
  std::size_t start = i;
  if (text[start] == '+') ++start;
  std::int32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, v);
  if (ec != std::errc() || ptr != text.data() + end) return 0;
  return v;
}

std::string quality_key(std::string_view name) {
  std::string out = base::ascii_lower(base::trim_ascii(name));
  std::ranges::replace(out, '\\', '/');
  return out;
}

std::vector<QualityEntry> parse_quality_list(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find("<!--", at);
    if (open == std::string_view::npos) {
      clean.append(text.substr(at));
      break;
    }
    clean.append(text.substr(at, open - at));
    // The search for the end starts at the opening itself, so "<!-->" is a whole comment.
    const std::size_t close = text.find("-->", open + 2);
    if (close == std::string_view::npos) break;
    at = close + 3;
  }

  std::vector<QualityEntry> out;
  const std::string_view all = clean;
  std::size_t pos = all.find("<file");
  while (pos != std::string_view::npos) {
    const std::size_t body = pos + 5;
    const std::size_t end = all.find('>', body);
    const std::string_view tag = all.substr(body, end == std::string_view::npos ? std::string_view::npos : end - body);
    auto name = quoted_attr(tag, "Name");
    auto level1 = quoted_attr(tag, "Level1");
    auto level2 = quoted_attr(tag, "Level2");
    if (name && level1 && level2) out.push_back({quality_key(*name), std::move(*level1), std::move(*level2)});
    pos = all.find("<file", body);
  }
  return out;
}

void install_quality_table(std::uint32_t level, std::vector<QualityEntry> variants) {
  QualityTable& t = quality_table();
  std::unique_lock guard(t.lock);
  t.level = level;
  t.variants = std::move(variants);
}

bool has_quality_table() {
  QualityTable& t = quality_table();
  std::shared_lock guard(t.lock);
  return !t.variants.empty();
}

std::string technique_for_quality(std::string_view name) {
  QualityTable& t = quality_table();
  std::shared_lock guard(t.lock);
  if (t.level == 1 || t.level == 2) {
    const std::string key = quality_key(name);
    for (const QualityEntry& e : t.variants) {
      if (e.entry_name == key) return t.level == 1 ? e.level1 : e.level2;
    }
  }
  return std::string(name);
}

std::optional<std::string> quality_level2(std::string_view name) {
  QualityTable& t = quality_table();
  std::shared_lock guard(t.lock);
  const std::string key = quality_key(name);
  for (const QualityEntry& e : t.variants) {
    if (e.entry_name == key) return e.level2;
  }
  return std::nullopt;
}

}  // namespace zarvok::formats
