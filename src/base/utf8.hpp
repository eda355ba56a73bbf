// UTF-8: decoding one scalar value, validation, encoding, prefixes and lossy conversion.
//
// Well-formed means what the Unicode standard means: no overlong forms, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF, no truncated sequence and no stray continuation byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvok::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

struct Utf8Sequence {
  char32_t value = kReplacementChar;  // the scalar value, U+FFFD when the bytes are not well-formed
  std::size_t size = 1;  // bytes of the sequence; when invalid, of its maximal invalid subpart (at least 1)
  bool valid = false;
};

// Decodes the sequence that starts at text[pos] (pos < text.size()). An invalid sequence reports the maximal
// subpart that could still have begun a well-formed one: the lead byte and the continuation bytes that fit it.
inline Utf8Sequence utf8_decode(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return {kReplacementChar, i, false};
    const unsigned char b = at(pos + i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {kReplacementChar, i, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, length, true};
}

// Decodes the scalar value at `pos` and advances `pos`; bytes that are not well-formed decode as U+FFFD one
// byte at a time.
inline char32_t utf8_next(std::string_view text, std::size_t& pos) {
  const Utf8Sequence s = utf8_decode(text, pos);
  pos += s.valid ? s.size : 1;
  return s.value;
}

// Whether the bytes are well-formed UTF-8.
bool utf8_valid(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void utf8_append(std::string& out, char32_t c);

// The first `limit` scalar values of valid UTF-8 text (the whole text when it has no more). The cut falls
// before a lead byte, so it never splits a well-formed sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// How a lossy conversion replaces the bytes that are not well-formed.
enum class Utf8Replace : std::uint8_t {
  each_byte,        // one U+FFFD per invalid byte
  maximal_subpart,  // one U+FFFD per maximal invalid subpart, as the WHATWG decoder does
};

// The text with every invalid byte or sequence replaced by U+FFFD; well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view text, Utf8Replace how);

}  // namespace zarvok::base
