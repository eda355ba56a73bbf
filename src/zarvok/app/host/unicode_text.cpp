#include "zarvok/app/host/unicode_text.hpp"

namespace zarvok::app {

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

char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return b0;
  }
  if (pos + need >= text.size()) return b0;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return b0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return b0;
  length = need + 1;
  return cp;
}

bool valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    decode_utf8_at(text, pos, len);
    if (b >= 0x80 && len == 1) return false;
    pos += len;
  }
  return true;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_utf8_at(text, pos, len))) break;
    pos += len;
  }
  return text.substr(pos);
}

// Start of the code point that ends at `end` (exclusive), and its value.
static char32_t last_code_point(std::string_view text, std::size_t end, std::size_t& start) {
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    const std::size_t s = end - back;
    const unsigned char b = static_cast<unsigned char>(text[s]);
    if ((b & 0xC0) == 0x80 && back < 4) continue;
    std::size_t len = 0;
    const char32_t cp = decode_utf8_at(text, s, len);
    if (s + len == end) {
      start = s;
      return cp;
    }
    break;
  }
  start = end - 1;
  return static_cast<unsigned char>(text[end - 1]);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = 0;
    if (!is_unicode_space(last_code_point(text, end, start))) break;
    end = start;
  }
  return text.substr(0, end);
}

bool starts_with_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t len = 0;
  return is_unicode_space(decode_utf8_at(text, 0, len));
}

bool ends_with_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  return is_unicode_space(last_code_point(text, text.size(), start));
}

}  // namespace zarvok::app
