#include <gtest/gtest.h>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;
constexpr std::uint64_t MiB = 1ull << 20;
constexpr std::uint64_t GiB = 1ull << 30;

TEST(CacheBudget, Formula) {
  struct Case {
    std::optional<MemoryStatus> status;
    std::uint64_t used;
    DriveKind kind;
    std::uint64_t want;
  } cases[] = {
      {MemoryStatus{16 * GiB, 6 * GiB}, 500 * MiB, DriveKind::Rotational, 1 * GiB},     // base 1.5 GiB, cap 1 GiB
      {MemoryStatus{8 * GiB, 900 * MiB}, 300 * MiB, DriveKind::Rotational, 176 * MiB},  // below the reserve
      {MemoryStatus{8 * GiB, 900 * MiB}, 100 * MiB, DriveKind::Rotational, 0},          // shortfall beyond the cache
      {MemoryStatus{16 * GiB, 6 * GiB}, 0, DriveKind::SolidState, 256 * MiB},
      {MemoryStatus{16 * GiB, 6 * GiB}, 0, DriveKind::Nvme, 128 * MiB},
      {MemoryStatus{16 * GiB, 6 * GiB}, 0, DriveKind::Unclassified, 128 * MiB},
      {MemoryStatus{2 * GiB, 2 * GiB}, 0, DriveKind::Rotational, 128 * MiB},  // a sixteenth of all memory
      {MemoryStatus{64 * GiB, 2 * GiB + 1200 * MiB}, 0, DriveKind::Rotational, 400 * MiB},
      {std::nullopt, 500 * MiB, DriveKind::Rotational, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_budget(c.status, c.used, c.kind), c.want);
  EXPECT_EQ(memory_reserve(4 * GiB), 1 * GiB);
  EXPECT_EQ(memory_reserve(12 * GiB), 1536 * MiB);
  EXPECT_EQ(memory_reserve(64 * GiB), 2 * GiB);
}

TEST(DriveKinds, Combine) {
  using K = DriveKind;
  const std::pair<std::vector<K>, K> cases[] = {
      {{}, K::Unclassified},
      {{K::Nvme, K::Rotational}, K::Rotational},
      {{K::Nvme, K::Unclassified}, K::Unclassified},
      {{K::Nvme, K::SolidState}, K::SolidState},
      {{K::Nvme, K::Nvme}, K::Nvme},
  };
  for (const auto& [kinds, want] : cases) EXPECT_EQ(combine_drive_kinds(kinds), want);
}

TEST(MemoryGuard, StartsOnceClassifiesAndRamps) {
  TempDir dir;
  write_file(dir.path() / "spin" / "P.npk", npk_image({{"a", text_bytes("a")}}));
  write_file(dir.path() / "flash" / "a.txt", "a");
  auto platform = std::make_shared<FakePlatform>();
  platform->kinds[(dir.path() / "spin").string()] = DriveKind::Rotational;
  platform->kinds[(dir.path() / "flash").string()] = DriveKind::Nvme;
  platform->memory = MemoryStatus{64 * GiB, 2 * GiB + 1200 * MiB};
  auto fs = std::make_unique<AssetFs>(platform);
  mount_loader(*fs, LoaderSpec{"discrete", "", dir / "flash", 0});
  EXPECT_EQ(mounted_data_folders(*fs), std::vector<std::filesystem::path>{std::filesystem::canonical(dir / "flash")});
  mount_loader(*fs, LoaderSpec{"npk", "", dir / "spin/P", 0});

  const FsStats first = start_memory_guard(*fs);
  EXPECT_EQ(first.drive_kind, DriveKind::Rotational);
  EXPECT_EQ(first.budget, 400 * MiB);
  ASSERT_TRUE(platform->wait_until([&] { return platform->sleeps.size() == 1; }));
  EXPECT_EQ(platform->sleeps[0], std::chrono::seconds(2));

  // A second start recomputes the kind and the budget but starts no second guard.
  platform->kinds.clear();
  platform->default_kind = DriveKind::SolidState;
  const FsStats second = start_memory_guard(*fs);
  EXPECT_EQ(second.drive_kind, DriveKind::SolidState);
  EXPECT_EQ(second.budget, 256 * MiB);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(platform->sleeps.size(), 1u);

  // Ramp: the budget climbs by at most 32 MiB a cycle and falls at once. Each granted sleep lets the guard run
  // one cycle; its next sleep shows the cycle is done.
  platform->default_kind = DriveKind::Rotational;
  platform->memory = MemoryStatus{64 * GiB, 2 * GiB + 300 * MiB};
  EXPECT_EQ(start_memory_guard(*fs).budget, 100 * MiB);
  auto cycle = [&] {
    std::size_t sleeps;
    {
      std::lock_guard g(platform->lock);
      sleeps = platform->sleeps.size();
    }
    platform->grant_sleeps(1);
    EXPECT_TRUE(platform->wait_until([&] { return platform->sleeps.size() == sleeps + 1; }));
    return fs_stats(*fs).budget;
  };
  platform->memory = MemoryStatus{64 * GiB, 2 * GiB + 1200 * MiB};
  std::vector<std::uint64_t> budgets;
  for (int i = 0; i < 11; ++i) budgets.push_back(cycle() / MiB);
  EXPECT_EQ(budgets, (std::vector<std::uint64_t>{132, 164, 196, 228, 260, 292, 324, 356, 388, 400, 400}));
  platform->memory = MemoryStatus{64 * GiB, 2 * GiB + 150 * MiB};
  EXPECT_EQ(cycle(), 50 * MiB);
  platform->memory = std::nullopt;  // no memory figures: the caches empty
  EXPECT_EQ(cycle(), 0u);
  platform->memory = MemoryStatus{64 * GiB, 2 * GiB + 1200 * MiB};
  EXPECT_EQ(cycle(), 32 * MiB);

  // The guard ends with its file system: dropping it stops the sleeping guard and waits for it.
  fs.reset();
  EXPECT_EQ(platform.use_count(), 1);
}

TEST(MemoryGuard, CacheStaysEmptyUntilStarted) {
  TempDir dir;
  write_file(dir.path() / "P.npk", npk_image({{"a", text_bytes("a")}}));
  auto platform = std::make_shared<FakePlatform>();
  AssetFs fs(platform);
  mount_loader(fs, LoaderSpec{"npk", "", dir / "P", 0});
  read_asset(fs, "a");
  EXPECT_EQ(fs_stats(fs).cached_entries, 0u);
  start_memory_guard(fs);
  read_asset(fs, "a");
  EXPECT_EQ(fs_stats(fs).cached_entries, 1u);
}

TEST(HeapTrim, TrimsAfterTenAndEightySeconds) {
  auto platform = std::make_shared<FakePlatform>();
  AssetFs fs(platform);
  start_heap_trim(fs);
  platform->grant_sleeps(1);
  ASSERT_TRUE(platform->wait_until([&] { return platform->trims == 1 && platform->sleeps.size() == 2; }));
  platform->grant_sleeps(1);
  ASSERT_TRUE(platform->wait_until([&] { return platform->trims == 2; }));
  EXPECT_EQ(platform->sleeps,
            (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(10), std::chrono::seconds(70)}));
}

TEST(Workers, AFileSystemStopsAndJoinsItsWorkersWhenItEnds) {
  auto platform = std::make_shared<FakePlatform>();
  auto fs = std::make_unique<AssetFs>(platform);
  start_memory_guard(*fs);
  start_heap_trim(*fs);
  // Both workers sleep on the fake clock, which never grants a ticket: only the stop request wakes them.
  ASSERT_TRUE(platform->wait_until([&] { return platform->sleeps.size() == 2; }));
  fs.reset();  // returns once both have ended
  EXPECT_EQ(platform.use_count(), 1);
  EXPECT_EQ(platform->trims, 0);
}

// The machine's own sleep ends with a stop and says so, so a file system ends with its guard instead of leaving
// the guard spinning while it waits for it.
TEST(MemoryGuard, SystemSleepEndsAtStop) {
  auto platform = system_fs_platform();
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(platform->sleep_for(std::chrono::hours(1), stop.get_token()));
  EXPECT_TRUE(platform->sleep_for(std::chrono::milliseconds(1), std::stop_token{}));

  AssetFs fs;
  start_memory_guard(fs);
  // Leaving the test joins the guard: with a sleep that hid the stop it would spin here for ever.
}

}  // namespace
}  // namespace zarvok::fs
