// The launch manifest "velmo.xml": named file systems, each a list of loaders, and the client window's figures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs {

struct ResourceManifest {
  std::string title = "Zarvok";
  std::uint32_t window_width = 1280;
  std::uint32_t window_height = 720;
  std::unordered_map<std::string, std::vector<LoaderSpec>> filesystems;
};
FsResult<ResourceManifest> read_manifest(const std::filesystem::path& path, std::string_view work_dir,
                                         std::string_view doc_dir);
FsResult<ResourceManifest> parse_manifest(std::string_view text, std::string_view path_for_messages,
                                          std::string_view work_dir, std::string_view doc_dir);

}  // namespace zarvok::fs
