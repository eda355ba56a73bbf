// Unicode white space and UTF-8 helpers shared by the INI reader, the preferences writer and the boot code.
#pragma once

#include <cstddef>
#include <string_view>

namespace zarvok::app {

// Unicode white space: ASCII 9-13 and 32, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_unicode_space(char32_t c);

// The code point starting at `pos`; `length` gets its byte count. Bytes that do not start a valid UTF-8 sequence
// decode as themselves (a code point below 256 that is never white space) with length 1.
char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& length);

bool valid_utf8(std::string_view text);

// Trimming of Unicode white space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool starts_with_space(std::string_view text);
bool ends_with_space(std::string_view text);

}  // namespace zarvok::app
