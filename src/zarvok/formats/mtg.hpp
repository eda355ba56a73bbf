// Material groups ("mtg", a binary XML document) and the process-wide technique quality table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/formats/reader.hpp"
#include "zarvok/formats/shared_text.hpp"

namespace zarvok::formats {

// A 2x3 texture-coordinate matrix (m4, m5 the translation) and the scroll rates per unit of time.
struct TexTransform {
  std::array<float, 6> m{};
  float ru = 0;
  float rv = 0;
};

struct MtgMaterial {
  std::string texture;
  std::string technique;
  // Keyed by the parameters' element names, which the group's nodes share.
  std::map<SharedText, std::string, std::less<>> texture_params;
  std::map<SharedText, std::vector<float>, std::less<>> float_params;
  std::optional<TexTransform> tex_transform;
  std::int32_t transparent_mode = 0;
  std::int32_t alpha_ref = 0;
  std::int32_t alpha_val = 255;
  bool cull_back = true;
};

// The asset that lists the technique variants, read whenever a scene starts loading.
inline constexpr std::string_view kQualityListPath = "shader/effect_level.xml";

struct QualityEntry {
  std::string entry_name;  // normalised by quality_key
  std::string level1;
  std::string level2;
  bool operator==(const QualityEntry&) const = default;
};

// One material per child of the group, in file order; only read_bxml's errors can fail it.
ReadResult<std::vector<MtgMaterial>> read_material_group(std::span<const std::uint8_t> image);

// The technique name's variant for the installed quality level, or the name itself.
std::string technique_for_quality(std::string_view name);
// The name's second-level variant whatever the installed level.
std::optional<std::string> quality_level2(std::string_view name);
bool has_quality_table();
void install_quality_table(std::uint32_t level, std::vector<QualityEntry> variants);
// Reads the technique list text (not required to be well-formed XML).
std::vector<QualityEntry> parse_quality_list(std::string_view text);
// Trimmed, ASCII lower case, forward slashes.
std::string quality_key(std::string_view name);
// Leading signed decimal after white space; 0 when there are no digits or it overflows i32.
std::int32_t leading_int(std::string_view text);

}  // namespace zarvok::formats
