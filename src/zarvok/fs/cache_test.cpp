#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

// A file system whose cache budget the test sets through the memory figures the guard sees: with 64 GiB and no
// mounted data (at most 128 MiB), the budget is a third of what is free beyond the 2 GiB reserve, counting what
// is cached.
struct Budgeted {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  AssetFs fs{platform};
  void set_budget(std::uint64_t budget) {
    const std::uint64_t used = fs_stats(fs).used;
    platform->memory = MemoryStatus{64ull << 30, (2ull << 30) + 3 * budget - used};
    ASSERT_EQ(start_memory_guard(fs).budget, budget);
  }
  bool cached(std::string_view name) { return cache_holds(fs, name); }
};

TEST(CacheInsert, SizeAndBudgetTests) {
  Budgeted t;
  t.set_budget(64ull << 20);
  cache_insert(t.fs, "exact", share_bytes(Bytes(16'777'216)));
  cache_insert(t.fs, "over", share_bytes(Bytes(16'777'217)));
  EXPECT_TRUE(t.cached("exact"));
  EXPECT_FALSE(t.cached("over"));

  Budgeted tiny;
  tiny.set_budget(1000);
  cache_insert(tiny.fs, "empty", share_bytes(Bytes{}));
  EXPECT_FALSE(tiny.cached("empty"));  // budget < size + 1,024 for every size
}

TEST(CacheInsert, ExistingEntryKeepsItsBytesAndRecency) {
  const auto old_bytes = share_bytes(text_bytes("old"));
  auto fill = [&](Budgeted& t) {
    t.set_budget(1 << 20);
    cache_insert(t.fs, "a", old_bytes);
    cache_insert(t.fs, "b", share_bytes(text_bytes("b")));
    const auto before = fs_stats(t.fs);
    cache_insert(t.fs, "a", share_bytes(text_bytes("a much longer replacement")));
    EXPECT_EQ(fs_stats(t.fs), before);
  };
  Budgeted bytes;
  fill(bytes);
  EXPECT_EQ(*read_asset(bytes.fs, "a"), old_bytes);  // the very buffer first cached

  // Still the least recently used: a budget for one entry drops "a", not "b".
  Budgeted recency;
  fill(recency);
  recency.platform->memory = MemoryStatus{64ull << 30, (2ull << 30) + 3 * 300 - fs_stats(recency.fs).used};
  start_memory_guard(recency.fs);
  EXPECT_FALSE(recency.cached("a"));
  EXPECT_TRUE(recency.cached("b"));
}

TEST(CacheEvict, EntryLimitAndRecency) {
  Budgeted t;
  t.set_budget(64ull << 20);
  for (int i = 0; i < 16'384; ++i) cache_insert(t.fs, fmt::format("f{}", i), share_bytes(Bytes(1)));
  // A cache hit refreshes f0, so f1 is now the least recently used.
  ASSERT_TRUE(read_asset(t.fs, "f0"));
  cache_insert(t.fs, "one more", share_bytes(Bytes(1)));
  const auto s = fs_stats(t.fs);
  EXPECT_EQ(s.evictions, 1u);
  EXPECT_EQ(s.cached_entries, 16'384u);
  EXPECT_TRUE(t.cached("f0"));
  EXPECT_FALSE(t.cached("f1"));
  EXPECT_TRUE(t.cached("one more"));
}

TEST(CacheEvict, LoweredBudgetDropsLeastRecentFirstAndKeepsUsedExact) {
  Budgeted t;
  t.set_budget(1 << 20);
  for (const char* name : {"a", "b", "c"}) cache_insert(t.fs, name, share_bytes(Bytes(1000)));
  ASSERT_TRUE(read_asset(t.fs, "a"));
  const std::uint64_t one = asset_entry_cost(Bytes(1000), "a");
  t.set_budget(2 * one);
  const auto s = fs_stats(t.fs);
  EXPECT_EQ(s.used, 2 * one);
  EXPECT_EQ(s.evictions, 1u);
  EXPECT_FALSE(t.cached("b"));
  EXPECT_TRUE(t.cached("a"));
  EXPECT_TRUE(t.cached("c"));
}

// Eight entries of one cost, "e0" to "e7" in that order; the victims, first to last, as the budget falls by one
// entry at a time.
struct EightEntries : Budgeted {
  std::uint64_t one = asset_entry_cost(Bytes(1000), "e0");
  EightEntries() {
    set_budget(1 << 20);
    for (int i = 0; i < 8; ++i) cache_insert(fs, fmt::format("e{}", i), share_bytes(Bytes(1000, 0)));
  }
  std::vector<std::string> victims() {
    std::vector<std::string> out;
    for (std::uint64_t keep = 7; keep + 1 > 0; --keep) {
      set_budget(keep * one + 1024);
      for (int i = 0; i < 8; ++i) {
        const std::string name = fmt::format("e{}", i);
        if (!cached(name) && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
      }
      EXPECT_EQ(out.size(), 8 - keep);
    }
    return out;
  }
};

// Hits from several threads, one after another in a known order, leave the same order as the same hits made on
// one thread: the least recently used goes first.
TEST(CacheEvict, HitsFromSeveralThreadsKeepTheOrderOfTheHits) {
  const std::vector<int> touches = {5, 2, 7, 0, 5, 3};
  EightEntries single;
  for (int i : touches) ASSERT_TRUE(read_asset(single.fs, fmt::format("e{}", i)));

  EightEntries threaded;
  std::atomic<std::size_t> turn{0};
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = t; k < touches.size(); k += 3) {
        while (turn.load() != k) std::this_thread::yield();
        EXPECT_TRUE(read_asset(threaded.fs, fmt::format("e{}", touches[k])));
        turn.store(k + 1);
      }
    });
  }
  threads.clear();

  const std::vector<std::string> expected = {"e1", "e4", "e6", "e2", "e7", "e0", "e5", "e3"};
  EXPECT_EQ(single.victims(), expected);
  EXPECT_EQ(threaded.victims(), expected);
}

// Many threads hitting half the entries at once: every hit is counted, the untouched half goes first (in the
// order it came in), and what is charged stays exact.
TEST(CacheEvict, ConcurrentHitsCountedAndUntouchedEntriesGoFirst) {
  EightEntries t;
  const auto before = fs_stats(t.fs);
  constexpr int kThreads = 8, kHits = 2000;
  {
    std::vector<std::jthread> threads;
    for (int n = 0; n < kThreads; ++n) {
      threads.emplace_back([&, n] {
        for (int k = 0; k < kHits; ++k) EXPECT_TRUE(read_asset(t.fs, fmt::format("e{}", (n + k) % 4)));
      });
    }
  }
  const auto after = fs_stats(t.fs);
  EXPECT_EQ(after.cache_hits - before.cache_hits, std::uint64_t{kThreads} * kHits);
  EXPECT_EQ(after.cache_misses, before.cache_misses);
  EXPECT_EQ(after.used, 8 * t.one);
  ASSERT_TRUE(read_asset(t.fs, "e2"));  // the last use of all
  const auto victims = t.victims();
  EXPECT_EQ(std::vector<std::string>(victims.begin(), victims.begin() + 4),
            (std::vector<std::string>{"e4", "e5", "e6", "e7"}));
  EXPECT_EQ(victims.back(), "e2");
  EXPECT_EQ(fs_stats(t.fs).used, 0u);
}

TEST(SlowReads, LineAndOneMinuteWindow) {
  LogCapture log;
  mark_main_thread();

  TempDir dir;
  write_file(dir.path() / "P.npk",
             npk_image({{"packed.bin", content("packed", 5000), 1}, {"plain.bin", content("plain", 10)}}));
  auto platform = std::make_shared<FakePlatform>();
  AssetFs fs(platform);
  mount_loader(fs, LoaderSpec{"npk", "", dir / "P", 0});

  const FsStats before = fs_stats(fs);
  using std::chrono::milliseconds;
  platform->step = milliseconds(7);  // each clock reading moves 7 ms: the read's walk takes exactly 7 ms
  read_asset(fs, "missing.bin");     // opens the window
  platform->step = milliseconds(9);
  platform->advance(std::chrono::seconds(60) - milliseconds(30));
  read_asset(fs, "packed.bin");  // 59.997 s after the window opened: no report yet
  EXPECT_EQ(log.lines().size(), 2u);
  platform->step = milliseconds(6);
  read_asset(fs, "plain.bin");  // 60.015 s: the report
  platform->step = milliseconds(1);
  read_asset(fs, "plain.bin");  // fast: no line

  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "slow: read missing.bin 7.0 ms, 0 KB",
                             "slow: read packed.bin 9.0 ms, 4 KB",
                             "slow: read plain.bin 6.0 ms, 0 KB",
                             "frame reads 60 s: 3 files, 4 KB, 22.0 ms; slowest packed.bin 9.0 ms, "
                             "missing.bin 7.0 ms, plain.bin 6.0 ms",
                         }));
  EXPECT_EQ(fs_stats(fs).read_time_us - before.read_time_us, 7'000u + 9'000u + 6'000u + 1'000u);
}

TEST(SlowReads, EachFileSystemKeepsItsOwnWindow) {
  LogCapture log;
  mark_main_thread();
  auto platform = std::make_shared<FakePlatform>();
  AssetFs first(platform), second(platform);
  platform->step = std::chrono::milliseconds(1);
  read_asset(first, "a");  // opens the first one's window
  platform->advance(std::chrono::minutes(5));
  read_asset(second, "b");  // a window of its own: nothing to report yet
  EXPECT_TRUE(log.lines().empty());
  read_asset(first, "c");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"frame reads 300 s: 2 files, 0 KB, 2.0 ms; slowest a 1.0 ms, c 1.0 ms"});
}

TEST(SlowReads, SlowestListKeepsFiveNamesEachOnce) {
  LogCapture log;
  mark_main_thread();
  TempDir dir;
  auto platform = std::make_shared<FakePlatform>();
  AssetFs fs(platform);

  using std::chrono::milliseconds;
  // (name, walk time in ms): "a" again slower replaces itself, "b" again faster is ignored, and the list keeps
  // the five slowest.
  const std::pair<std::string, int> reads[] = {{"a", 10}, {"b", 20}, {"a", 15}, {"b", 12}, {"c", 30},
                                               {"d", 1},  {"e", 8},  {"f", 9},  {"g", 2}};
  for (const auto& [name, ms] : reads) {
    platform->step = milliseconds(ms);
    read_asset(fs, name);
  }
  platform->advance(std::chrono::minutes(2));
  platform->step = milliseconds(3);
  read_asset(fs, "last");
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(),
            "frame reads 120 s: 10 files, 0 KB, 110.0 ms; slowest c 30.0 ms, b 20.0 ms, a 15.0 ms, f 9.0 ms, e 8.0 ms");
}

}  // namespace
}  // namespace zarvok::fs
