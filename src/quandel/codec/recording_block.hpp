// The blocks of a downloaded match recording: each is a zlib stream that unpacks into records packed end to
// end (kind byte 0 to 4, little-endian u32 value, little-endian u32 length, payload).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quandel::codec {

struct BlockRecord {
  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  std::vector<std::uint8_t> payload;
  friend bool operator==(const BlockRecord&, const BlockRecord&) = default;
};

// The largest unpacked block.
inline constexpr std::uint32_t kMaxBlockBytes = 16u * 1024 * 1024;

// The records of one block, or none when the block is damaged: it does not inflate cleanly, does not unpack to
// exactly `unpacked_size` bytes (at most kMaxBlockBytes), or does not split into whole records.
std::optional<std::vector<BlockRecord>> read_recording_block(std::span<const std::uint8_t> packed,
                                                             std::uint32_t unpacked_size);

}  // namespace quandel::codec
