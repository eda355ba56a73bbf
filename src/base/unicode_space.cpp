#include "base/unicode_space.hpp"

#include "base/utf8.hpp"

namespace zarvok::base {

bool is_unicode_space(char32_t c) {
  if ((c >= 9 && c <= 13) || c == 32) return true;
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t unicode_char_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const Utf8Sequence s = utf8_decode(text, pos);
  length = s.valid ? s.size : 1;
  return s.valid ? s.value : static_cast<unsigned char>(text[pos]);
}

char32_t unicode_char_before(std::string_view text, std::size_t end, std::size_t& start) {
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    const std::size_t s = end - back;
    const unsigned char b = static_cast<unsigned char>(text[s]);
    if ((b & 0xC0) == 0x80 && back < 4) continue;
    std::size_t length = 0;
    const char32_t c = unicode_char_at(text, s, length);
    if (s + length == end) {
      start = s;
      return c;
    }
    break;
  }
  start = end - 1;
  return static_cast<unsigned char>(text[end - 1]);
}

std::string_view trim_unicode_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_space(unicode_char_at(text, pos, length))) break;
    pos += length;
  }
  return text.substr(pos);
}

std::string_view trim_unicode_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = 0;
    if (!is_unicode_space(unicode_char_before(text, end, start))) break;
    end = start;
  }
  return text.substr(0, end);
}

bool starts_with_unicode_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  return is_unicode_space(unicode_char_at(text, 0, length));
}

bool ends_with_unicode_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  return is_unicode_space(unicode_char_before(text, text.size(), start));
}

}  // namespace zarvok::base
