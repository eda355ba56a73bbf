// Environment switches `ZARVOK_*`: each variable is read once, on first use, and cached for the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvok::base {

struct EnvSwitch {
  bool present = false;          // the variable is set (the empty value included)
  std::string value;             // its text, empty when absent
  std::optional<double> number;  // the value when the whole text (trimmed) is a decimal number
};

// The cached reading of a variable. Thread-safe; the first call for a name reads the environment.
const EnvSwitch& env_switch(std::string_view name);

// Presence turns a switch on, the empty value included, unless the value carries a number: then it is on
// when the number is not zero ("0" turns it off, "1" or "2.5" on).
bool env_on(std::string_view name);

// The numeric value of a switch, when it has one.
std::optional<double> env_number(std::string_view name);

// The text of a switch, when present.
std::optional<std::string> env_text(std::string_view name);

// Drops every cached reading, so the next call reads the environment again. Tests only.
void env_reset_cache_for_tests();

}  // namespace zarvok::base
