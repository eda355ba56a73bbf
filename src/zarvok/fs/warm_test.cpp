#include <gtest/gtest.h>

#include <cstdlib>

#include "base/env.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

TEST(WarmSpans, MergeRules) {
  EXPECT_EQ(merge_warm_spans({{"p", 0, 10}, {"p", 10 + 100 * KiB, 10}}),
            (std::vector<WarmRun>{{"p", 0, 20 + 100 * KiB}}));
  EXPECT_EQ(merge_warm_spans({{"p", 0, 10}, {"p", 10 + 300 * KiB, 10}}).size(), 2u);
  EXPECT_EQ(merge_warm_spans({{"p", 0, 10}, {"p", 10 + 256 * KiB, 10}}).size(), 1u);  // exactly the gap
  // A run may not pass 8 MiB: the span that would cross it starts a new run.
  EXPECT_EQ(merge_warm_spans({{"p", 0, 4 * MiB}, {"p", 4 * MiB, 4 * MiB}, {"p", 8 * MiB, 1}}),
            (std::vector<WarmRun>{{"p", 0, 8 * MiB}, {"p", 8 * MiB, 8 * MiB + 1}}));
  EXPECT_EQ(merge_warm_spans({{"q", 0, 10}, {"p", 5, 10}, {"p", 5, 10}, {"q", 5, 1}}),
            (std::vector<WarmRun>{{"p", 5, 15}, {"q", 0, 10}}));
}

struct WarmSetup {
  TempDir dir;
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<AssetFs> fs = std::make_shared<AssetFs>(platform);
  Bytes huge = content("huge", 9 * MiB);

  explicit WarmSetup(DriveKind kind) {
    platform->default_kind = kind;
    platform->memory = MemoryStatus{64ull << 30, 40ull << 30};  // a 1 GiB budget on a rotational disk
    Bytes broken = zlib_pack(content("broken", 500));
    broken[broken.size() / 2] ^= 0xFF;
    write_file(dir.path() / "loose" / "shadowed.bin", "loose copy");
    write_file(dir.path() / "P.npk", npk_image({
                                         {"a.bin", content("a", 1000)},
                                         {"b.bin", content("b", 70'000), 1},
                                         {"c.bin", content("c", 3000), 2},
                                         {"huge.bin", huge},
                                         {"shadowed.bin", text_bytes("packed copy")},
                                     }));
    // A member whose stored bytes are damaged: flags say zlib, the bytes are not a stream.
    Bytes q = npk_image({{"bad.bin", Bytes(400, 7), 0}});
    const std::size_t index_at = q[20] | q[21] << 8 | q[22] << 16 | std::size_t{q[23]} << 24;
    set_u32(q, index_at + 24, 1);
    write_file(dir.path() / "Q.npk", q);
    mount_loader(*fs, LoaderSpec{"discrete", "", dir / "loose", 0});
    mount_loader(*fs, LoaderSpec{"npk", "", dir / "P", 0});
    mount_loader(*fs, LoaderSpec{"npk", "", dir / "Q", 0});
    start_memory_guard(*fs);
  }
  bool cached(std::string_view name) { return cache_holds(*fs, name); }
};

TEST(WarmFiles, DecodesPackedFilesIntoTheCache) {
  WarmSetup w(DriveKind::Rotational);
  const std::vector<std::string> paths = {"A.BIN", "b.bin", "c.bin", "huge.bin", "shadowed.bin", "bad.bin", "none.bin"};
  warm_files(w.fs, paths);
  EXPECT_TRUE(w.cached("a.bin"));
  EXPECT_TRUE(w.cached("b.bin"));
  EXPECT_TRUE(w.cached("c.bin"));
  EXPECT_FALSE(w.cached("huge.bin"));      // more than 8 MiB: read in chunks, never kept
  EXPECT_FALSE(w.cached("shadowed.bin"));  // loose files are never batch-warmed
  EXPECT_FALSE(w.cached("bad.bin"));       // does not decode
  const auto before = fs_stats(*w.fs);
  EXPECT_EQ(*read_file(*w.fs, "b.bin"), content("b", 70'000));
  EXPECT_EQ(*read_file(*w.fs, "c.bin"), content("c", 3000));
  EXPECT_EQ(fs_stats(*w.fs).cache_hits, before.cache_hits + 2);

  // The animation build then caches what the batch warm skipped, loose files included.
  warm_files_then_each(w.fs, paths);
  EXPECT_TRUE(w.cached("shadowed.bin"));
  EXPECT_EQ(as_text(*read_file(*w.fs, "shadowed.bin")), "loose copy");
}

TEST(WarmFiles, NothingKeptOffRotationalDisksAndReportLine) {
  for (auto kind : {DriveKind::SolidState, DriveKind::Nvme, DriveKind::Unclassified}) {
    WarmSetup w(kind);
    const std::vector<std::string> paths = {"a.bin", "b.bin"};
    ::setenv("ZARVOK_DUMP_WARM", "", 1);
    base::env_reset_cache_for_tests();  // the switch is read once per process
    ::testing::internal::CaptureStdout();
    warm_files(w.fs, paths);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::unsetenv("ZARVOK_DUMP_WARM");
    EXPECT_EQ(fs_stats(*w.fs).cached_entries, 0u);
    EXPECT_TRUE(out.starts_with("warm: 2 files in 1 reads, 0 MB, ")) << out;
    EXPECT_TRUE(out.ends_with(" ms\n")) << out;
  }
  WarmSetup w(DriveKind::Rotational);
  ::setenv("ZARVOK_DUMP_WARM", "1", 1);
  base::env_reset_cache_for_tests();
  ::testing::internal::CaptureStdout();
  warm_files(w.fs, std::vector<std::string>{});
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::unsetenv("ZARVOK_DUMP_WARM");
  base::env_reset_cache_for_tests();
  EXPECT_TRUE(out.starts_with("warm: 0 files in 0 reads, 0 MB, ")) << out;
}

TEST(WarmFile, ThroughTheOrdinaryRead) {
  WarmSetup w(DriveKind::SolidState);
  EXPECT_TRUE(warm_file(*w.fs, "Shadowed.bin"));
  EXPECT_FALSE(warm_file(*w.fs, "none.bin"));
  EXPECT_TRUE(w.cached("shadowed.bin"));
}

}  // namespace
}  // namespace zarvok::fs
