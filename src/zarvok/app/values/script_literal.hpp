// Reader of script literal texts: a mapping of lists and numbers written as the script runtime prints it,
// turned into a Json value. It reads literals only (nothing is evaluated) and reports failure as an absent
// value. Nesting is bounded, so hostile text cannot recurse without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace zarvok::app {

struct LiteralCursor {
  std::string_view text;
  std::uint64_t position = 0;
  std::uint32_t depth = 0;  // values being read right now
};

// Values nest at most this deep; the 65th level fails.
inline constexpr std::uint32_t kScriptLiteralMaxDepth = 64;

// Reads one value at the cursor and leaves the position just after it.
std::optional<base::Json> read_script_literal(LiteralCursor& cursor);

// The body of a tuple or a list, both read as an array (a trailing comma is accepted).
std::optional<base::Json> read_script_sequence(LiteralCursor& cursor, char opening, char closing);

// A whole field: one value followed only by white space.
std::optional<base::Json> parse_script_literal(std::string_view text);

}  // namespace zarvok::app
