// Arbitrary bytes as a code pack: the index parses or fails cleanly, every member lies before the table, and
// every member inflates to exactly its size or not at all.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zarvok/fs/code_pack.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pack = zarvok::fs::parse_code_pack_image(std::span<const std::uint8_t>(data, size), "fuzz.rpk");
  if (!pack) return 0;
  for (const auto& [name, e] : pack->index) {
    if (e.offset > size || e.stored_size > size - e.offset) std::abort();
    auto out =
        zarvok::fs::inflate_exact(std::span<const std::uint8_t>(data + e.offset, e.stored_size), e.unpacked_size);
    if (out && out->size() != e.unpacked_size) std::abort();
  }
  return 0;
}
