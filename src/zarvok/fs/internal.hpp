// Helpers shared by the file system's own source files.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"
#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs::detail {

// The largest loose file read: a file past it is absent (no package member can be larger either).
inline constexpr std::uint64_t kLargestLooseFile = 0xFFFF'FFFF;

bool acceptable_loose_name(std::string_view name);
// A regular file `name` below `folder`, opened for reading. The open never blocks (a pipe or a device is refused
// with kNotRegularFile, and so is a folder) and never leaves the folder: a link is followed only when its target,
// taken from where the link lies, stays below the folder; an absolute target, or ".." above the folder, is
// refused with EXDEV. The kernel resolves the path where it can (openat2); older kernels get the same rule from
// open_beneath_walk.
std::expected<platform::UniqueFd, platform::OsError> open_beneath(std::string_view folder, std::string_view name);
// The same open, walking the path one component at a time without ever following a link blindly.
std::expected<platform::UniqueFd, platform::OsError> open_beneath_walk(std::string_view folder, std::string_view name);
std::optional<Bytes> read_whole_fd(int fd);
std::optional<Bytes> read_loose(std::string_view folder, std::string_view name);
// Up to `length` bytes from `offset` of a loose file: empty at or past its end, absent when it cannot be read.
std::optional<Bytes> read_loose_range(std::string_view folder, std::string_view name, std::uint64_t offset,
                                      std::uint64_t length);

// What the index of one container may take at a mount: a quarter of the memory available now, at most
// kIndexHoldLimit (all of it when the memory status is unknown).
std::uint64_t index_hold_limit(FsPlatform& platform);
// What one index entry is charged besides its name: the record, the name's string and its node in the name map.
inline constexpr std::uint64_t kIndexEntryCost = 192;

// A byte range of a container read front to back in pieces of at most 1 MiB, so that a table that claims tens of
// GiB never becomes one allocation: only what is really read is held.
class PieceCursor {
 public:
  // Exactly `length` bytes at `offset`, or an error.
  using Fetch = std::function<FsResult<Bytes>(std::uint64_t offset, std::uint64_t length)>;
  static constexpr std::uint64_t kPiece = 1u << 20;

  PieceCursor(Fetch fetch, std::uint64_t begin, std::uint64_t end);
  // Over a file's bytes from `begin` to `end`.
  static PieceCursor over_file(const std::string& path, std::uint64_t begin, std::uint64_t end);
  // Over bytes held in memory.
  static PieceCursor over_bytes(std::span<const std::uint8_t> bytes);

  // Fills `out` with the next bytes: false when fewer remain.
  FsResult<bool> take(std::span<std::uint8_t> out);
  // Moves past zero bytes: false when the range ends first.
  FsResult<bool> skip_zeros();
  // Appends the bytes up to the next zero byte or the end of the range to `out` (the zero byte stays); false,
  // with `out` cut short, once `out` would grow past `limit` bytes.
  FsResult<bool> take_until_zero(std::string& out, std::uint64_t limit);
  std::uint64_t remaining() const { return end_ - pos_ + (piece_.size() - at_); }

 private:
  FsResult<bool> fill();
  Fetch fetch_;
  std::uint64_t pos_;  // the next byte not yet fetched
  std::uint64_t end_;
  Bytes piece_;
  std::size_t at_ = 0;
};

// Writes a diagnostic line of the file system to the log.
void emit_message(std::string_view line);

// Empties the asset cache and the existence answers (every mount does this first).
void clear_for_mount(AssetFs& fs);

// Empties the asset cache (the cache lock held); the buffers are released by the caller after the lock.
std::vector<SharedBytes> drop_asset_cache(FsShared& shared);

// Offers a block read from disk to the block cache and counts it (takes the cache lock).
void block_cache_offer(FsShared& shared, const std::string& path, std::uint64_t start, SharedBytes block);

// The slow-read line and the read window, after a main-thread root walk.
void note_main_thread_read(AssetFs& fs, std::string_view name, double ms, std::uint64_t kb);

}  // namespace zarvok::fs::detail
