#include "zarvok/fs/npk.hpp"

#include <gtest/gtest.h>
#include <lz4.h>
#include <sys/resource.h>

#include <random>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

const std::string kPy = std::string(ZARVOK_TEST_DATA_DIR) + "/py";

// Packages written by the independent python script: every compression kind, several zeros between names.
TEST(NpkPython, MountsAndDecodesEveryKind) {
  AssetFs fs;
  mount_loader(fs, LoaderSpec{"npk", "", kPy + "/R", 1});
  ASSERT_FALSE(list_dir(fs, "").empty());
  const std::tuple<std::string, std::string, std::size_t> cases[] = {
      {"Textures/A.DDS", "root-a", 300},   // R.npk wins over R/ui/common.npk for its own keys
      {"ui\\main.csb", "main-csb", 5000},  // zlib
      {"fx/big.bin", "lz4-big", 100000},   // LZ4 block, kind 2
      {"fx/k5.bin", "lz4-five", 777},      // LZ4 block, kind 5
      {"empty.txt", "", 0},                // zlib stream of nothing
      {"ui/common/textures/a.dds", "common-a", 64},
      {"ui/common/only/common.txt", "common-only", 10},
  };
  for (const auto& [name, tag, size] : cases) {
    auto bytes = read_file(fs, name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(*bytes, content(tag, size)) << name;
  }
  EXPECT_FALSE(read_file(fs, "only/common.txt"));
}

TEST(NpkIndex, NameTablePairing) {
  // Several zeros between names, the last name without a zero, and an extra name after the N-th.
  Bytes img = npk_image({{"a", text_bytes("A")}, {"b", text_bytes("B")}});
  const std::size_t names_at = img.size() - 3;  // "a\0b"
  img.insert(img.begin() + static_cast<std::ptrdiff_t>(names_at + 1), {0, 0, 0});
  img.insert(img.end(), {0, 'e', 'x', 't', 'r', 'a'});
  auto pkg = parse_npk_image(img, "p.npk");
  ASSERT_TRUE(pkg) << pkg.error().text();
  ASSERT_EQ(pkg->entries.size(), 2u);
  EXPECT_EQ(pkg->entries[0].name, "a");
  EXPECT_EQ(pkg->entries[1].name, "b");
  EXPECT_EQ(pkg->entries[1].stored_size, 1u);
}

TEST(NpkIndex, Errors) {
  const Bytes good = npk_image({{"m", text_bytes("0123456789")}});
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes(good.begin(), good.begin() + 23), "not an NPK: p.npk"},
      {with([](Bytes& b) { b[0] = 'X'; }), "not an NPK: p.npk"},
      {with([](Bytes& b) { b[15] = 1; }), "encrypted NPK index: p.npk"},
      {with([](Bytes& b) { set_u32(b, 16, 3); }), "NPK mode 3 not supported: p.npk"},
      {with([](Bytes& b) { set_u32(b, 4, 0xFFFFFFFF); }), "NPK index out of range: p.npk"},  // 28 × N wraps 32 bits
      {with([](Bytes& b) { set_u32(b, 20, 0xFFFFFFF0); }), "NPK index out of range: p.npk"},
      {with([](Bytes& b) { b.resize(b.size() - 1); }), "NPK names do not match its index: p.npk"},
      {with([](Bytes& b) { set_u32(b, 24 + 10 + 4, 0xFFFFFFFF); }), "NPK member out of range: m"},  // offset
  };
  for (const auto& [image, message] : cases) {
    auto pkg = parse_npk_image(image, "p.npk");
    ASSERT_FALSE(pkg) << message;
    EXPECT_EQ(pkg.error().text(), message);
  }
}

TEST(NpkIndex, MemberMayEndExactlyAtTheEndOfTheFile) {
  // Point the member at the file's last byte (the last letter of its own name).
  Bytes img = npk_image({{"m", {}}});
  const auto length = static_cast<std::uint32_t>(img.size());
  set_u32(img, 24 + 4, length - 1);
  set_u32(img, 24 + 8, 1);
  set_u32(img, 24 + 12, 1);
  ASSERT_TRUE(parse_npk_image(img, "p.npk"));
  set_u32(img, 24 + 8, 2);
  auto bad = parse_npk_image(img, "p.npk");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "NPK member out of range: m");
}

TEST(NpkMount, PrecedenceCaseAndDepth) {
  TempDir dir;
  const auto root = dir.path() / "R";
  write_file(dir.path() / "R.npk", npk_image({{"same.txt", text_bytes("own")}}));
  write_file(root / "a.npk", npk_image({{"x.txt", text_bytes("a-x")}, {"X.TXT", text_bytes("second")}}));
  write_file(root / "Common.NPK", npk_image({{"c.txt", text_bytes("upper")}}));
  write_file(root / ".npk", npk_image({{"d.txt", text_bytes("dot")}}));
  write_file(root / "one" / "b.npk", npk_image({{"y.txt", text_bytes("b-y")}}));
  write_file(root / "one" / "two" / "deep.npk", npk_image({{"z.txt", text_bytes("deep")}}));
  write_file(root / "one" / "broken.npk", text_bytes("not a package"));
  write_file(root / "empty.npk", npk_image({}));
  std::filesystem::create_symlink(root / "a.npk", root / "link.npk");

  AssetFs fs;
  mount_loader(fs, LoaderSpec{"npk", "", root.string(), 1});
  // R.npk, a and one/b are mounted (broken skipped, link and the ".npk" file not taken).
  auto container = [&](std::string_view key) { return *locate_file(fs, key)->container; };
  EXPECT_EQ(container("same.txt"), (dir.path() / "R.npk").string());
  EXPECT_EQ(container("a/x.txt"), (root / "a.npk").string());
  EXPECT_EQ(container("one/b/y.txt"), (root / "one" / "b.npk").string());

  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"same.txt", "own"},          {"a/x.txt", "a-x"},  // the first entry of a key wins within a package
      {"one/b/y.txt", "b-y"},       {"common/c.txt", std::nullopt},
      {"d.txt", std::nullopt},      {"one/two/deep/z.txt", std::nullopt},
      {"link/x.txt", std::nullopt},
  };
  for (const auto& [name, want] : cases) {
    auto got = read_file(fs, name);
    ASSERT_EQ(got.has_value(), want.has_value()) << name;
    if (want) {
      EXPECT_EQ(as_text(*got), *want) << name;
    }
  }
}

TEST(NpkMount, EmptyPackageStillMountsAndOtherKinds) {
  TempDir dir;
  write_file(dir.path() / "E.npk", npk_image({}));
  write_file(dir.path() / "loose" / "f.txt", "loose");
  // A mounted root shows in the storage classification of the mounted data: the package's folder is on a
  // rotational disk here, and nothing else is classified.
  auto platform = std::make_shared<FakePlatform>();
  platform->kinds[dir.path().string()] = DriveKind::Rotational;
  AssetFs fs(platform);
  mount_loader(fs, LoaderSpec{"npk", "", (dir.path() / "E").string(), 0});
  EXPECT_EQ(start_memory_guard(fs).drive_kind, DriveKind::Rotational);
  AssetFs other(platform);
  mount_loader(other, LoaderSpec{"zip", "", dir.path().string(), 0});
  mount_loader(other, LoaderSpec{"discrete", "", (dir.path() / "missing").string(), 0});
  EXPECT_EQ(start_memory_guard(other).drive_kind, DriveKind::Unclassified);  // no root at all
  mount_loader(fs, LoaderSpec{"discrete", "", (dir.path() / "loose").string(), 0});
  EXPECT_EQ(as_text(*read_file(fs, "F.TXT")), "loose");
}

TEST(NpkMount, IndexesTooLargeToHoldAreLeftOutWithALine) {
  TempDir dir;
  const auto root = dir.path() / "R";
  write_file(root / "a.npk", npk_image({{"good.txt", text_bytes("good")}}));
  // An index that claims about 112 GiB (a hole on disk) and 20,000 real names after it.
  Bytes head = {'V', 'M', 'P', 'K'};
  put_u32(head, 0xFFFF'FFF0);
  put_u32(head, 0);
  put_u32(head, 0);
  put_u32(head, 2);
  put_u32(head, 24);
  Bytes names;
  for (int i = 0; i < 20'000; ++i) names.insert(names.end(), {'n', 0});
  write_sparse(root / "b.npk", 24 + 28ull * 0xFFFF'FFF0 + names.size(), head, names);
  auto platform = std::make_shared<FakePlatform>();
  platform->memory = MemoryStatus{16ull << 30, 8ull << 20};  // 8 MiB free: an index may take 2 MiB
  AssetFs fs(platform);
  LogCapture log;
  mount_loader(fs, LoaderSpec{"npk", "", root.string(), 0});
  EXPECT_EQ(as_text(*read_file(fs, "a/good.txt")), "good");
  EXPECT_FALSE(asset_exists(fs, "b/n"));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{fmt::format("index too large to hold: {}", (root / "b.npk").string())});

  // The same rule on an index held in memory.
  std::vector<Member> many;
  for (int i = 0; i < 100; ++i) many.push_back({fmt::format("m{}", i), {}});
  EXPECT_TRUE(parse_npk_image(npk_image(many), "p.npk", 100 * 300));
  EXPECT_EQ(parse_npk_image(npk_image(many), "p.npk", 100 * 100).error().text(), "index too large to hold: p.npk");
}

TEST(NpkMount, MountClearsCachedAnswers) {
  TempDir dir;
  write_file(dir.path() / "A.npk", npk_image({{"x.txt", text_bytes("x")}}));
  AssetFs fs;
  EXPECT_FALSE(asset_exists(fs, "x.txt"));
  mount_loader(fs, LoaderSpec{"npk", "", (dir.path() / "A").string(), 0});
  EXPECT_TRUE(asset_exists(fs, "x.txt"));
}

TEST(NpkKeyPrefix, Table) {
  EXPECT_EQ(npk_key_prefix("/r/ui/Common.npk", "/r"), "ui/common/");
  EXPECT_EQ(npk_key_prefix("/r/a.b.npk", "/r/"), "a.b/");
  EXPECT_EQ(npk_key_prefix("/other/a.npk", "/r"), std::nullopt);
  EXPECT_EQ(npk_key_prefix("/rr/a.npk", "/r"), std::nullopt);
}

TEST(DecodeMember, FlagsAndSizes) {
  const Bytes data = content("payload", 1000);
  const Bytes z = zlib_pack(data);
  Bytes z_long = zlib_pack(content("payload", 1001));
  struct Case {
    Bytes stored;
    std::uint32_t flags, unpacked;
    std::optional<std::string> error;
  } cases[] = {
      {data, 0, 1000, std::nullopt},
      {Bytes(10), 0, 12, "NPK member damaged: p"},
      {z, 1, 1000, std::nullopt},
      {z_long, 1, 1000, "NPK member damaged: p"},                         // inflates past the size
      {z, 1, 1001, "NPK member damaged: p"},                              // shorter than the size
      {Bytes(z.begin(), z.end() - 4), 1, 1000, "NPK member damaged: p"},  // no checksum: the stream never ends
      {z, 1, 0xFFFFFFFF, "NPK member damaged: p"},                        // a size no stream could reach
      {lz4_pack(data), 2, 1000, std::nullopt},
      {lz4_pack(data), 5, 1000, std::nullopt},
      {lz4_pack(data), 5, 999, "NPK member damaged: p"},
      {data, 0x10001, 1000, "encrypted NPK member: p"},
      {data, 3, 1000, "NPK compression 3 not supported: p"},
      {data, 4, 1000, "NPK compression 4 not supported: p"},
      {data, 6, 1000, "NPK compression 6 not supported: p"},
  };
  for (auto& c : cases) {
    auto out = decode_member(c.stored, c.flags, c.unpacked, "p");
    if (c.error) {
      ASSERT_FALSE(out) << *c.error;
      EXPECT_EQ(out.error().text(), *c.error);
    } else {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(*out, data);
    }
  }
}

std::uint64_t peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

TEST(InflateExact, OutputGrowsOnlyAsItIsProduced) {
  // 4 MiB of junk behind a zlib header, claiming 4 GiB: it fails without the 4 GiB ever being allocated.
  Bytes junk(4u << 20);
  std::mt19937 rng(7);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  junk[0] = 0x78;
  junk[1] = 0x9C;
  const std::uint64_t before = peak_resident_kib();
  EXPECT_FALSE(inflate_exact(junk, 0xFFFF'FFFF));
  EXPECT_LT(peak_resident_kib() - before, 512u << 10);

  // Good members end in one buffer of exactly their size, however far they had to grow.
  Bytes mixed(300'000);
  for (auto& b : mixed) b = static_cast<std::uint8_t>(rng() % 16);
  for (const Bytes& data : {content("z", 10'000'000), mixed, Bytes{}}) {
    auto out = inflate_exact(zlib_pack(data), static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(out) << data.size();
    EXPECT_EQ(*out, data);
    EXPECT_EQ(out->capacity(), data.size());
  }
}

TEST(Lz4Block, HandWrittenBlocks) {
  // token 0x1F: one literal 'x', then a match of 15 + 81 + 4 = 100 at offset 1.
  const Bytes run = {0x1F, 'x', 0x01, 0x00, 81};
  Bytes out(101);
  ASSERT_TRUE(lz4_decode_block(run, out));
  EXPECT_EQ(out, Bytes(101, 'x'));

  const std::pair<Bytes, std::size_t> bad[] = {
      {{0x10, 'x', 0x00, 0x00}, 5},        // offset 0
      {{0x10, 'x', 0x02, 0x00}, 5},        // offset before the start of the output
      {{0x1F, 'x', 0x01, 0x00, 81}, 100},  // writes past the end
      {{0xF0}, 20},                        // literal length runs off the input
      {{0x50, 'a', 'b'}, 5},               // fewer literals than announced
      {{0x10, 'x', 0x01}, 5},              // half an offset
      {{0x20, 'a', 'b'}, 3},               // output not full at the end
  };
  for (const auto& [block, size] : bad) {
    Bytes o(size);
    EXPECT_FALSE(lz4_decode_block(block, o));
  }
}

// Our decoder against liblz4's safe decoder: same answer on every valid block, and no disagreement where
// liblz4 accepts a damaged one.
TEST(Lz4Block, AgreesWithLiblz4OnRandomInput) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    Bytes data(rng() % 3000);
    const int alphabet = 1 + static_cast<int>(rng() % 8);
    for (auto& b : data) b = static_cast<std::uint8_t>('a' + rng() % alphabet);
    Bytes block = lz4_pack(data);
    if (round % 2 == 1 && !block.empty()) {
      for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k)
        block[rng() % block.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    }
    Bytes ours(data.size());
    const bool ok = lz4_decode_block(block, ours);
    Bytes theirs(data.size() + 64);
    const int n =
        LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(theirs.data()),
                            static_cast<int>(block.size()), static_cast<int>(theirs.size()));
    if (round % 2 == 0) {
      ASSERT_TRUE(ok);
      ASSERT_EQ(ours, data);
    }
    if (n == static_cast<int>(data.size())) {
      theirs.resize(data.size());
      ASSERT_TRUE(ok) << round;
      ASSERT_EQ(ours, theirs) << round;
    }
  }
}

}  // namespace
}  // namespace zarvok::fs
