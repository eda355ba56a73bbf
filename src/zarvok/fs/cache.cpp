// The asset cache and the block cache: one least-recently-used order, one byte budget, and the read counters.
#include <algorithm>
#include <mutex>

#include "base/log.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {

std::uint64_t asset_entry_cost(const Bytes& bytes, std::string_view name) {
  return bytes.capacity() + 2 * std::uint64_t{name.size()} + 256;
}

std::uint64_t block_entry_cost(const Bytes& bytes, std::string_view path) {
  return bytes.capacity() + 2 * std::uint64_t{path.size()} + 288;
}

CacheLock::CacheLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}
CacheLock::~CacheLock() { pthread_mutex_destroy(&mutex_); }
void CacheLock::lock() { pthread_mutex_lock(&mutex_); }
void CacheLock::unlock() { pthread_mutex_unlock(&mutex_); }
bool CacheLock::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

void touch_entry(FsShared& shared, CacheEntry& entry) {
  // Moves the entry to the back of the order: no allocation, no copy of the key.
  entry.tick = ++shared.tick;
  shared.order.splice(shared.order.end(), shared.order, entry.position);
}

std::optional<SharedBytes> cache_lookup(FsShared& shared, std::string_view name) {
  auto it = shared.asset_cache.find(name);
  if (it == shared.asset_cache.end()) return std::nullopt;
  touch_entry(shared, it->second);
  return it->second.bytes;
}

namespace {

bool admissible(const FsShared& shared, std::uint64_t size, std::uint64_t cost) {
  return size <= kLargestCachedFile && shared.budget >= size + 1024 && shared.budget >= cost;
}

}  // namespace

std::vector<SharedBytes> cache_evict(FsShared& shared) {
  std::vector<SharedBytes> removed;
  while (shared.used > shared.budget || shared.order.size() > kMaxCacheEntries) {
    if (shared.order.empty()) break;
    CacheKey key = std::move(shared.order.front());
    shared.order.pop_front();
    if (auto* name = std::get_if<std::string>(&key)) {
      if (auto it = shared.asset_cache.find(*name); it != shared.asset_cache.end()) {
        shared.used -= it->second.cost;
        ++shared.evictions;
        removed.push_back(std::move(it->second.bytes));
        shared.asset_cache.erase(it);
      }
    } else {
      auto& block = std::get<BlockKey>(key);
      if (auto it = shared.block_cache.find(block); it != shared.block_cache.end()) {
        shared.used -= it->second.cost;
        ++shared.evictions;
        removed.push_back(std::move(it->second.bytes));
        shared.block_cache.erase(it);
      }
    }
  }
  return removed;
}

void cache_insert(AssetFs& fs, std::string name, SharedBytes bytes) {
  auto& shared = *detail::state(fs).shared;
  std::vector<SharedBytes> released;
  {
    std::lock_guard guard(shared.lock);
    if (shared.asset_cache.contains(name)) return;  // the existing entry keeps its recency
    const std::uint64_t cost = asset_entry_cost(*bytes, name);
    if (!admissible(shared, bytes->size(), cost)) return;
    const std::uint64_t tick = ++shared.tick;
    shared.used += cost;
    shared.order.emplace_back(name);
    shared.asset_cache.emplace(std::move(name),
                               CacheEntry{std::move(bytes), tick, cost, std::prev(shared.order.end())});
    released = cache_evict(shared);
  }
  // `released` lets the evicted buffers go here, after the lock.
}

void detail::block_cache_offer(FsShared& shared, const std::string& path, std::uint64_t start, SharedBytes block) {
  std::vector<SharedBytes> released;
  {
    std::lock_guard guard(shared.lock);
    ++shared.block_reads;
    shared.block_bytes += block->size();
    BlockKey key{path, start};
    if (shared.block_cache.contains(key)) return;
    const std::uint64_t cost = block_entry_cost(*block, path);
    if (!admissible(shared, block->size(), cost)) return;
    const std::uint64_t tick = ++shared.tick;
    shared.used += cost;
    shared.order.emplace_back(key);
    shared.block_cache.emplace(std::move(key), CacheEntry{std::move(block), tick, cost, std::prev(shared.order.end())});
    released = cache_evict(shared);
  }
}

FsStats fs_stats(const AssetFs& fs) {
  auto& s = *detail::state(fs).shared;
  std::lock_guard guard(s.lock);
  return FsStats{s.budget,       s.used,        s.order.size(), s.cache_hits, s.cache_misses, s.reads,     s.bytes_read,
                 s.read_time_us, s.block_reads, s.block_bytes,  s.block_hits, s.evictions,    s.drive_kind};
}

std::vector<SharedBytes> detail::drop_asset_cache(FsShared& s) {
  std::vector<SharedBytes> released;
  for (auto& [name, entry] : s.asset_cache) {
    s.order.erase(entry.position);
    s.used -= entry.cost;
    released.push_back(std::move(entry.bytes));
  }
  s.asset_cache.clear();
  return released;
}

void detail::clear_for_mount(AssetFs& fs) {
  std::vector<SharedBytes> released;
  {
    std::lock_guard guard(detail::state(fs).shared->lock);
    released = drop_asset_cache(*detail::state(fs).shared);
  }
  released.clear();
  std::unique_lock guard(detail::state(fs).exists_lock);
  detail::state(fs).exists_cache.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Slow reads on the main thread.

void detail::emit_message(std::string_view line) { base::log_line(base::LogLevel::info, kLogTarget, line); }

void detail::note_main_thread_read(AssetFs& fs, std::string_view name, double ms, std::uint64_t kb) {
  if (ms > 5.0) emit_message(fmt::format("slow: read {} {:.1f} ms, {} KB", name, ms, kb));
  if (!base::log_enabled(base::LogLevel::info, kLogTarget)) return;
  std::optional<std::string> report;
  {
    auto window = detail::state(fs).read_window.lock();
    const auto now = detail::state(fs).platform().now();
    if (!*window) *window = ReadWindow{now, 0, 0, 0.0, {}};
    auto& w = **window;
    ++w.reads;
    w.kilobytes += kb;
    w.ms += ms;
    const bool full_and_faster = w.slowest.size() >= 5 && !(ms > w.slowest.back().first);
    if (!full_and_faster) {
      auto same = std::find_if(w.slowest.begin(), w.slowest.end(), [&](const auto& e) { return e.second == name; });
      bool keep_old = false;
      if (same != w.slowest.end()) {
        if (!(ms > same->first))
          keep_old = true;
        else
          w.slowest.erase(same);
      }
      if (!keep_old) {
        // Greatest first, a new entry after the equal ones already there (the list holds at most six).
        auto at = std::find_if(w.slowest.begin(), w.slowest.end(),
                               [&](const auto& e) { return std::strong_order(ms, e.first) > 0; });
        w.slowest.emplace(at, ms, std::string(name));
        if (w.slowest.size() > 5) w.slowest.resize(5);
      }
    }
    const auto age = now - w.start;
    if (age >= std::chrono::seconds(60)) {
      std::string slowest;
      for (const auto& [m, n] : w.slowest) {
        if (!slowest.empty()) slowest += ", ";
        slowest += fmt::format("{} {:.1f} ms", n, m);
      }
      report = fmt::format("frame reads {:.0f} s: {} files, {} KB, {:.1f} ms; slowest {}",
                           std::chrono::duration<double>(age).count(), w.reads, w.kilobytes, w.ms, slowest);
      window->reset();
    }
  }
  if (report) emit_message(*report);
}

}  // namespace zarvok::fs
