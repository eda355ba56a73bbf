// Small text helpers every library needs: ASCII trimming and case folding, splitting on one separator, and
// strict unsigned decimal parsing. All of them work on bytes; none allocates except `ascii_lower` and `split`.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvok::base {

// True for the ASCII white space bytes: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without leading and trailing ASCII white space. Other bytes (NBSP, UTF-8) are kept; see
// unicode_space.hpp for Unicode white space.
std::string_view trim_ascii(std::string_view text);
std::string_view trim_ascii_start(std::string_view text);
std::string_view trim_ascii_end(std::string_view text);

// `text` with A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the two texts are equal ignoring ASCII case.
bool ascii_iequals(std::string_view a, std::string_view b);

// Every piece of `text` between separators, empty pieces included: "a,,b" gives {"a", "", "b"}, "" gives {""}.
// The views point into `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

// The value of `text` when it is one or more ASCII digits and nothing else (no sign, no white space, no base
// prefix) and the value fits in T; leading zeros are allowed. Empty, signed, partial or overflowing text gives
// nothing.
template <std::unsigned_integral T>
std::optional<T> parse_uint(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zarvok::base
