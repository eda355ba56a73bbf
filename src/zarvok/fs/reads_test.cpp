#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"
#include "zarvok/fs/read_batch.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

// A loose folder mounted in front of a package folder.
struct Installation {
  TempDir dir;
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  AssetFs fs{platform};
  Bytes big = content("big", 200'000);

  Installation() {
    write_file(dir.path() / "loose" / "only_loose.txt", "loose!");
    write_file(dir.path() / "loose" / "shadow.txt", "from disk");
    write_file(dir.path() / "P.npk", npk_image({{"shadow.txt", text_bytes("from package")},
                                                {"plain.bin", content("plain", 10)},
                                                {"packed.bin", content("packed", 5000), 1},
                                                {"big.bin", big}}));
    mount_loader(fs, LoaderSpec{"discrete", "", dir / "loose", 0});
    mount_loader(fs, LoaderSpec{"npk", "", dir / "P", 0});
  }
  // Puts the mounted data on a rotational disk with a large budget, so both caches are in use.
  void start_guard(DriveKind kind = DriveKind::Rotational) {
    platform->default_kind = kind;
    start_memory_guard(fs);
  }
};

TEST(ReadAsset, FirstRootAnswersEvenWhenItCannotDeliver) {
  Installation inst;
  EXPECT_EQ(as_text(*read_file(inst.fs, "SHADOW.TXT")), "from disk");
  ::chmod((inst.dir / "loose/shadow.txt").c_str(), 0);
  if (::geteuid() != 0) {  // root reads any file; the rule is still covered by the folder case below
    EXPECT_FALSE(read_file(inst.fs, "shadow.txt"));
  }
  // A name the loose root holds as a folder is not a file there: the package answers.
  std::filesystem::create_directories(inst.dir.path() / "loose" / "plain.bin");
  EXPECT_EQ(*read_file(inst.fs, "plain.bin"), content("plain", 10));
}

TEST(ReadAsset, PipesAndFoldersInALooseFolderAreAbsent) {
  Installation inst;
  ASSERT_EQ(::mkfifo((inst.dir.path() / "loose" / "pipe_only").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((inst.dir.path() / "loose" / "plain.bin").c_str(), 0600), 0);  // the package holds it too
  ::alarm(30);  // a blocking open would hang here: end the run instead
  EXPECT_FALSE(asset_exists(inst.fs, "pipe_only"));
  EXPECT_FALSE(read_asset(inst.fs, "pipe_only"));
  EXPECT_FALSE(read_range(inst.fs, "pipe_only", 0, 10));
  EXPECT_FALSE(locate_file(inst.fs, "pipe_only"));
  // Not a file of the loose root, so the package behind it answers.
  EXPECT_TRUE(asset_exists(inst.fs, "plain.bin"));
  EXPECT_EQ(*read_file(inst.fs, "plain.bin"), content("plain", 10));
  EXPECT_EQ(as_text(*read_range(inst.fs, "plain.bin", 6, 4)), "plai");
  ASSERT_TRUE(locate_file(inst.fs, "plain.bin"));
  EXPECT_EQ(*locate_file(inst.fs, "plain.bin")->container, inst.dir / "P.npk");
  ::alarm(0);
}

TEST(ReadAsset, ALooseFileTooLargeToReadIsAbsent) {
  Installation inst;
  write_sparse(inst.dir.path() / "loose" / "huge.bin", 64ull << 30, text_bytes("head"), text_bytes("tail"));
  EXPECT_TRUE(asset_exists(inst.fs, "huge.bin"));
  EXPECT_FALSE(read_asset(inst.fs, "huge.bin"));
  EXPECT_FALSE(read_range(inst.fs, "huge.bin", 0, UINT64_MAX));
  // A range that fits is still served.
  EXPECT_EQ(as_text(*read_range(inst.fs, "huge.bin", 0, 4)), "head");
  EXPECT_EQ(as_text(*read_range(inst.fs, "huge.bin", (64ull << 30) - 4, 100)), "tail");
}

TEST(ReadAsset, EachFileSystemOpensItsOwnContainers) {
  // A package replaced by a new file (a new inode under the same name) between two file systems: the second one
  // reads the new file, not a descriptor the first one keeps open.
  TempDir dir;
  write_file(dir.path() / "P.npk", npk_image({{"x.txt", text_bytes("one")}}));
  AssetFs first;
  mount_loader(first, LoaderSpec{"npk", "", dir / "P", 0});
  EXPECT_EQ(as_text(*read_file(first, "x.txt")), "one");
  write_file(dir.path() / "new.npk", npk_image({{"pad", text_bytes("padding")}, {"x.txt", text_bytes("two")}}));
  std::filesystem::rename(dir.path() / "new.npk", dir.path() / "P.npk");
  AssetFs second;
  mount_loader(second, LoaderSpec{"npk", "", dir / "P", 0});
  EXPECT_EQ(as_text(*read_file(second, "x.txt")), "two");
}

TEST(ReadRange, SlicesAndEnds) {
  Installation inst;
  struct Case {
    std::string name;
    std::uint64_t offset, length;
    std::optional<std::string> want;
  } cases[] = {
      {"only_loose.txt", 2, 3, "ose"},
      {"only_loose.txt", 4, 100, "e!"},  // cut to the end of the file
      {"only_loose.txt", 6, 1, ""},      // at the end: empty, not absent
      {"only_loose.txt", 60, 1, ""},
      {"plain.bin", 6, 100, "plai"},
      {"plain.bin", 11, 1, ""},
      {"packed.bin", 7, 7, "packed|"},  // compressed: whole file, then the slice
      {"packed.bin", 5000, 7, ""},
      {"packed.bin", 2, UINT64_MAX, std::nullopt},  // checked below by length
      {"missing.bin", 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_range(inst.fs, c.name, c.offset, c.length);
    if (c.name == "packed.bin" && c.length == UINT64_MAX) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->size(), 4998u);
      continue;
    }
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name << " " << c.offset;
    if (c.want) {
      EXPECT_EQ(as_text(*got), *c.want) << c.name << " " << c.offset;
    }
  }
}

TEST(ReadAt, BlockCacheAssemblesAndCounts) {
  Installation inst;
  inst.start_guard();
  const auto big = *locate_file(inst.fs, "big.bin");
  const std::string path = *big.container;

  // 65,536 bytes from offset 65,535 of the member: two or three blocks, depending on where the member starts.
  auto a = read_at(inst.fs, path, big.offset + 65'535, 65'536);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, Bytes(inst.big.begin() + 65'535, inst.big.begin() + 131'071));
  const auto s1 = fs_stats(inst.fs);
  const std::uint64_t first_block = (big.offset + 65'535) / kBlockSize;
  const std::uint64_t last_block = (big.offset + 131'070) / kBlockSize;
  EXPECT_EQ(s1.block_reads, last_block - first_block + 1);
  EXPECT_EQ(s1.block_hits, 0u);

  // The same range again is served from the block cache.
  ASSERT_TRUE(read_at(inst.fs, path, big.offset + 65'535, 65'536));
  EXPECT_EQ(fs_stats(inst.fs).block_hits, s1.block_reads);

  // One byte more than a block goes straight to the file.
  ASSERT_TRUE(read_at(inst.fs, path, big.offset, 65'537));
  EXPECT_EQ(fs_stats(inst.fs).block_reads, s1.block_reads);

  // Running past the end of the container fails.
  const auto size = std::filesystem::file_size(path);
  EXPECT_FALSE(read_at(inst.fs, path, size - 10, 20));
  EXPECT_FALSE(read_at(inst.fs, path, size - 10, 70'000));
  EXPECT_TRUE(read_at(inst.fs, path, size - 10, 10));
  EXPECT_TRUE(read_at(inst.fs, path, 5, 0)->empty());
}

TEST(ReadAt, NoBlockCacheOffRotationalDisks) {
  for (auto kind : {DriveKind::SolidState, DriveKind::Nvme, DriveKind::Unclassified}) {
    Installation inst;
    inst.start_guard(kind);
    EXPECT_EQ(*read_file(inst.fs, "plain.bin"), content("plain", 10));
    EXPECT_EQ(fs_stats(inst.fs).block_reads, 0u);
  }
}

TEST(ReadAsset, CountsCachesAndShares) {
  Installation inst;
  // Before the guard starts nothing is cached.
  auto first = read_asset(inst.fs, "packed.bin");
  ASSERT_TRUE(first);
  EXPECT_EQ(fs_stats(inst.fs).cached_entries, 0u);
  inst.start_guard(DriveKind::SolidState);
  auto second = read_asset(inst.fs, "PACKED.BIN");
  auto third = read_asset(inst.fs, "packed.bin");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->get(), third->get());  // one buffer for every holder
  EXPECT_FALSE(read_asset(inst.fs, "nothing.here"));
  const auto s = fs_stats(inst.fs);
  EXPECT_EQ(s.cache_hits, 1u);
  EXPECT_EQ(s.cache_misses, 3u);
  EXPECT_EQ(s.reads, 3u);
  EXPECT_EQ(s.bytes_read, 10'000u);
  EXPECT_EQ(s.cached_entries, 1u);
  EXPECT_EQ(s.used, asset_entry_cost(**second, "packed.bin"));

  // read_file copies a shared buffer but takes over one that nobody else holds.
  auto copy = read_file(inst.fs, "packed.bin");
  EXPECT_EQ(*copy, content("packed", 5000));
  EXPECT_EQ(second->use_count(), 3);  // second, third and the cache
}

TEST(ReadRecords, RequestedAndRead) {
  Installation inst;
  mark_main_thread();
  start_requested_record(inst.fs);
  start_read_record(inst.fs);
  inst.start_guard(DriveKind::SolidState);
  read_asset(inst.fs, "plain.bin");
  read_asset(inst.fs, "Plain.bin");  // cache hit: requested again (kept once), not read again
  read_asset(inst.fs, "missing.bin");
  read_range(inst.fs, "only_loose.txt", 0, 1);
  {
    auto batch = enter_captured_batch(CapturedFiles{{{"from_batch.txt", share_bytes(text_bytes("b"))}}}, inst.fs);
    ASSERT_TRUE(read_asset(inst.fs, "from_batch.txt"));
    leave_read_batch(batch);
  }
  EXPECT_EQ(take_requested_record(inst.fs),
            (std::vector<std::string>{"plain.bin", "missing.bin", "only_loose.txt", "from_batch.txt"}));
  read_asset(inst.fs, "plain.bin");
  read_asset(inst.fs, "packed.bin");
  EXPECT_EQ(take_requested_record(inst.fs), (std::vector<std::string>{"packed.bin"}));  // seen once is enough
  EXPECT_EQ(stop_requested_record(inst.fs), std::vector<std::string>{});
  EXPECT_EQ(stop_read_record(inst.fs), (std::vector<std::string>{"plain.bin", "packed.bin"}));
  read_asset(inst.fs, "big.bin");
  EXPECT_EQ(stop_read_record(inst.fs), std::vector<std::string>{});
}

TEST(ReadSoundEvents, MissingAndLossy) {
  TempDir dir;
  write_file(dir.path() / "fx" / "boom.sfxmusic",
             std::string("junk <FxSoundEventDrive EventName=\"ev/\xFF\" FxStartTime=\" 1.5 \" PosOffset=\"1, 2\" />"));
  AssetFs fs;
  mount_loader(fs, LoaderSpec{"discrete", "", dir.path().string(), 0});
  EXPECT_TRUE(read_sound_event_file(fs, "fx/none.sfxmusic")->empty());
  auto events = read_sound_event_file(fs, "FX/boom.sfxmusic");
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].event_name, "ev/\xEF\xBF\xBD");
  EXPECT_EQ((*events)[0].start_time, 1.5);
  EXPECT_EQ((*events)[0].offset[0], 1.0f);
  EXPECT_EQ((*events)[0].offset[1], 2.0f);
  EXPECT_EQ((*events)[0].offset[2], 0.0f);
}

TEST(ParseSoundEventDrives, Rules) {
  const auto events = parse_sound_event_drives(
      "<x><FxSoundEventDrive EventName=\"a\" EventName=\"b\" FxIgnore=\"no\" PosOffset=\"x,3,4,5\">"
      "<FxSoundEventDrive FxIgnore=\"TRUE\" EventName=\"skip\">"
      "<FxSoundEventDrive PosOffset=\"1\">"
      "<FxSoundEventDrive EventName=\"c\" FxStartTime=\"soon\" broken=\"x");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (FxSoundEvent{"b", 0.0, {0.0f, 3.0f, 4.0f}}));
  EXPECT_EQ(events[1], (FxSoundEvent{"c", 0.0, {0, 0, 0}}));
}

TEST(ParseSoundEventDrives, ManyAttributesInOneTag) {
  // 200,000 attributes in one tag (once quadratic): each name is looked up through an index, the last value wins.
  std::string text = "<FxSoundEventDrive EventName=\"first\"";
  for (int i = 0; i < 200'000; ++i) text += fmt::format(" a{}=\"{}\"", i, i);
  text += " FxStartTime=\"2\" a7=\"again\" EventName=\"last\">";
  const auto events = parse_sound_event_drives(text);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (FxSoundEvent{"last", 2.0, {0, 0, 0}}));
}

}  // namespace
}  // namespace zarvok::fs
