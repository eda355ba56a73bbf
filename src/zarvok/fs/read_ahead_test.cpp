#include <gtest/gtest.h>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;
constexpr std::uint64_t MiB = 1ull << 20;

TEST(PlanReadAhead, MergesNearRangesPerFile) {
  EXPECT_EQ(plan_read_ahead({{"a.npk", 0, 100}, {"a.npk", 1'048'676, 10}}),
            (std::vector<ReadAheadItem>{{"a.npk", 0, 1'048'686}}));  // gap of exactly 1 MiB
  EXPECT_EQ(plan_read_ahead({{"a.npk", 0, 100}, {"a.npk", 1'048'677, 10}}),
            (std::vector<ReadAheadItem>{{"a.npk", 0, 100}, {"a.npk", 1'048'677, 1'048'687}}));
  EXPECT_EQ(plan_read_ahead({{"b.npk", 50, 10}, {"a.npk", 900, 10}, {"b.npk", 0, 10}, {"a.npk", 0, 2000}}),
            (std::vector<ReadAheadItem>{{"a.npk", 0, 2000}, {"b.npk", 0, 60}}));
  EXPECT_TRUE(plan_read_ahead({}).empty());
}

// A sparse 100 MiB container: reading it costs no disk space.
struct BigFile {
  TempDir dir;
  std::string path = dir / "big.npk";
  BigFile() {
    write_file(path, "");
    std::filesystem::resize_file(path, 100 * MiB);
  }
};

TEST(ReadAheadRun, BudgetStopMemoryAndMissingFiles) {
  BigFile big;
  FakePlatform platform;
  std::stop_source stop;
  const std::vector<ReadAheadItem> one = {{big.path, 0, 100 * MiB}};

  auto r = read_ahead_run(one, stop.get_token(), 100 * MiB, 5 * MiB, platform);
  EXPECT_EQ(r.bytes, 5 * MiB);  // 2 + 2 + 1 MiB
  EXPECT_EQ(r.files, 1u);
  EXPECT_FALSE(r.stopped || r.low_memory);
  EXPECT_EQ(r.planned_bytes, 100 * MiB);
  EXPECT_EQ(platform.background, 1);
  EXPECT_EQ(platform.memory_queries, 1);  // checked before the first read only

  r = read_ahead_run(one, stop.get_token(), 0, 200 * MiB, platform);
  EXPECT_EQ(r.bytes, 100 * MiB);
  EXPECT_EQ(platform.memory_queries, 1 + 2);  // at 0 and at 64 MiB

  // The stop flag, set while the first chunk is under way, ends the run before the next chunk.
  platform.on_memory = [&] { stop.request_stop(); };
  r = read_ahead_run(one, stop.get_token(), 0, 200 * MiB, platform);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.bytes, 2 * MiB);
  platform.on_memory = nullptr;
  stop = std::stop_source();

  platform.memory = MemoryStatus{16ull << 30, 1ull << 30};  // below the 2 GiB reserve
  r = read_ahead_run(one, stop.get_token(), 0, 200 * MiB, platform);
  EXPECT_TRUE(r.low_memory);
  EXPECT_EQ(r.files, 1u);
  EXPECT_EQ(r.bytes, 0u);
  platform.memory = std::nullopt;
  EXPECT_TRUE(read_ahead_run(one, stop.get_token(), 0, 200 * MiB, platform).low_memory);
  platform.memory = MemoryStatus{16ull << 30, 8ull << 30};

  r = read_ahead_run({{big.dir / "missing.npk", 0, 10}, {big.path, 10, 20}}, stop.get_token(), 0, 200 * MiB, platform);
  EXPECT_EQ(r.files, 1u);
  EXPECT_EQ(r.bytes, 10u);
}

TEST(ReadAheadThread, StopAndJoin) {
  BigFile big;
  auto platform = std::make_shared<FakePlatform>();
  auto handle = start_read_ahead({{big.path, 0, 4 * MiB}}, 4 * MiB, 64 * MiB, platform);
  ASSERT_TRUE(handle);
  const auto report = handle->join();
  EXPECT_EQ(report.bytes, 4 * MiB);
  EXPECT_EQ(report.budget, 64 * MiB);

  // Hold the thread at its memory check until the stop flag is set.
  std::atomic<bool> release{false};
  platform->on_memory = [&] {
    while (!release) std::this_thread::yield();
  };
  auto second = start_read_ahead({{big.path, 0, 100 * MiB}}, 0, 200 * MiB, platform);
  ASSERT_TRUE(second);
  second->request_stop();
  release = true;
  const auto stopped = second->stop();
  EXPECT_TRUE(stopped.stopped);
  EXPECT_LE(stopped.bytes, 2 * MiB);
}

TEST(PrefetchedMembers, DecodeOrFallBack) {
  TempDir dir;
  const Bytes data = content("member", 3000);
  write_file(dir.path() / "P.npk", npk_image({{"m.bin", data, 1}, {"n.bin", text_bytes("n from disk")}}));
  AssetFs fs;
  mount_loader(fs, LoaderSpec{"npk", "", dir / "P", 0});
  start_requested_record(fs);
  PrefetchTable table{&fs, {}};
  table.members["m.bin"] = PrefetchedMember{1, 3000, zlib_pack(data)};
  table.members["n.bin"] = PrefetchedMember{1, 11, Bytes{1, 2, 3}};  // does not decode

  EXPECT_EQ(take_prefetched_member(table, fs, "M.BIN"), data);
  EXPECT_EQ(as_text(*take_prefetched_member(table, fs, "n.bin")), "n from disk");
  EXPECT_TRUE(table.members.empty());
  EXPECT_EQ(take_requested_record(fs), (std::vector<std::string>{"m.bin", "n.bin"}));

  AssetFs other;
  PrefetchTable foreign{&other, {{"m.bin", PrefetchedMember{0, 1, Bytes{'x'}}}}};
  EXPECT_EQ(take_prefetched_member(foreign, fs, "m.bin"), data);  // made for another file system
  EXPECT_EQ(foreign.members.size(), 1u);
}

}  // namespace
}  // namespace zarvok::fs
