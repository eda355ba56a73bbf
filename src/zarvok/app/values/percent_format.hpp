// The script runtime's percent formatting, restricted to text arguments: "%s" takes the next argument, "%%"
// writes one per cent sign; anything else is an error. Used by message templates that came from scripts
// (kill broadcasts, the nation-flag prefix, combat feed and custom room labels).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "zarvok/app/values/values_error.hpp"

namespace zarvok::app {

// Errors are of kind Format.

// Formats with the wording "unsupported format directive in <template>" for a bad directive.
ValuesResult<std::string> py_percent_format(std::string_view format, std::span<const std::string> arguments);

// The same rules with the wording "unsupported format in <template>".
ValuesResult<std::string> py_percent_format_values(std::string_view format, std::span<const std::string> arguments);

// The template as a quoted literal for the error messages: between double quotes, with \\ \" \t \r \n \0
// escapes and other unprintable characters as \u{hex}.
std::string quoted_literal(std::string_view text);

}  // namespace zarvok::app
