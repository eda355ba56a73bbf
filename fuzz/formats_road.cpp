// Road files from hostile bytes.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/road.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto road = zarvok::formats::read_road({data, size});
  if (!road) return 0;
  for (std::uint16_t i : road->indices) {
    if (i >= road->positions.size()) __builtin_trap();
  }
  return 0;
}
