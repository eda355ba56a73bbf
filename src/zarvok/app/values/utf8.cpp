#include "zarvok/app/values/utf8.hpp"

#include <unicode/uchar.h>

namespace zarvok::app::utf8 {

bool has_cjk(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const char32_t c = base::utf8_next(text, pos);
    if (c >= 0x2E80 && c <= 0x9FFF) return true;
  }
  return false;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

}  // namespace zarvok::app::utf8
