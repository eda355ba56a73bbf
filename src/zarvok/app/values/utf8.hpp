// Text helpers of the value modules, over the general UTF-8 ones in base/utf8.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"

namespace zarvok::app::utf8 {

// Calls fn(unit) for every UTF-16 code unit of the decoded text (bytes that are not well-formed count as U+FFFD,
// one per byte).
template <class Fn>
void for_each_utf16_unit(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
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
