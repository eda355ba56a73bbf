// The input both JSON bridge targets read: "<call name>\n<JSON array of arguments>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"

struct JsonCallInput {
  std::string_view name;
  zarvok::base::Json args;  // an array
};

// Nothing when there is no line feed or the rest is not a JSON array.
inline std::optional<JsonCallInput> read_json_call_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  auto json = zarvok::base::json_parse(input.substr(newline + 1));
  if (!json || !json->is_array()) return std::nullopt;
  return JsonCallInput{input.substr(0, newline), std::move(*json)};
}
