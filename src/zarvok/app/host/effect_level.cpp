#include "zarvok/app/host/effect_level.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/env.hpp"
#include "base/strings.hpp"
#include "base/unicode_space.hpp"
#include "base/utf8.hpp"
#include "platform/system_info.hpp"

namespace zarvok::app {

bool light_mode_at_start(const IniDocument& config) {
  return ini_get_int(config, "graphic_setting", "beta_lite") == 1 ||
         ini_get_int(config, "graphic_setting", "zarvok_desempenho") == 1;
}

const std::vector<std::string>& light_mode_exceptions() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    const std::string text = base::env_text("ZARVOK_LEVE_SEM").value_or("");
    for (const std::string_view piece : base::split(text, ',')) {
      if (const std::string_view name = base::trim_unicode_space(piece); !name.empty()) out.emplace_back(name);
    }
    return out;
  }();
  return names;
}

std::uint64_t effect_processor_count() {
  if (const char* text = std::getenv("NUMBER_OF_PROCESSORS"); text != nullptr && base::utf8_valid(text)) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (const auto value = base::parse_uint<std::uint64_t>(digits)) return *value;
  }
  return std::max(platform::logical_processor_count(), 1u);
}

std::uint8_t effect_level(bool off, LightMode light_mode) {
  const std::uint64_t count = effect_processor_count();
  if (off) return 0;
  if (light_mode.on) {
    const auto& exceptions = light_mode_exceptions();
    if (std::find(exceptions.begin(), exceptions.end(), "nivel") == exceptions.end()) return 0;
  }
  if (count > 5) return 4;
  if (count >= 4) return 3;
  return 2;
}

}  // namespace zarvok::app
