// DDS headers from hostile bytes: every level must lie inside the image.
#include <cstddef>
#include <cstdint>

#include "zarvok/formats/dds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = zarvok::formats::read_dds({data, size});
  if (!image) return 0;
  for (auto level : image->mip_levels) {
    if (level.data() < data || level.data() + level.size() > data + size) __builtin_trap();
  }
  return 0;
}
