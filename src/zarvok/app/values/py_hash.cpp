#include "zarvok/app/values/py_hash.hpp"

#include "zarvok/app/values/utf8.hpp"

namespace zarvok::app {
namespace {

// The runtime's string hash (as py_bytes_hash, over UTF-16 units): x = first unit << 7; x = (1000003 * x) ^ unit
// for every unit; x ^= count; with 0xFFFFFFFF (and 0xFFFFFFFE) mapped to 0xFFFFFFFE. The empty sequence hashes
// to 0.
std::uint32_t finish(std::uint32_t x, std::size_t count) {
  x ^= static_cast<std::uint32_t>(count);
  return x >= 0xFFFFFFFEu ? 0xFFFFFFFEu : x;
}

}  // namespace

std::uint32_t py_utf16_hash(std::string_view text) {
  std::size_t count = 0;
  std::uint32_t x = 0;
  utf8::for_each_utf16_unit(text, [&](std::uint16_t unit) {
    if (count++ == 0) x = static_cast<std::uint32_t>(unit) << 7;
    x = (1000003u * x) ^ unit;
  });
  return count == 0 ? 0 : finish(x, count);
}

}  // namespace zarvok::app
