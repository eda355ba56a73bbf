// 32-bit hash values of the script runtime, for the keys of the script-compatible dictionary and set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvok::app {

// Hash of a long integer key (ids, guids): 0 for 0, otherwise the key modulo 2^32 - 1, where a remainder of 0
// becomes 0xFFFFFFFE. Equal to the runtime's fold of 15-bit digits with end-around carry.
constexpr std::uint32_t py_long_hash(std::uint64_t key) {
  if (key == 0) return 0;
  // 2^32 == 1 (mod 2^32 - 1): fold the halves together, then once more for the carry.
  std::uint64_t sum = (key >> 32) + (key & 0xFFFFFFFFu);
  sum = (sum >> 32) + (sum & 0xFFFFFFFFu);
  if (sum >= 0xFFFFFFFFu) sum -= 0xFFFFFFFFu;
  return sum == 0 ? 0xFFFFFFFEu : static_cast<std::uint32_t>(sum);
}

// Hash of a small signed integer key: the value sign-extended to 32 bits, -1 replaced by -2.
constexpr std::uint32_t py_i8_hash(std::int8_t key) {
  const auto h = static_cast<std::uint32_t>(static_cast<std::int32_t>(key));
  return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

// Byte-string hash over the bytes of the text: x = first byte << 7; x = (1000003 * x) ^ byte for every byte;
// x ^= count; 0xFFFFFFFF (and 0xFFFFFFFE) give 0xFFFFFFFE. The empty text hashes to 0. Inline: dictionary
// lookups of text keys spend most of their time here.
inline std::uint32_t py_bytes_hash(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint32_t x = static_cast<std::uint32_t>(p[0]) << 7;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Four bytes a round: the same chain with a quarter of the loop's own work.
  for (; i + 4 <= n; i += 4) {
    x = (1000003u * x) ^ p[i];
    x = (1000003u * x) ^ p[i + 1];
    x = (1000003u * x) ^ p[i + 2];
    x = (1000003u * x) ^ p[i + 3];
  }
  for (; i < n; ++i) x = (1000003u * x) ^ p[i];
  x ^= static_cast<std::uint32_t>(bytes.size());
  return x >= 0xFFFFFFFEu ? 0xFFFFFFFEu : x;
}

// String hash over the UTF-16 code units of a UTF-8 text (characters above U+FFFF count as two surrogate
// units; malformed bytes count as U+FFFD). Equal to py_bytes_hash for pure ASCII.
std::uint32_t py_utf16_hash(std::string_view utf8);

// Hash of an optional unicode text: 0 when absent, else py_utf16_hash.
inline std::uint32_t py_unicode_hash(std::optional<std::string_view> text) { return text ? py_utf16_hash(*text) : 0; }

// Hash of a script string: the byte-string hash for a byte string, the UTF-16 form for a unicode string.
inline std::uint32_t py_str_hash(std::string_view text, bool is_bytes) {
  return is_bytes ? py_bytes_hash(text) : py_utf16_hash(text);
}

}  // namespace zarvok::app
