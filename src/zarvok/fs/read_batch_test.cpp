#include "zarvok/fs/read_batch.hpp"

#include <gtest/gtest.h>

#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

struct Packages {
  TempDir dir;
  AssetFs fs;
  Packages() {
    write_file(dir.path() / "P.npk", npk_image({{"a.txt", text_bytes("disk a")}, {"b.txt", content("b", 1000)}}));
    mount_loader(fs, LoaderSpec{"npk", "", dir / "P", 0});
  }
};

TEST(ReadBatch, CaptureThenReplayOnAnotherThread) {
  Packages p;
  CapturedFiles captured;
  {
    ReadBatchScope scope(p.fs);
    EXPECT_EQ(as_text(*read_file(p.fs, "A.txt")), "disk a");
    EXPECT_FALSE(read_asset(p.fs, "gone.txt"));
    EXPECT_TRUE(read_asset(p.fs, "a.txt"));  // answered by the batch itself
    captured = scope.finish();
  }
  EXPECT_EQ(fs_stats(p.fs).reads, 2u);
  ASSERT_EQ(captured.files.size(), 2u);
  EXPECT_FALSE(captured.files.at("gone.txt").has_value());
  EXPECT_EQ(captured.used, (5 + 128 + 6) + (8 + 128));

  // The replaying thread sees exactly the captured answers, even where the disk now differs.
  write_file(p.dir.path() / "loose" / "gone.txt", "now here");
  mount_loader(p.fs, LoaderSpec{"discrete", "", p.dir / "loose", 0});
  std::thread([&] {
    auto batch = enter_captured_batch(std::move(captured), p.fs);
    EXPECT_FALSE(read_asset(p.fs, "gone.txt"));
    EXPECT_EQ(as_text(*read_range(p.fs, "a.txt", 5, 10)), "a");
    EXPECT_TRUE(read_asset(p.fs, "b.txt"));  // not captured: read normally
    leave_read_batch(batch);
    EXPECT_EQ(as_text(*read_file(p.fs, "gone.txt")), "now here");
  }).join();
  EXPECT_EQ(as_text(*read_file(p.fs, "gone.txt")), "now here");  // other threads never saw the batch
}

TEST(ReadBatch, LayersAndFileSystems) {
  Packages p;
  AssetFs other;
  auto outer = enter_captured_batch(CapturedFiles{{{"a.txt", share_bytes(text_bytes("outer"))}}}, p.fs);
  auto inner = enter_captured_batch(CapturedFiles{{{"a.txt", share_bytes(text_bytes("inner"))}}}, p.fs);
  auto foreign = enter_captured_batch(CapturedFiles{{{"a.txt", share_bytes(text_bytes("foreign"))}}}, other);
  EXPECT_EQ(as_text(*read_file(p.fs, "a.txt")), "inner");
  EXPECT_EQ(as_text(*read_file(other, "a.txt")), "foreign");
  enter_read_batch(p.fs, inner, false);  // entered twice
  leave_read_batch(inner);               // leaves both entries
  EXPECT_EQ(as_text(*read_file(p.fs, "a.txt")), "outer");
  leave_read_batch(outer);
  leave_read_batch(foreign);
  EXPECT_EQ(as_text(*read_file(p.fs, "a.txt")), "disk a");
}

TEST(ReadBatch, BudgetAndOnlyTopmostRecordingBatchRecords) {
  Packages p;
  auto lower = new_read_batch();
  enter_read_batch(p.fs, lower, true);
  // Room for exactly "a.txt" (5 + 128 + 6) and then a short missing name (1 + 128).
  const std::uint64_t budget = (5 + 128 + 6) + (1 + 128);
  ReadBatchScope scope(p.fs, budget);
  enter_captured_batch(CapturedFiles{}, p.fs);  // a replay batch on top does not record
  read_asset(p.fs, "a.txt");
  read_asset(p.fs, "b.txt");        // 5 + 128 + 1000 does not fit
  read_asset(p.fs, "z");            // still fits exactly
  read_range(p.fs, "b.txt", 0, 1);  // ranges never record
  const auto& c = scope.batch()->captured;
  EXPECT_TRUE(c.overflowed);
  EXPECT_EQ(c.used, budget);
  EXPECT_TRUE(c.files.contains("a.txt"));
  EXPECT_FALSE(c.files.contains("b.txt"));
  EXPECT_TRUE(c.files.contains("z"));
  EXPECT_TRUE(lower->captured.files.empty());
  leave_read_batch(lower);
}

TEST(ReadBatchDeathTest, FinishingASharedBatchStops) {
  Packages p;
  EXPECT_DEATH(
      {
        auto batch = new_read_batch();
        auto extra = batch;  // someone else still holds it
        enter_read_batch(p.fs, batch, true);
        finish_read_batch(std::move(batch));
      },
      "capture scope released");
}

}  // namespace
}  // namespace zarvok::fs
