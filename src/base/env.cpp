#include "base/env.hpp"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace zarvok::base {
namespace {

struct Cache {
  std::mutex mutex;
  // std::map never moves its nodes, so references handed out stay valid until a reset.
  std::map<std::string, EnvSwitch, std::less<>> entries;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number is an optional sign, digits with an optional fraction (at least one digit in all) and an
// optional exponent; surrounding white space is ignored. Words such as "inf" or "nan" and hexadecimal forms do
// not count. A value beyond the range of a double does not count either (it still reads as present).
std::optional<double> parse_decimal(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t start = i;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars takes no leading '+'; the sign is applied by hand.
  std::string_view body = text.substr(start);
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

EnvSwitch read_switch(const std::string& name) {
  EnvSwitch result;
  if (const char* raw = std::getenv(name.c_str())) {
    result.present = true;
    result.value = raw;
    result.number = parse_decimal(result.value);
  }
  return result;
}

}  // namespace

const EnvSwitch& env_switch(std::string_view name) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (auto it = c.entries.find(name); it != c.entries.end()) return it->second;
  std::string key(name);
  EnvSwitch value = read_switch(key);
  return c.entries.emplace(std::move(key), std::move(value)).first->second;
}

bool env_on(std::string_view name) {
  const EnvSwitch& s = env_switch(name);
  if (!s.present) return false;
  return !s.number || *s.number != 0.0;
}

std::optional<double> env_number(std::string_view name) { return env_switch(name).number; }

std::optional<std::string> env_text(std::string_view name) {
  const EnvSwitch& s = env_switch(name);
  if (!s.present) return std::nullopt;
  return s.value;
}

void env_reset_cache_for_tests() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.clear();
}

}  // namespace zarvok::base
