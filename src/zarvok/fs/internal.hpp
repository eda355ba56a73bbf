// Helpers shared by the file system's own source files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs::detail {

bool acceptable_loose_name(std::string_view name);
// A descriptor for `name` opened below `folder`, never outside it; -1 with errno on failure.
int open_beneath(std::string_view folder, std::string_view name);
std::optional<Bytes> read_whole_fd(int fd);
std::optional<Bytes> read_loose(std::string_view folder, std::string_view name);

// Hands a diagnostic line to the message hook, when one is installed.
void emit_message(std::string_view line);

// Empties the asset cache and the existence answers (every mount does this first).
void clear_for_mount(AssetFs& fs);

// Empties the asset cache (the cache lock held); the buffers are released by the caller after the lock.
std::vector<SharedBytes> drop_asset_cache(FsShared& shared);

// Offers a block read from disk to the block cache and counts it (takes the cache lock).
void block_cache_offer(FsShared& shared, const std::string& path, std::uint64_t start, SharedBytes block);

// The slow-read line and the read window, after a main-thread root walk.
void note_main_thread_read(FsPlatform& platform, std::string_view name, double ms, std::uint64_t kb);

}  // namespace zarvok::fs::detail
