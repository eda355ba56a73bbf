// Recording-block reader on hostile bytes: the first four bytes are the claimed unpacked size (little-endian),
// the rest the packed block. Records that come back must account for exactly the claimed size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quandel/codec/recording_block.hpp"

using namespace quandel::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t claimed = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                                static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  auto records = read_recording_block(std::span(data + 4, size - 4), claimed);
  if (!records) return 0;
  std::uint64_t total = 0;
  for (const auto& r : *records) {
    if (r.kind >= 5) std::abort();
    total += 9 + r.payload.size();
  }
  if (total != claimed || claimed > kMaxBlockBytes) std::abort();
  return 0;
}
