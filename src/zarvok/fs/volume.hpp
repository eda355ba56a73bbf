// Our own resource volumes ("ZKRK"): the header and the member table. Tables are read in pieces; one that would
// take more memory than its limit fails with "index too large to hold: {}".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zarvok/fs/npk.hpp"

namespace zarvok::fs {

struct VolumeEntry {
  std::uint16_t volume = 0;
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t flags = 0;
};

// The header of a resource volume file: nullopt for a code pack (skipped), its name and table otherwise.
struct ResourceVolume {
  std::string name;
  std::uint32_t count = 0;
  std::uint64_t table_offset = 0;
};
FsResult<std::optional<ResourceVolume>> parse_volume_header(std::span<const std::uint8_t> head,
                                                            const std::string& path);
// The index records of a volume whose table starts at `table_offset`; reading stops at a damaged record.
FsResult<std::vector<std::pair<std::string, VolumeEntry>>> parse_volume_table(
    std::span<const std::uint8_t> table, std::uint64_t table_offset, std::uint32_t count, const std::string& path,
    std::uint64_t hold_limit = kIndexHoldLimit);

}  // namespace zarvok::fs
