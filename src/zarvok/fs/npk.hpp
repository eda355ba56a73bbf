// NPK packages: the index reader and member decoding (stored, zlib, LZ4 block), shared with our own resource
// volumes. Indexes and name tables are read in pieces; an index that would take more memory than its limit fails
// with "index too large to hold: {}".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs {

struct NpkEntry {
  std::string name;  // as stored (decoded lossily), not normalised
  std::uint32_t word0 = 0;
  std::uint32_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t word4 = 0;
  std::uint32_t word5 = 0;
  std::uint32_t flags = 0;
};

struct NpkPackage {
  std::string path;
  std::vector<NpkEntry> entries;
};

// The most memory the index of one container may take once read (its entries and their names), when the caller
// sets no smaller limit.
inline constexpr std::uint64_t kIndexHoldLimit = 1ull << 30;

// Reads the header, then the index and the name table in pieces of at most 1 MiB.
FsResult<NpkPackage> parse_npk_index(const std::string& path, std::uint64_t hold_limit = kIndexHoldLimit);
// Parses an NPK image held in memory (the file's whole length).
FsResult<NpkPackage> parse_npk_image(std::span<const std::uint8_t> image, const std::string& path,
                                     std::uint64_t hold_limit = kIndexHoldLimit);
// The paths of the files named "*.npk" below `folder`, descending while `depth` < `limit`; links are skipped.
void find_npk_files(const std::filesystem::path& folder, std::uint64_t depth, std::uint64_t limit,
                    std::vector<std::filesystem::path>& out);
// The key prefix of a package found below a root folder ("ui/common/" for R/ui/Common.npk).
std::optional<std::string> npk_key_prefix(const std::filesystem::path& found, const std::filesystem::path& root);

// A member's contents from its stored bytes: exactly `unpacked_size` bytes, or an error naming `requested_path`.
FsResult<Bytes> decode_member(Bytes stored, std::uint32_t flags, std::uint32_t unpacked_size,
                              std::string_view requested_path);
bool lz4_decode_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
// Exactly `size` bytes inflated from a zlib stream that ends properly; nothing otherwise.
std::optional<Bytes> inflate_exact(std::span<const std::uint8_t> stream, std::uint32_t size);

}  // namespace zarvok::fs
