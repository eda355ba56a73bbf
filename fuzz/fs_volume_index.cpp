// Arbitrary bytes as a resource volume: header and member table parse or fail cleanly, every accepted member
// ends before the table, and members decode to exactly their size or fail.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zarvok/fs/volume.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  auto header = zarvok::fs::parse_volume_header(image.first(std::min<std::size_t>(size, 300)), "fuzz.rpk");
  if (!header || !*header) return 0;
  const auto& h = **header;
  if (h.table_offset > size) return 0;
  auto records = zarvok::fs::parse_volume_table(image.subspan(h.table_offset), h.table_offset, h.count, "fuzz.rpk");
  if (!records) return 0;
  for (const auto& [name, e] : *records) {
    if (e.offset > h.table_offset || e.stored_size > h.table_offset - e.offset) std::abort();
    zarvok::fs::Bytes stored(data + e.offset, data + e.offset + e.stored_size);
    auto out = zarvok::fs::decode_member(std::move(stored), e.flags, e.unpacked_size, name);
    if (out && out->size() != e.unpacked_size) std::abort();
  }
  return 0;
}
