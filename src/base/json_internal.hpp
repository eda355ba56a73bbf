// Internals of the JSON reader, for its tests and fuzz targets only.
#pragma once

#include <expected>
#include <string_view>

#include "base/json.hpp"

namespace zarvok::base::json_internal {

// json_parse without its quick reader: every document goes through RapidJSON's reader, as the documents the
// quick reader gives up on do. json_parse must give the same result or the same error for any input.
std::expected<Json, JsonError> parse_with_rapidjson(std::string_view text, const JsonReadOptions& options = {});

}  // namespace zarvok::base::json_internal
