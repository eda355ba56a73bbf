// The floor of effect detail levels derived from the processor count, and the light mode that zeroes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {

// The light mode of the running game: taken once at start-up from config.ini (`light_mode_at_start`) and kept
// as a resource of the application for the whole run.
struct LightMode {
  bool on = false;
};

// True when graphic_setting/beta_lite is 1, or else graphic_setting/zarvok_desempenho is 1.
bool light_mode_at_start(const IniDocument& config);

// The names listed in ZARVOK_LEVE_SEM (comma-separated, trimmed, empty names dropped); read once.
const std::vector<std::string>& light_mode_exceptions();

// NUMBER_OF_PROCESSORS when it is an unsigned decimal, else the system's logical processor count (at least 1).
// Read at every call.
std::uint64_t effect_processor_count();

// 0, 2, 3 or 4: 0 when `off`, or in light mode unless "nivel" is among the exceptions; otherwise by processors.
std::uint8_t effect_level(bool off, LightMode light_mode);

}  // namespace zarvok::app
