#include "base/utf8.hpp"

#include <cstring>

namespace zarvok::base {

namespace {

// Length of the run of ASCII bytes that starts at `pos`, read eight bytes at a time.
std::size_t ascii_run(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (text.size() - end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + end, 8);
    if (word & 0x8080808080808080ull) break;
    end += 8;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - pos;
}

}  // namespace

bool utf8_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += ascii_run(text, pos);
    if (pos >= text.size()) break;
    const Utf8Sequence s = utf8_decode(text, pos);
    if (!s.valid) return false;
    pos += s.size;
  }
  return true;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

std::string utf8_lossy(std::string_view text, Utf8Replace how) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run = ascii_run(text, pos);
    out.append(text.substr(pos, run));
    pos += run;
    if (pos >= text.size()) break;
    const Utf8Sequence s = utf8_decode(text, pos);
    if (s.valid) {
      out.append(text.substr(pos, s.size));
      pos += s.size;
    } else {
      out.append(kReplacementUtf8);
      pos += how == Utf8Replace::each_byte ? 1 : s.size;
    }
  }
  return out;
}

}  // namespace zarvok::base
