// The cache budget: set from the memory status at boot, kept in step by the "asset memory guard" thread, and
// the storage kind of the mounted data that switches the block cache and the read-ahead. Also the "heap trim"
// thread that hands freed heap memory back after a match.
#include <algorithm>
#include <cstdio>
#include <set>

#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {

namespace {
constexpr std::uint64_t kGiB = 1'073'741'824;
constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kLargestRise = 32 * kMiB;
}  // namespace

std::uint64_t memory_reserve(std::uint64_t total) { return std::clamp<std::uint64_t>(total / 8, kGiB, 2 * kGiB); }

std::uint64_t drive_budget_cap(DriveKind kind) {
  switch (kind) {
    case DriveKind::Rotational:
      return kGiB;
    case DriveKind::SolidState:
      return 256 * kMiB;
    case DriveKind::Nvme:
    case DriveKind::Unclassified:
      break;
  }
  return 128 * kMiB;
}

std::uint64_t cache_budget(const std::optional<MemoryStatus>& status, std::uint64_t used, DriveKind kind) {
  if (!status) return 0;
  const std::uint64_t reserve = memory_reserve(status->total);
  std::uint64_t base;
  if (status->available < reserve) {
    const std::uint64_t shortfall = reserve - status->available;
    base = used > shortfall ? used - shortfall : 0;
  } else {
    base = (used + status->available - reserve) / 3;
  }
  const std::uint64_t cap = std::min(drive_budget_cap(kind), status->total / 16);
  return std::min(base, cap);
}

DriveKind combine_drive_kinds(std::span<const DriveKind> kinds) {
  if (kinds.empty()) return DriveKind::Unclassified;
  auto any = [&](DriveKind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  if (any(DriveKind::Rotational)) return DriveKind::Rotational;
  if (any(DriveKind::Unclassified)) return DriveKind::Unclassified;
  if (any(DriveKind::SolidState)) return DriveKind::SolidState;
  return DriveKind::Nvme;
}

std::vector<std::filesystem::path> mounted_data_folders(const AssetFs& fs) {
  std::set<std::filesystem::path> folders;
  auto add = [&](const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = path;
    auto resolved = std::filesystem::canonical(p, ec);
    if (!ec) p = resolved;
    folders.insert(std::filesystem::is_directory(p, ec) ? p : p.parent_path());
  };
  for (const auto& root : detail::state(fs).roots) {
    if (const auto* loose = std::get_if<LooseRoot>(&root))
      add(loose->folder);
    else if (const auto* npk = std::get_if<NpkRoot>(&root))
      for (const auto& pkg : npk->packages) add(pkg.path);
    else if (const auto* vol = std::get_if<VolumeRoot>(&root))
      for (const auto& v : vol->volumes) add(v);
  }
  return {folders.begin(), folders.end()};
}

std::uint64_t detail::index_hold_limit(FsPlatform& platform) {
  const auto status = platform.memory_status();
  if (!status) return kIndexHoldLimit;
  return std::min(kIndexHoldLimit, status->available / 4);
}

DriveKind drive_kind(const std::filesystem::path& path) { return system_fs_platform()->drive_kind(path); }

FsStats start_memory_guard(AssetFs& fs) {
  auto& platform = detail::state(fs).platform();
  std::vector<DriveKind> kinds;
  for (const auto& folder : mounted_data_folders(fs)) kinds.push_back(platform.drive_kind(folder));
  const DriveKind kind = combine_drive_kinds(kinds);

  auto& shared = *detail::state(fs).shared;
  bool started_before;
  std::vector<SharedBytes> released;
  {
    std::lock_guard guard(shared.lock);
    started_before = shared.state_known;
    shared.drive_kind = kind;
    shared.state_known = true;
    shared.budget = cache_budget(platform.memory_status(), shared.used, kind);
    released = cache_evict(shared);
  }
  released.clear();

  if (!started_before) {
    try {
      std::weak_ptr<FsShared> weak = detail::state(fs).shared;
      detail::state(fs).memory_guard =
          base::spawn_worker("asset memory guard", [weak](std::stop_token stop) { memory_guard_loop(weak, stop); });
    } catch (const std::system_error& e) {
      {
        std::lock_guard guard(shared.lock);
        shared.budget = 0;
        released = detail::drop_asset_cache(shared);
      }
      released.clear();
      base::log_line(base::LogLevel::error, kLogTarget,
                     fmt::format("asset cache disabled: memory guard: {}", e.what()));
    }
  }
  return fs_stats(fs);
}

bool memory_guard_cycle(const std::weak_ptr<FsShared>& weak) {
  auto shared = weak.lock();
  if (!shared) return false;
  const auto status = shared->platform->memory_status();
  std::vector<SharedBytes> released;
  {
    std::lock_guard guard(shared->lock);
    const std::uint64_t target = cache_budget(status, shared->used, shared->drive_kind);
    if (target > shared->budget && target - shared->budget > kLargestRise)
      shared->budget += kLargestRise;
    else
      shared->budget = target;
    released = cache_evict(*shared);
  }
  return true;  // the evicted buffers and the strong reference go here, after the lock
}

void memory_guard_loop(std::weak_ptr<FsShared> weak, std::stop_token stop) {
  for (;;) {
    std::shared_ptr<FsPlatform> platform;
    if (auto shared = weak.lock())
      platform = shared->platform;
    else
      return;
    if (!platform->sleep_for(std::chrono::seconds(2), stop)) return;
    if (!memory_guard_cycle(weak)) return;
  }
}

namespace {

// The body of a "heap trim" worker.
void heap_trim_entry(FsPlatform& platform, const std::stop_token& stop) {
  if (!platform.sleep_for(std::chrono::seconds(10), stop)) return;
  platform.heap_trim();
  if (!platform.sleep_for(std::chrono::seconds(70), stop)) return;
  platform.heap_trim();
}

}  // namespace

void start_heap_trim(AssetFs& fs) {
  auto workers = detail::state(fs).heap_trims.lock();
  // Workers whose trims are done are joined here, so that the list stays as short as the trims under way.
  std::erase_if(*workers, [](const auto& worker) { return worker.first->load(); });
  try {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto worker =
        base::spawn_worker("heap trim", [platform = detail::state(fs).shared->platform, done](std::stop_token stop) {
          heap_trim_entry(*platform, stop);
          done->store(true);
        });
    workers->emplace_back(std::move(done), std::move(worker));
  } catch (const std::system_error&) {
    // No worker: nothing is trimmed.
  }
}

}  // namespace zarvok::fs
