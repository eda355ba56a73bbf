#include <gtest/gtest.h>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

void set_budget(AssetFs& fs, std::uint64_t budget) {
  std::lock_guard guard(fs.shared->lock);
  fs.shared->budget = budget;
  fs.shared->state_known = true;
}

bool cached(AssetFs& fs, std::string_view name) {
  std::lock_guard guard(fs.shared->lock);
  return cache_holds(fs.shared->asset_cache, name);
}

TEST(CacheInsert, SizeAndBudgetTests) {
  AssetFs fs;
  set_budget(fs, 64ull << 20);
  cache_insert(fs, "exact", share_bytes(Bytes(16'777'216)));
  cache_insert(fs, "over", share_bytes(Bytes(16'777'217)));
  EXPECT_TRUE(cached(fs, "exact"));
  EXPECT_FALSE(cached(fs, "over"));

  AssetFs tiny;
  set_budget(tiny, 1000);
  cache_insert(tiny, "empty", share_bytes(Bytes{}));
  EXPECT_FALSE(cached(tiny, "empty"));  // budget < size + 1,024 for every size
}

TEST(CacheInsert, ExistingEntryKeepsItsBytesAndRecency) {
  AssetFs fs;
  set_budget(fs, 1 << 20);
  auto old_bytes = share_bytes(text_bytes("old"));
  cache_insert(fs, "a", old_bytes);
  cache_insert(fs, "b", share_bytes(text_bytes("b")));
  const auto before = fs_stats(fs);
  cache_insert(fs, "a", share_bytes(text_bytes("a much longer replacement")));
  EXPECT_EQ(fs_stats(fs), before);
  std::lock_guard guard(fs.shared->lock);
  EXPECT_EQ(fs.shared->asset_cache.at("a").bytes, old_bytes);
  EXPECT_EQ(fs.shared->asset_cache.at("a").tick, 1u);
}

TEST(CacheEvict, EntryLimitAndRecency) {
  AssetFs fs;
  set_budget(fs, 1ull << 30);
  for (int i = 0; i < 16'384; ++i) cache_insert(fs, fmt::format("f{}", i), share_bytes(Bytes(1)));
  // A lookup refreshes f0, so f1 is now the least recently used.
  {
    std::lock_guard guard(fs.shared->lock);
    ASSERT_TRUE(cache_lookup(*fs.shared, "f0"));
  }
  cache_insert(fs, "one more", share_bytes(Bytes(1)));
  const auto s = fs_stats(fs);
  EXPECT_EQ(s.evictions, 1u);
  EXPECT_EQ(s.cached_entries, 16'384u);
  EXPECT_TRUE(cached(fs, "f0"));
  EXPECT_FALSE(cached(fs, "f1"));
  EXPECT_TRUE(cached(fs, "one more"));
}

TEST(CacheEvict, LoweredBudgetDropsLeastRecentFirstAndKeepsUsedExact) {
  AssetFs fs;
  set_budget(fs, 1 << 20);
  for (const char* name : {"a", "b", "c"}) cache_insert(fs, name, share_bytes(Bytes(1000)));
  {
    std::lock_guard guard(fs.shared->lock);
    cache_lookup(*fs.shared, "a");
  }
  const std::uint64_t one = asset_entry_cost(Bytes(1000), "a");
  std::vector<SharedBytes> released;
  {
    std::lock_guard guard(fs.shared->lock);
    fs.shared->budget = 2 * one;
    released = cache_evict(*fs.shared);
    EXPECT_EQ(fs.shared->used, 2 * one);
  }
  EXPECT_EQ(released.size(), 1u);
  EXPECT_FALSE(cached(fs, "b"));
  EXPECT_TRUE(cached(fs, "a"));
  EXPECT_TRUE(cached(fs, "c"));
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
