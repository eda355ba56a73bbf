// AssetFs: the game's file system. Reads game data by asset name from an ordered list of mounted roots (loose
// folders, NPK packages, our own resource volumes), keeps a shared cache of file contents with a budget that
// follows the machine's free memory, and can redirect names, record what was asked for and read ahead.
//
// A missing file is never an error here: reads give an empty optional and the caller decides.
#pragma once

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zarvok::fs {

using Bytes = std::vector<std::uint8_t>;
// File contents shared by the cache, the open read batch and every caller; immutable once made.
using SharedBytes = std::shared_ptr<const Bytes>;

inline SharedBytes share_bytes(Bytes bytes) { return std::make_shared<const Bytes>(std::move(bytes)); }

// An error inside the file system (container readers, mounting, the manifest); callers outside mostly see
// absence. `text()` gives the exact message.
struct FsError {
  enum class Kind : std::uint8_t {
    Io,                      // "{path}: {detail}" (the system's text, or "read failed")
    ShortRead,               // "short read in {path}"
    RangeOverflow,           // "range overflows in {path}"
    OffsetOutOfRange,        // "{path}: offset out of range"
    NotNpk,                  // "not an NPK: {path}"
    EncryptedIndex,          // "encrypted NPK index: {path}"
    UnsupportedMode,         // "NPK mode {number} not supported: {path}"
    IndexOutOfRange,         // "NPK index out of range: {path}"
    NamesMismatch,           // "NPK names do not match its index: {path}"
    MemberOutOfRange,        // "NPK member out of range: {name}"
    EncryptedMember,         // "encrypted NPK member: {name}"
    UnsupportedCompression,  // "NPK compression {number} not supported: {name}"
    MemberDamaged,           // "NPK member damaged: {name}"
    NotVolume,               // "not a Zarvok resource volume: {path}"
    VolumeMemberOutOfRange,  // "member out of range in {path}: {name}"
    NotCodePack,             // "not a Zarvok code pack: {path}"
    TooLargeToHold,          // "index too large to hold: {path}"
    MalformedManifest,       // "malformed {path}: {detail}"
    NotUtf8,                 // "{path}: stream did not contain valid UTF-8"
  };
  Kind kind = Kind::Io;
  std::string path;          // the file (container, manifest) the error is about
  std::string name;          // the member or requested name, for the member errors
  std::uint64_t number = 0;  // the mode or the compression kind
  std::string detail;        // the system's or the XML reader's text

  static FsError of(Kind kind, std::string path, std::string name = {}, std::uint64_t number = 0,
                    std::string detail = {}) {
    return FsError{kind, std::move(path), std::move(name), number, std::move(detail)};
  }
  static FsError io(std::string path, std::string detail) {
    return of(Kind::Io, std::move(path), {}, 0, std::move(detail));
  }

  std::string text() const;
  bool operator==(const FsError&) const = default;
};
template <class T>
using FsResult = std::expected<T, FsError>;
inline std::unexpected<FsError> fs_error(FsError error) { return std::unexpected(std::move(error)); }

// ---------------------------------------------------------------------------------------------------------------
// Platform: the clock, memory figures and storage queries, behind one interface so tests can drive them.

enum class DriveKind : std::uint8_t { Rotational = 0, SolidState = 1, Nvme = 2, Unclassified = 3 };

struct MemoryStatus {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  bool operator==(const MemoryStatus&) const = default;
};

class FsPlatform {
 public:
  virtual ~FsPlatform() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Sleeps for `duration`, or less when `stop` is requested meanwhile: false then.
  virtual bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) = 0;
  virtual std::optional<MemoryStatus> memory_status() = 0;
  virtual DriveKind drive_kind(const std::filesystem::path& folder) = 0;
  virtual void heap_trim() = 0;
  // Lowers the calling thread's disk priority for the rest of its life.
  virtual void enter_background_io() = 0;
};

// The real machine: steady clock, /proc/meminfo (and the control group's limit), /sys block queues.
std::shared_ptr<FsPlatform> system_fs_platform();

// ---------------------------------------------------------------------------------------------------------------
// Name maps. Container indexes are keyed by untrusted names, so the hash is seeded per process.

struct SeededHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};
template <class V>
using NameMap = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, SeededHash, std::equal_to<>>;

// ---------------------------------------------------------------------------------------------------------------
// Mount roots.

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

struct NpkRef {
  std::uint32_t package = 0;
  std::uint32_t entry = 0;
};

struct VolumeEntry {
  std::uint16_t volume = 0;
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t flags = 0;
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
// Shared caches and counters (behind the cache lock).

struct BlockKey {
  std::string path;
  std::uint64_t start = 0;
  auto operator<=>(const BlockKey&) const = default;
};
using CacheKey = std::variant<std::string, BlockKey>;

// The recency order of both caches: least recently used at the front.
using CacheOrder = std::list<CacheKey>;

struct CacheEntry {
  SharedBytes bytes;
  std::uint64_t tick = 0;  // unique and increasing: the entry's last use
  std::uint64_t cost = 0;
  CacheOrder::iterator position;  // the entry's place in the order
};

// The cache lock: a mutex that spins briefly before sleeping, since it is held only for a few lookups.
class CacheLock {
 public:
  CacheLock();
  ~CacheLock();
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  pthread_mutex_t mutex_;
};

inline constexpr std::uint64_t kInitialBudget = 134'217'728;
inline constexpr std::uint64_t kLargestCachedFile = 16'777'216;
inline constexpr std::uint64_t kMaxCacheEntries = 16'384;
inline constexpr std::uint64_t kBlockSize = 65'536;

struct FsShared {
  CacheLock lock;
  NameMap<CacheEntry> asset_cache;
  std::map<BlockKey, CacheEntry, std::less<>> block_cache;
  CacheOrder order;
  std::uint64_t tick = 0;
  std::uint64_t used = 0;
  std::uint64_t budget = kInitialBudget;
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_misses = 0;
  std::uint64_t reads = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t read_time_us = 0;
  std::uint64_t block_reads = 0;
  std::uint64_t block_bytes = 0;
  std::uint64_t block_hits = 0;
  std::uint64_t evictions = 0;
  DriveKind drive_kind = DriveKind::Unclassified;
  bool state_known = false;
  std::shared_ptr<FsPlatform> platform;
};

struct FsStats {
  std::uint64_t budget = 0;
  std::uint64_t used = 0;
  std::uint64_t cached_entries = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_misses = 0;
  std::uint64_t reads = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t read_time_us = 0;
  std::uint64_t block_reads = 0;
  std::uint64_t block_bytes = 0;
  std::uint64_t block_hits = 0;
  std::uint64_t evictions = 0;
  DriveKind drive_kind = DriveKind::Unclassified;
  bool operator==(const FsStats&) const = default;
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

// ---------------------------------------------------------------------------------------------------------------

class AssetFs {
 public:
  explicit AssetFs(std::shared_ptr<FsPlatform> platform = system_fs_platform());
  AssetFs(const AssetFs&) = delete;
  AssetFs& operator=(const AssetFs&) = delete;

  std::vector<MountRoot> roots;
  std::shared_ptr<FsShared> shared;

  std::shared_mutex exists_lock;
  std::unordered_map<std::string, bool> exists_cache;

  std::mutex requested_lock;
  PathRecord requested_paths;
  std::mutex read_lock;
  PathRecord read_paths;

  std::shared_mutex redirect_lock;
  RedirectTable redirect;

  // The main thread's reads of the last minute (see the read window), and the shadow check's counters.
  std::mutex window_lock;
  std::optional<ReadWindow> read_window;
  std::mutex shadow_lock;
  ShadowCounts shadow;

  std::atomic<bool> record_requested{false};
  std::atomic<bool> record_reads{false};
  std::atomic<bool> redirect_on{false};

  FsPlatform& platform() const { return *shared->platform; }

  // Workers serving this file system, asked to stop and joined when it ends (before any state above goes).
  std::mutex heap_trim_lock;
  std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::jthread>> heap_trims;  // (done, worker)
  std::jthread memory_guard;
};

// ---------------------------------------------------------------------------------------------------------------
// Names.

std::string normalize_path(std::string_view path);
// The text itself when it is already normal, else its normal form.
std::variant<std::string_view, std::string> normalize_path_if_needed(std::string_view path);
std::string_view view_of(const std::variant<std::string_view, std::string>& v);
// The full path of a loose file below `folder`, when the name is acceptable and names a regular file that lies
// inside the folder (links that lead out of it are refused).
std::optional<std::string> loose_file_path(std::string_view folder, std::string_view name);
std::uint32_t name_hash(std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------------------------------------------
// Reads.

std::optional<SharedBytes> read_asset(AssetFs& fs, std::string_view name);
std::optional<Bytes> read_file(AssetFs& fs, std::string_view name);
std::optional<Bytes> read_range(AssetFs& fs, std::string_view name, std::uint64_t offset, std::uint64_t length);
// A range of a container file, through the 64 KiB block cache when it is in use.
FsResult<Bytes> read_at(AssetFs& fs, const std::string& file, std::uint64_t offset, std::uint64_t length);
FsResult<Bytes> read_exact_at(const std::string& file, std::uint64_t offset, std::uint64_t length);
// Up to `length` bytes (fewer at the end of the file). Container files are opened once per process and shared
// by every thread through positioned reads.
FsResult<Bytes> read_file_span(const std::string& file, std::uint64_t offset, std::uint64_t length);
void record_requested_path(AssetFs& fs, std::string_view path);

// One sound event an effect drives, from its ".sfxmusic" companion file.
struct FxSoundEvent {
  std::string event_name;
  double start_time = 0.0;
  float offset[3] = {0, 0, 0};
  bool operator==(const FxSoundEvent&) const = default;
};
std::vector<FxSoundEvent> parse_sound_event_drives(std::string_view text);
std::shared_ptr<const std::vector<FxSoundEvent>> read_sound_event_file(AssetFs& fs, std::string_view name);

// The calling thread is the main thread (set by the boot on its own thread).
void mark_main_thread();
bool on_main_thread();

// The file system's diagnostics (slow reads on the main thread, the read window, the shadow check) are whole
// lines on the log, under this target; the read window is kept only while the target's info records pass.
inline constexpr std::string_view kLogTarget = "zarvok::fs";

// ---------------------------------------------------------------------------------------------------------------
// Existence, listing, location, redirect.

struct FileLocation {
  const std::string* container = nullptr;  // borrowed from the mounted root
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t flags = 0;
};

bool asset_exists(AssetFs& fs, std::string_view name);
bool exists_in_roots(const std::vector<MountRoot>& roots, std::string_view normalized);
std::vector<std::string> list_dir(AssetFs& fs, std::string_view prefix);
std::optional<FileLocation> locate_file(const AssetFs& fs, std::string_view name);
std::string redirect_path(AssetFs& fs, std::string normalized);
std::size_t set_redirect_prefix(AssetFs& fs, std::optional<std::string_view> prefix);
bool fs_shadow_switch();
// The shadow-check counters of a file system: (checked, differing).
std::pair<std::uint64_t, std::uint64_t> shadow_counts(AssetFs& fs);

// ---------------------------------------------------------------------------------------------------------------
// Cache and statistics.

std::optional<SharedBytes> cache_lookup(FsShared& shared, std::string_view name);
// Makes an entry the most recently used (the cache lock held).
void touch_entry(FsShared& shared, CacheEntry& entry);
void cache_insert(AssetFs& fs, std::string name, SharedBytes bytes);
std::vector<SharedBytes> cache_evict(FsShared& shared);
FsStats fs_stats(const AssetFs& fs);
std::uint64_t asset_entry_cost(const Bytes& bytes, std::string_view name);
std::uint64_t block_entry_cost(const Bytes& bytes, std::string_view path);

// ---------------------------------------------------------------------------------------------------------------
// NPK packages.

struct LoaderSpec {
  std::string kind;
  std::string opener;
  std::string root;
  std::uint64_t depth = 0;
  bool operator==(const LoaderSpec&) const = default;
};

void mount_loader(AssetFs& fs, const LoaderSpec& spec);
// The most memory the index of one container may take once read (its entries and their names); a larger index
// fails with "index too large to hold: {}" and the container is left out.
inline constexpr std::uint64_t kIndexHoldLimit = 1ull << 30;
// Reads the header, then the index and the name table in pieces of at most 1 MiB.
FsResult<NpkPackage> parse_npk_index(const std::string& path, std::uint64_t hold_limit = kIndexHoldLimit);
// Parses an NPK image held in memory (the file's whole length).
FsResult<NpkPackage> parse_npk_image(std::span<const std::uint8_t> image, const std::string& path,
                                     std::uint64_t hold_limit = kIndexHoldLimit);
void find_npk_files(const std::filesystem::path& folder, std::uint64_t depth, std::uint64_t limit,
                    std::vector<std::filesystem::path>& out);
std::optional<std::string> npk_key_prefix(const std::filesystem::path& found, const std::filesystem::path& root);
FsResult<Bytes> decode_member(Bytes stored, std::uint32_t flags, std::uint32_t unpacked_size,
                              std::string_view requested_path);
bool lz4_decode_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
// Exactly `size` bytes inflated from a zlib stream that ends properly; nothing otherwise.
std::optional<Bytes> inflate_exact(std::span<const std::uint8_t> stream, std::uint32_t size);
// Compares paths component by component, each component as bytes.
bool path_less(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------------------------
// Resource volumes and code packs.

FsResult<bool> mount_volumes(AssetFs& fs, const std::filesystem::path& folder, std::string_view volume_name);
// The index records of a volume whose table starts at `table_offset`; reading stops at a damaged record.
FsResult<std::vector<std::pair<std::string, VolumeEntry>>> parse_volume_table(
    std::span<const std::uint8_t> table, std::uint64_t table_offset, std::uint32_t count, const std::string& path,
    std::uint64_t hold_limit = kIndexHoldLimit);
// The header of a resource volume file: nullopt for a code pack (skipped), its name and table otherwise.
struct ResourceVolume {
  std::string name;
  std::uint32_t count = 0;
  std::uint64_t table_offset = 0;
};
FsResult<std::optional<ResourceVolume>> parse_volume_header(std::span<const std::uint8_t> head,
                                                            const std::string& path);

struct CodePackEntry {
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
};
struct CodePack {
  std::string path;
  NameMap<CodePackEntry> index;
};
FsResult<CodePack> open_code_pack(const std::string& path, std::uint64_t hold_limit = kIndexHoldLimit);
FsResult<CodePack> parse_code_pack_image(std::span<const std::uint8_t> image, const std::string& path,
                                         std::uint64_t hold_limit = kIndexHoldLimit);
std::optional<Bytes> read_code_pack_member(const CodePack& pack, std::string_view name);

// ---------------------------------------------------------------------------------------------------------------
// Launch manifest.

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

// ---------------------------------------------------------------------------------------------------------------
// Memory guard, storage kind, heap trim.

std::uint64_t memory_reserve(std::uint64_t total);
std::uint64_t drive_budget_cap(DriveKind kind);
std::uint64_t cache_budget(const std::optional<MemoryStatus>& status, std::uint64_t used, DriveKind kind);
DriveKind combine_drive_kinds(std::span<const DriveKind> kinds);
// The folders that hold the mounted data.
std::vector<std::filesystem::path> mounted_data_folders(const AssetFs& fs);
// Sets the budget and the storage kind and starts the "asset memory guard" worker (once), which the file system
// stops and joins when it ends.
FsStats start_memory_guard(AssetFs& fs);
// One guard cycle after its sleep: false when the file system is gone.
bool memory_guard_cycle(const std::weak_ptr<FsShared>& weak);
void memory_guard_loop(std::weak_ptr<FsShared> weak, std::stop_token stop);
// Starts a "heap trim" worker: after 10 seconds, and 70 more, freed heap memory goes back to the system. The file
// system keeps it and, when it ends first, stops it (no trim then) and joins it.
void start_heap_trim(AssetFs& fs);
DriveKind drive_kind(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------------------------
// Read records and read-ahead.

void start_requested_record(AssetFs& fs);
std::vector<std::string> take_requested_record(AssetFs& fs);
std::vector<std::string> stop_requested_record(AssetFs& fs);
void start_read_record(AssetFs& fs);
std::vector<std::string> stop_read_record(AssetFs& fs);
bool cache_holds(const NameMap<CacheEntry>& asset_cache, std::string_view name);

// A byte range of a file, and a sequential run over one or more of them.
struct FileSpan {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
struct FileRun {
  std::string path;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive; saturates at the largest offset
  bool operator==(const FileRun&) const = default;
};
// The spans in storage order (path, offset, size), repeats dropped, joined into runs: a span joins the run before
// it when both are of one file, the gap between them is at most `gap` and the run stays within `run_limit` bytes.
std::vector<FileRun> merge_file_spans(std::vector<FileSpan> spans, std::uint64_t gap, std::uint64_t run_limit);

using ReadAheadRange = FileSpan;
using ReadAheadItem = FileRun;
// Ranges merged across gaps of up to 1 MiB, with no limit on a run's length.
std::vector<ReadAheadItem> plan_read_ahead(std::vector<ReadAheadRange> ranges);

struct ReadAheadReport {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t planned_bytes = 0;
  std::uint64_t budget = 0;
  std::uint64_t elapsed_ms = 0;
  bool stopped = false;
  bool low_memory = false;
};

// The running read-ahead: dropping it stops the worker and waits for it.
class ReadAheadHandle {
 public:
  ReadAheadHandle(std::jthread thread, std::shared_ptr<ReadAheadReport> report);
  ReadAheadHandle(ReadAheadHandle&&) noexcept = default;
  ReadAheadHandle& operator=(ReadAheadHandle&&) noexcept = default;
  ~ReadAheadHandle() = default;
  // Asks the worker to stop without waiting.
  void request_stop() { thread_.request_stop(); }
  // Asks the worker to stop, waits for it and gives its report.
  ReadAheadReport stop();
  // Waits for the worker without stopping it.
  ReadAheadReport join();

 private:
  std::jthread thread_;
  std::shared_ptr<ReadAheadReport> report_;
};

std::optional<ReadAheadHandle> start_read_ahead(std::vector<ReadAheadItem> items, std::uint64_t planned_bytes,
                                                std::uint64_t budget,
                                                std::shared_ptr<FsPlatform> platform = system_fs_platform());
ReadAheadReport read_ahead_run(std::vector<ReadAheadItem> items, std::stop_token stop, std::uint64_t planned_bytes,
                               std::uint64_t budget, FsPlatform& platform);

struct PrefetchedMember {
  std::uint32_t flags = 0;
  std::uint32_t unpacked_size = 0;
  std::optional<Bytes> stored;
};
struct PrefetchTable {
  const AssetFs* fs = nullptr;
  std::unordered_map<std::string, PrefetchedMember> members;
};
std::optional<Bytes> take_prefetched_member(PrefetchTable& table, AssetFs& fs, std::string_view name);

// ---------------------------------------------------------------------------------------------------------------
// Warm files.

void warm_files(const std::shared_ptr<AssetFs>& fs, std::span<const std::string> paths);
// The animation build: the batch warm, then every path through the ordinary read path.
void warm_files_then_each(const std::shared_ptr<AssetFs>& fs, std::span<const std::string> paths);
bool warm_file(AssetFs& fs, std::string_view path);

using WarmSpan = FileSpan;
using WarmRun = FileRun;
// Sorted spans merged into sequential runs (256 KiB gap, 8 MiB run).
std::vector<WarmRun> merge_warm_spans(std::vector<WarmSpan> spans);

}  // namespace zarvok::fs

template <>
struct fmt::formatter<zarvok::fs::FsError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::fs::FsError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
