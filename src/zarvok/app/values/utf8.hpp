// Small UTF-8 helpers shared by the value modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvok::app::utf8 {

// Decodes one scalar value at `pos` and advances `pos`. Malformed or truncated sequences, overlong forms and
// surrogates decode as U+FFFD and consume one byte.
char32_t next(std::string_view text, std::size_t& pos);

// Whether the bytes are well-formed UTF-8.
bool valid(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append(std::string& out, char32_t c);

// Calls fn(unit) for every UTF-16 code unit of the decoded text.
template <class Fn>
void for_each_utf16_unit(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next(text, pos);
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      fn(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      fn(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      fn(static_cast<std::uint16_t>(c));
    }
  }
}

// Whether the text holds a character in U+2E80..U+9FFF (the CJK blocks the translation tables care about).
bool has_cjk(std::string_view text);

// Whether a scalar value is alphabetic: ASCII letters and the alphabetic characters of the other scripts,
// ideographs included.
bool is_alphabetic(char32_t c);

}  // namespace zarvok::app::utf8
