// Arbitrary bytes as an asset name: the normal form has no backslash, no ASCII capital, no doubled or leading
// slash, changes only ASCII bytes, is its own normal form, and the borrowing variant always agrees with it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "zarvok/fs/asset_fs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string normal = zarvok::fs::normalize_path(name);
  if (normal.size() > name.size()) std::abort();
  if (normal.find('\\') != std::string::npos || normal.find("//") != std::string::npos) std::abort();
  if (!normal.empty() && normal.front() == '/') std::abort();
  std::size_t non_ascii_in = 0, non_ascii_out = 0;
  for (unsigned char c : name) non_ascii_in += c >= 0x80;
  for (unsigned char c : normal) {
    if (c >= 'A' && c <= 'Z') std::abort();
    non_ascii_out += c >= 0x80;
  }
  if (non_ascii_in != non_ascii_out) std::abort();
  if (zarvok::fs::normalize_path(normal) != normal) std::abort();
  const auto maybe = zarvok::fs::normalize_path_if_needed(name);
  if (zarvok::fs::view_of(maybe) != normal) std::abort();
  (void)zarvok::fs::name_hash(std::span<const std::uint8_t>(data, size));
  return 0;
}
