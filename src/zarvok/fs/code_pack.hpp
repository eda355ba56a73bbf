// Code packs ("ZKNC"): stand-alone containers of zlib members found by exact name (the boot reads the content
// version from one). The table is read in pieces; one that would take more memory than its limit fails with
// "index too large to hold: {}".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/name_map.hpp"
#include "zarvok/fs/npk.hpp"

namespace zarvok::fs {

struct CodePackEntry {
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
};
struct CodePack {
  std::string path;
  NameMap<CodePackEntry> index;
};
// The last record of a name wins.
FsResult<CodePack> open_code_pack(const std::string& path, std::uint64_t hold_limit = kIndexHoldLimit);
FsResult<CodePack> parse_code_pack_image(std::span<const std::uint8_t> image, const std::string& path,
                                         std::uint64_t hold_limit = kIndexHoldLimit);
std::optional<Bytes> read_code_pack_member(const CodePack& pack, std::string_view name);

}  // namespace zarvok::fs
