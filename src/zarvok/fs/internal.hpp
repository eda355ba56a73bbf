// The file system's own state and the helpers its source files share. Nothing here is for callers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/sync.hpp"
#include "platform/file_io.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/name_map.hpp"
#include "zarvok/fs/npk.hpp"
#include "zarvok/fs/volume.hpp"

namespace zarvok::fs {

// ---------------------------------------------------------------------------------------------------------------
// Mount roots.

struct NpkRef {
  std::uint32_t package = 0;
  std::uint32_t entry = 0;
};

struct LooseRoot {
  std::string folder;
};
struct NpkRoot {
  std::vector<NpkPackage> packages;
  NameMap<NpkRef> index;
};
struct VolumeRoot {
  std::vector<std::string> volumes;
  NameMap<VolumeEntry> index;
};
using MountRoot = std::variant<LooseRoot, NpkRoot, VolumeRoot>;

// ---------------------------------------------------------------------------------------------------------------
// Shared caches and counters (behind the cache lock), shared with the memory guard.

struct BlockKey {
  std::string path;
  std::uint64_t start = 0;
  auto operator<=>(const BlockKey&) const = default;
};
using CacheKey = std::variant<std::string, BlockKey>;

// The recency order of both caches: each entry filed once under a tick, least recently used first. A hit does
// not refile its entry: it only raises the entry's `tick`, and eviction refiles an entry found to have been used
// since it was filed before it takes the first one whose filed tick is still its last use. Ticks are unique, and
// every entry's last use is at least its filed tick, so that entry is the least recently used of all.
using CacheOrder = std::map<std::uint64_t, CacheKey>;

struct CacheEntry {
  CacheEntry(SharedBytes bytes, std::uint64_t tick, std::uint64_t cost)
      : bytes(std::move(bytes)), tick(tick), filed(tick), cost(cost) {}
  SharedBytes bytes;
  std::atomic<std::uint64_t> tick;  // the last use: unique and increasing, raised by hits under the shared lock
  std::uint64_t filed;              // the entry's key in the order (changed only under the exclusive lock)
  std::uint64_t cost;
};

// The cache lock: hits take it shared, everything that changes a cache or a counter outside the hit counts takes
// it exclusively. Readers announce themselves in per-thread slots of their own cache line, so hits from many
// threads never write to one shared line for the lock; a writer raises its flag and waits for the slots to empty,
// and readers that see the flag wait for the writer to finish. Writes are rare (misses, the memory guard).
class CacheLock {
 public:
  static constexpr std::size_t kSlots = 64;
  CacheLock() = default;
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  void lock();
  void unlock();
  bool try_lock();
  void lock_shared();
  void unlock_shared();
  // The calling thread's slot (fixed for the thread's life), also used to spread counters.
  static std::size_t thread_slot();

 private:
  void wait_for_readers();
  struct alignas(64) Slot {
    std::atomic<std::uint32_t> readers{0};
  };
  std::mutex writers_;
  std::atomic<bool> writing_{false};
  std::array<Slot, kSlots> slots_;
};

// The counts hits and misses make, one set per lock slot (summed by fs_stats under the exclusive lock).
struct alignas(64) HitCounts {
  std::atomic<std::uint64_t> cache_hits{0};
  std::atomic<std::uint64_t> cache_misses{0};
  std::atomic<std::uint64_t> block_hits{0};
};

inline constexpr std::uint64_t kBlockSize = 65'536;

struct FsShared {
  CacheLock lock;
  NameMap<CacheEntry> asset_cache;
  std::map<BlockKey, CacheEntry, std::less<>> block_cache;
  CacheOrder order;
  std::atomic<std::uint64_t> tick{0};  // the last tick handed out
  std::uint64_t used = 0;
  std::uint64_t budget = kInitialBudget;
  std::uint64_t reads = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t read_time_us = 0;
  std::uint64_t block_reads = 0;
  std::uint64_t block_bytes = 0;
  std::uint64_t evictions = 0;
  std::array<HitCounts, CacheLock::kSlots> hit_counts;
  DriveKind drive_kind = DriveKind::Unclassified;
  bool state_known = false;
  std::shared_ptr<FsPlatform> platform;
};

// Names asked of, or read from, the file system, first occurrence first, at most 100,000.
inline constexpr std::size_t kPathRecordLimit = 100'000;
struct PathRecord {
  std::optional<std::vector<std::string>> list;
  std::unordered_set<std::string> seen;
  void add(std::string_view path);
};

struct RedirectTable {
  std::string prefix;  // ends with "/", empty when no redirect is set
  NameSet names;       // relative to the prefix
};

// The reads of the main thread over one minute: their count, kilobytes and milliseconds, and the five slowest.
struct ReadWindow {
  std::chrono::steady_clock::time_point start;
  std::uint64_t reads = 0;
  std::uint64_t kilobytes = 0;
  double ms = 0;
  std::vector<std::pair<double, std::string>> slowest;
};

// The shadow check of the existence cache: kept answers checked again, and those that differed.
struct ShadowCounts {
  std::uint64_t checked = 0;
  std::uint64_t differ = 0;
};

namespace detail {

// The containers a file system has opened, each once, shared by every thread through positioned reads and closed
// with the file system.
class DescriptorTable {
 public:
  FsResult<int> get(const std::string& file);

 private:
  std::shared_mutex lock_;
  std::unordered_map<std::string, platform::UniqueFd> fds_;
};

// Everything an AssetFs holds. The workers are last, so they are stopped and joined before the rest goes.
struct FsState {
  explicit FsState(std::shared_ptr<FsPlatform> platform);

  std::vector<MountRoot> roots;
  std::shared_ptr<FsShared> shared;
  DescriptorTable descriptors;

  std::shared_mutex exists_lock;
  std::unordered_map<std::string, bool> exists_cache;

  base::Guarded<PathRecord> requested_paths;
  base::Guarded<PathRecord> read_paths;

  std::shared_mutex redirect_lock;
  RedirectTable redirect;

  // The main thread's reads of the last minute, and the shadow check's counters.
  base::Guarded<std::optional<ReadWindow>> read_window;
  base::Guarded<ShadowCounts> shadow;

  std::atomic<bool> record_requested{false};
  std::atomic<bool> record_reads{false};
  std::atomic<bool> redirect_on{false};

  FsPlatform& platform() const { return *shared->platform; }

  base::Guarded<std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::jthread>>> heap_trims;  // (done, worker)
  std::jthread memory_guard;
};

struct FsAccess {
  static FsState& of(const AssetFs& fs) { return *fs.state_; }
};
inline FsState& state(const AssetFs& fs) { return FsAccess::of(fs); }

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Lower reads, cache bookkeeping, existence without the cache.

// The full path of a loose file below `folder`, when the name is acceptable and names a regular file that lies
// inside the folder (links that lead out of it are refused).
std::optional<std::string> loose_file_path(std::string_view folder, std::string_view name);
// A range of a container file, through the 64 KiB block cache when it is in use.
FsResult<Bytes> read_at(AssetFs& fs, const std::string& file, std::uint64_t offset, std::uint64_t length);
// Up to `length` bytes (fewer at the end of the file), through the file system's open containers.
FsResult<Bytes> read_file_span(detail::DescriptorTable& fds, const std::string& file, std::uint64_t offset,
                               std::uint64_t length);
// Exactly `length` bytes, or "short read in {}".
FsResult<Bytes> read_exact_at(detail::DescriptorTable& fds, const std::string& file, std::uint64_t offset,
                              std::uint64_t length);
// The same, opening the file for this one read (headers, code-pack members).
FsResult<Bytes> read_exact_at(const std::string& file, std::uint64_t offset, std::uint64_t length);

// The asset cache's bytes for a name, made the most recently used (the cache lock held, shared or not).
std::optional<SharedBytes> cache_lookup(FsShared& shared, HashedName name);
// Makes an entry the most recently used (the cache lock held, shared or not).
void touch_entry(FsShared& shared, CacheEntry& entry);
std::vector<SharedBytes> cache_evict(FsShared& shared);
std::uint64_t block_entry_cost(const Bytes& bytes, std::string_view path);

bool exists_in_roots(const std::vector<MountRoot>& roots, std::string_view normalized);
bool fs_shadow_switch();
// Compares paths component by component, each component as bytes.
bool path_less(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------------------------
// Memory guard and storage kind.

std::uint64_t drive_budget_cap(DriveKind kind);
std::uint64_t cache_budget(const std::optional<MemoryStatus>& status, std::uint64_t used, DriveKind kind);
DriveKind combine_drive_kinds(std::span<const DriveKind> kinds);
// The folders that hold the mounted data.
std::vector<std::filesystem::path> mounted_data_folders(const AssetFs& fs);
// One guard cycle after its sleep: false when the file system is gone.
bool memory_guard_cycle(const std::weak_ptr<FsShared>& weak);
void memory_guard_loop(std::weak_ptr<FsShared> weak, std::stop_token stop);
DriveKind drive_kind(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------------------------
// Spans, warming and the read-ahead worker.

// The spans in storage order (path, offset, size), repeats dropped, joined into runs: a span joins the run before
// it when both are of one file, the gap between them is at most `gap` and the run stays within `run_limit` bytes.
std::vector<FileRun> merge_file_spans(std::vector<FileSpan> spans, std::uint64_t gap, std::uint64_t run_limit);

ReadAheadReport read_ahead_run(std::vector<ReadAheadItem> items, std::stop_token stop, std::uint64_t planned_bytes,
                               std::uint64_t budget, FsPlatform& platform);

using WarmSpan = FileSpan;
using WarmRun = FileRun;
// Sorted spans merged into sequential runs (256 KiB gap, 8 MiB run).
std::vector<WarmRun> merge_warm_spans(std::vector<WarmSpan> spans);

}  // namespace zarvok::fs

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
