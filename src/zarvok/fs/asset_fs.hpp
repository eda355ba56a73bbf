// AssetFs: the game's file system. Reads game data by asset name from an ordered list of mounted roots (loose
// folders, NPK packages, our own resource volumes), keeps a shared cache of file contents with a budget that
// follows the machine's free memory, and can redirect names, record what was asked for and read ahead.
//
// A missing file is never an error here: reads give an empty optional and the caller decides. Every operation may
// be called from any thread; mounting happens at boot, before readers start. Each AssetFs keeps its own state
// (roots, caches, records, workers): two file systems in one process share nothing.
//
// The container readers have their own headers (npk.hpp, volume.hpp, code_pack.hpp, manifest.hpp), and so do the
// read batches (read_batch.hpp) and the effect pre-read worker (effects_loader.hpp).
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zarvok::fs {

// The allocator of file contents: std::allocator, except that new bytes are left uninitialised, since every
// buffer is about to be filled by a read or a decoder (so `Bytes(n)` and `resize(n)` do not zero; `Bytes(n, 0)`
// does).
template <class T>
struct ByteAllocator {
  using value_type = T;
  ByteAllocator() = default;
  template <class U>
  ByteAllocator(const ByteAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ByteAllocator<U>&) const noexcept {
    return true;
  }
};

using Bytes = std::vector<std::uint8_t, ByteAllocator<std::uint8_t>>;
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

namespace detail {
struct FsState;
struct FsAccess;
}  // namespace detail

class AssetFs {
 public:
  // No roots, an empty cache with the 128 MiB budget, no records, no redirect.
  explicit AssetFs(std::shared_ptr<FsPlatform> platform = system_fs_platform());
  // Stops the file system's workers (memory guard, heap trims) and waits for them.
  ~AssetFs();
  AssetFs(const AssetFs&) = delete;
  AssetFs& operator=(const AssetFs&) = delete;

 private:
  friend struct detail::FsAccess;
  std::unique_ptr<detail::FsState> state_;
};

// ---------------------------------------------------------------------------------------------------------------
// Mounting (at boot, before readers start; each mount empties the asset cache and the existence answers).

struct LoaderSpec {
  std::string kind;    // "npk" or "discrete"; others mount nothing
  std::string opener;  // carried, not used
  std::string root;
  std::uint64_t depth = 0;  // folder levels below `root` searched for packages
  bool operator==(const LoaderSpec&) const = default;
};

// Adds at most one root: a loose folder ("discrete") or the packages of a folder ("npk"). Packages that do not
// open are left out (those whose index cannot be held with a line on the log); it never fails.
void mount_loader(AssetFs& fs, const LoaderSpec& spec);
// Mounts the resource volumes named `volume_name` in `folder` as one root (ZARVOK_VOLUME_EXTRA in front,
// ZARVOK_SKIN applied after): true when one was mounted. A damaged volume fails the whole mount; a volume whose
// table cannot be held is left out with a line on the log.
FsResult<bool> mount_volumes(AssetFs& fs, const std::filesystem::path& folder, std::string_view volume_name);

// ---------------------------------------------------------------------------------------------------------------
// Names.

std::string normalize_path(std::string_view path);
// The text itself when it is already normal, else its normal form.
std::variant<std::string_view, std::string> normalize_path_if_needed(std::string_view path);
std::string_view view_of(const std::variant<std::string_view, std::string>& v);
std::uint32_t name_hash(std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------------------------------------------
// Reads.

std::optional<SharedBytes> read_asset(AssetFs& fs, std::string_view name);
std::optional<Bytes> read_file(AssetFs& fs, std::string_view name);
std::optional<Bytes> read_range(AssetFs& fs, std::string_view name, std::uint64_t offset, std::uint64_t length);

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

// Where a packaged file's stored bytes lie.
struct FileLocation {
  const std::string* container = nullptr;  // borrowed from the mounted root
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t flags = 0;
};

bool asset_exists(AssetFs& fs, std::string_view name);
// The packaged names that begin with the prefix, sorted, each once (loose folders are never listed).
std::vector<std::string> list_dir(AssetFs& fs, std::string_view prefix);
// The name is used as given (normalised and redirected by the caller); none for a loose or missing file.
std::optional<FileLocation> locate_file(const AssetFs& fs, std::string_view name);
std::string redirect_path(AssetFs& fs, std::string normalized);
// The number of names the redirect now covers; 0 switches it off.
std::size_t set_redirect_prefix(AssetFs& fs, std::optional<std::string_view> prefix);

// ---------------------------------------------------------------------------------------------------------------
// Cache and statistics.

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

inline constexpr std::uint64_t kInitialBudget = 134'217'728;
inline constexpr std::uint64_t kLargestCachedFile = 16'777'216;
inline constexpr std::uint64_t kMaxCacheEntries = 16'384;

FsStats fs_stats(const AssetFs& fs);
// Keeps a file's contents in the asset cache when the budget allows (an entry already there stays as it is).
void cache_insert(AssetFs& fs, std::string name, SharedBytes bytes);
// Whether the asset cache holds a (normalised, redirected) name now.
bool cache_holds(const AssetFs& fs, std::string_view name);
// What an asset cache entry is charged: its buffer, twice its name, and 256 bytes.
std::uint64_t asset_entry_cost(const Bytes& bytes, std::string_view name);

// ---------------------------------------------------------------------------------------------------------------
// Memory guard and heap trim.

// Memory kept free of the caches: an eighth of the total, within 1 to 2 GiB.
std::uint64_t memory_reserve(std::uint64_t total);
// Classifies the storage of the mounted data, sets the cache budget from the memory status and starts the "asset
// memory guard" worker (once), which keeps the budget in step every 2 seconds until the file system ends.
FsStats start_memory_guard(AssetFs& fs);
// Starts a "heap trim" worker: after 10 seconds, and 70 more, freed heap memory goes back to the system. The file
// system keeps it and, when it ends first, stops it (no trim then) and joins it.
void start_heap_trim(AssetFs& fs);

// ---------------------------------------------------------------------------------------------------------------
// Read records and read-ahead.

// Names asked of (requested) or read from the roots on the main thread (read), first occurrence first, at most
// 100,000 each.
void record_requested_path(AssetFs& fs, std::string_view path);
void start_requested_record(AssetFs& fs);
// The names recorded since the last take; recording goes on, and a name taken once is not recorded again.
std::vector<std::string> take_requested_record(AssetFs& fs);
std::vector<std::string> stop_requested_record(AssetFs& fs);
void start_read_record(AssetFs& fs);
std::vector<std::string> stop_read_record(AssetFs& fs);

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

}  // namespace zarvok::fs

template <>
struct fmt::formatter<zarvok::fs::FsError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::fs::FsError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
