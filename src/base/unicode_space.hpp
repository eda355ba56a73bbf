// Unicode white space and its trimming.
//
// The text is read as UTF-8; where it is not well-formed, each offending byte stands for the character of the
// same number, as Latin-1 would read it (so a stray 0xA0 byte counts as a no-break space and 0xC2 as a letter).
#pragma once

#include <cstddef>
#include <string_view>

namespace zarvok::base {

// Unicode white space: ASCII 9-13 and 32, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_unicode_space(char32_t c);

// The character starting at text[pos] (pos < text.size()); `length` gets its byte count.
char32_t unicode_char_at(std::string_view text, std::size_t pos, std::size_t& length);

// The character that ends at `end` (exclusive, 0 < end <= text.size()); `start` gets where it begins.
char32_t unicode_char_before(std::string_view text, std::size_t end, std::size_t& start);

std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);
inline std::string_view trim_unicode_space(std::string_view text) {
  return trim_unicode_space_end(trim_unicode_space_start(text));
}

bool starts_with_unicode_space(std::string_view text);
bool ends_with_unicode_space(std::string_view text);

}  // namespace zarvok::base
