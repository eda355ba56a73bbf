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

std::size_t CacheLock::thread_slot() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return slot;
}

// Readers and writers each announce themselves before they look at the other side (every access sequentially
// consistent), so at least one of the two sees the other: a reader never runs beside a writer.
void CacheLock::lock_shared() {
  auto& slot = slots_[thread_slot()];
  for (;;) {
    slot.readers.fetch_add(1, std::memory_order_seq_cst);
    if (!writing_.load(std::memory_order_seq_cst)) return;
    slot.readers.fetch_sub(1, std::memory_order_seq_cst);
    std::lock_guard wait(writers_);  // until the writer is done
  }
}

void CacheLock::unlock_shared() { slots_[thread_slot()].readers.fetch_sub(1, std::memory_order_release); }

void CacheLock::wait_for_readers() {
  writing_.store(true, std::memory_order_seq_cst);
  for (auto& slot : slots_) {
    // Readers hold the lock for one lookup, and new ones back off while the flag is up.
    while (slot.readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
}

void CacheLock::lock() {
  writers_.lock();
  wait_for_readers();
}

bool CacheLock::try_lock() {
  if (!writers_.try_lock()) return false;
  wait_for_readers();
  return true;
}

void CacheLock::unlock() {
  writing_.store(false, std::memory_order_release);
  writers_.unlock();
}

void touch_entry(FsShared& shared, CacheEntry& entry) {
  // The new tick is this use's place in the one order of all uses; two hits on one entry at once leave the later.
  const std::uint64_t tick = shared.tick.fetch_add(1, std::memory_order_relaxed) + 1;
  std::uint64_t last = entry.tick.load(std::memory_order_relaxed);
  while (last < tick && !entry.tick.compare_exchange_weak(last, tick, std::memory_order_relaxed)) {
  }
}

std::optional<SharedBytes> cache_lookup(FsShared& shared, HashedName name) {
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

namespace {

CacheEntry* entry_of(FsShared& shared, const CacheKey& key) {
  if (const auto* name = std::get_if<std::string>(&key)) {
    auto it = shared.asset_cache.find(*name);
    return it == shared.asset_cache.end() ? nullptr : &it->second;
  }
  auto it = shared.block_cache.find(std::get<BlockKey>(key));
  return it == shared.block_cache.end() ? nullptr : &it->second;
}

void erase_entry(FsShared& shared, const CacheKey& key) {
  if (const auto* name = std::get_if<std::string>(&key))
    shared.asset_cache.erase(*name);
  else
    shared.block_cache.erase(std::get<BlockKey>(key));
}

}  // namespace

std::vector<SharedBytes> cache_evict(FsShared& shared) {
  std::vector<SharedBytes> removed;
  while (shared.used > shared.budget || shared.order.size() > kMaxCacheEntries) {
    if (shared.order.empty()) break;
    auto first = shared.order.begin();
    CacheEntry* entry = entry_of(shared, first->second);
    if (!entry) {
      shared.order.erase(first);
      continue;
    }
    const std::uint64_t last = entry->tick.load(std::memory_order_relaxed);
    if (last != entry->filed) {
      // Used since it was filed: file it under its last use and look again.
      auto node = shared.order.extract(first);
      node.key() = last;
      entry->filed = last;
      shared.order.insert(std::move(node));
      continue;
    }
    shared.used -= entry->cost;
    ++shared.evictions;
    removed.push_back(std::move(entry->bytes));
    erase_entry(shared, first->second);
    shared.order.erase(first);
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
    const std::uint64_t tick = shared.tick.fetch_add(1, std::memory_order_relaxed) + 1;
    shared.used += cost;
    shared.order.emplace(tick, name);
    shared.asset_cache.try_emplace(std::move(name), std::move(bytes), tick, cost);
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
    const std::uint64_t tick = shared.tick.fetch_add(1, std::memory_order_relaxed) + 1;
    shared.used += cost;
    shared.order.emplace(tick, key);
    shared.block_cache.try_emplace(std::move(key), std::move(block), tick, cost);
    released = cache_evict(shared);
  }
}

FsStats fs_stats(const AssetFs& fs) {
  auto& s = *detail::state(fs).shared;
  std::lock_guard guard(s.lock);
  std::uint64_t hits = 0, misses = 0, block_hits = 0;
  for (const auto& counts : s.hit_counts) {
    hits += counts.cache_hits.load(std::memory_order_relaxed);
    misses += counts.cache_misses.load(std::memory_order_relaxed);
    block_hits += counts.block_hits.load(std::memory_order_relaxed);
  }
  return FsStats{s.budget,       s.used,        s.order.size(), hits,       misses,      s.reads,     s.bytes_read,
                 s.read_time_us, s.block_reads, s.block_bytes,  block_hits, s.evictions, s.drive_kind};
}

std::vector<SharedBytes> detail::drop_asset_cache(FsShared& s) {
  std::vector<SharedBytes> released;
  for (auto& [name, entry] : s.asset_cache) {
    s.order.erase(entry.filed);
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
