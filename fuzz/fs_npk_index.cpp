// Arbitrary bytes as an NPK package: the index must parse or fail cleanly, every entry it accepts must lie
// inside the image, and every member must decode to exactly its size or fail.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zarvok/fs/npk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  auto pkg = zarvok::fs::parse_npk_image(image, "fuzz.npk");
  if (!pkg) return 0;
  for (const auto& e : pkg->entries) {
    if (std::uint64_t{e.offset} + e.stored_size > size) std::abort();
    zarvok::fs::Bytes stored(data + e.offset, data + e.offset + e.stored_size);
    auto out = zarvok::fs::decode_member(std::move(stored), e.flags, e.unpacked_size, e.name);
    if (out && out->size() != e.unpacked_size) std::abort();
  }
  return 0;
}
