#include "zarvok/fs/volume.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/env.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/code_pack.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

const std::string kPyData = std::string(ZARVOK_TEST_DATA_DIR) + "/py/data";

// Sets (or clears) environment switches for one test and makes the cached readings see them.
class EnvScope {
 public:
  EnvScope(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      names_.push_back(name);
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    base::env_reset_cache_for_tests();
  }
  ~EnvScope() {
    for (const auto* name : names_) ::unsetenv(name);
    base::env_reset_cache_for_tests();
  }

 private:
  std::vector<const char*> names_;
};

TEST(VolumesPython, GreatestPathWinsAndCodePackIsSkipped) {
  EnvScope env{{"ZARVOK_VOLUME_EXTRA", std::nullopt}, {"ZARVOK_SKIN", std::nullopt}};
  AssetFs fs;
  auto mounted = mount_volumes(fs, kPyData, "res");
  ASSERT_TRUE(mounted) << mounted.error().text();
  EXPECT_TRUE(*mounted);
  EXPECT_EQ(*read_file(fs, "a.bin"), content("vol-01-a", 70000));  // LZ4 member of recursos_01
  EXPECT_EQ(*read_file(fs, "OLD.bin"), content("vol-00-old", 2000));
  const Bytes whole = content("vol-01-a", 70000);
  EXPECT_EQ(*read_range(fs, "a.bin", 9, 8), Bytes(whole.begin() + 9, whole.begin() + 17));  // sliced from the whole
  EXPECT_EQ(as_text(*read_range(fs, "old.bin", 2000, 8)), "");
  EXPECT_EQ(*locate_file(fs, "a.bin")->container, kPyData + "/recursos_01.rpk");  // two volumes in one root
  EXPECT_EQ(*locate_file(fs, "old.bin")->container, kPyData + "/recursos_00.rpk");
}

TEST(CodePackPython, LastRecordOfANameWins) {
  auto pack = open_code_pack(kPyData + "/nucleo.rpk");
  ASSERT_TRUE(pack) << pack.error().text();
  EXPECT_EQ(as_text(*read_code_pack_member(*pack, "f:version")), "9.9.9\n");
  EXPECT_FALSE(read_code_pack_member(*pack, "F:version"));  // exact names
}

struct VolumeFolder {
  TempDir dir;
  std::string path(std::string_view name) const { return dir / name; }
};

TEST(Volumes, ExtraVolumeAndSkin) {
  VolumeFolder f;
  write_file(f.path("data/recursos_00.rpk"),
             volume_image("res", {{"a.bin", text_bytes("folder")}, {"skins/red/a.bin", text_bytes("red")}}));
  write_file(f.path("extra.bin"), volume_image("res", {{"a.bin", text_bytes("extra")}}));
  write_file(f.path("other.bin"), volume_image("mods", {{"a.bin", text_bytes("other")}}));
  std::filesystem::create_directories(f.path("folder.rpk"));
  struct Case {
    std::optional<std::string> extra, skin;
    std::string want;
  } cases[] = {
      {f.path("extra.bin"), std::nullopt, "extra"},
      {f.path("other.bin"), std::nullopt, "folder"},   // another volume name: skipped
      {f.path("folder.rpk"), std::nullopt, "folder"},  // a folder: ignored
      {std::nullopt, "skins/red", "red"},
      {std::nullopt, "", "folder"},
      {std::nullopt, "skins\xFF", "folder"},  // not UTF-8: ignored
  };
  for (const auto& c : cases) {
    EnvScope env{{"ZARVOK_VOLUME_EXTRA", c.extra}, {"ZARVOK_SKIN", c.skin}};
    AssetFs fs;
    auto mounted = mount_volumes(fs, f.path("data"), "res");
    ASSERT_TRUE(mounted && *mounted);
    EXPECT_EQ(as_text(*read_file(fs, "a.bin")), c.want) << c.extra.value_or("") << c.skin.value_or("");
  }
}

TEST(Volumes, FolderOutcomes) {
  EnvScope env{{"ZARVOK_VOLUME_EXTRA", std::nullopt}, {"ZARVOK_SKIN", "skins/red"}};
  VolumeFolder f;
  write_file(f.path("other/v.rpk"), volume_image("mods", {{"a.bin", text_bytes("x")}}));
  AssetFs fs;
  auto none = mount_volumes(fs, f.path("other"), "res");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(list_dir(fs, "").empty());
  EXPECT_EQ(redirect_path(fs, "a.bin"), "a.bin");  // the skin is applied only after a volume was mounted

  write_file(f.path("bad/a.rpk"), volume_image("res", {{"a.bin", text_bytes("x")}}));
  write_file(f.path("bad/x.RPK"), "hello, not a volume");
  auto bad = mount_volumes(fs, f.path("bad"), "res");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "not a Zarvok resource volume: " + f.path("bad/x.RPK"));
  EXPECT_TRUE(list_dir(fs, "").empty());  // one damaged file stops the whole mount

  write_file(f.path("caps/a.rpk"), volume_image("res", {{"Upper/Case.bin", text_bytes("x")}}));
  AssetFs caps;
  ASSERT_TRUE(*mount_volumes(caps, f.path("caps"), "res"));
  EXPECT_FALSE(read_file(caps, "Upper/Case.bin"));  // reads look up normalised names only
  EXPECT_FALSE(mount_volumes(caps, f.path("no such folder"), "res"));
}

TEST(Volumes, TablesTooLargeToHoldAreLeftOutWithALine) {
  TempDir dir;
  write_file(dir.path() / "recursos_00.rpk", volume_image("res", {{"a.bin", text_bytes("kept")}}));
  // A volume whose table claims 2^32 - 1 records over 64 GiB of holes: every record reads as an empty name.
  Bytes head = {'Z', 'K', 'R', 'K'};
  put_u32(head, 1);
  head.push_back(3);
  head.insert(head.end(), {'r', 'e', 's'});
  put_u32(head, 0xFFFF'FFFF);
  put_u64(head, 24);
  write_sparse(dir.path() / "recursos_01.rpk", 64ull << 30, head, {0});
  auto platform = std::make_shared<FakePlatform>();
  platform->memory = MemoryStatus{16ull << 30, 8ull << 20};  // 8 MiB free: a table may take 2 MiB
  AssetFs fs(platform);
  LogCapture log;
  auto mounted = mount_volumes(fs, dir.path(), "res");
  ASSERT_TRUE(mounted) << mounted.error().text();
  EXPECT_TRUE(*mounted);
  EXPECT_EQ(as_text(*read_file(fs, "a.bin")), "kept");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             fmt::format("index too large to hold: {}", (dir.path() / "recursos_01.rpk").string())});

  // The same rule on tables held in memory.
  std::vector<Member> many;
  for (int i = 0; i < 100; ++i) many.push_back({fmt::format("m{}", i), {}});
  const Bytes vol = volume_image("res", many);
  auto h = parse_volume_header(std::span(vol).first(300), "v");
  ASSERT_TRUE(h && *h);
  const auto table = std::span(vol).subspan((*h)->table_offset);
  EXPECT_TRUE(parse_volume_table(table, (*h)->table_offset, 100, "v", 100 * 300));
  EXPECT_EQ(parse_volume_table(table, (*h)->table_offset, 100, "v", 100 * 100).error().text(),
            "index too large to hold: v");
  EXPECT_TRUE(parse_code_pack_image(code_pack_image(many), "c", 100 * 300));
  EXPECT_EQ(parse_code_pack_image(code_pack_image(many), "c", 100 * 100).error().text(), "index too large to hold: c");
}

TEST(VolumeIndex, Errors) {
  const Bytes good = volume_image("res", {{"m", text_bytes("0123456789")}});
  const std::size_t table_at = good.size() - (2 + 1 + 20);
  auto header = [&](const Bytes& b) {
    return parse_volume_header(std::span(b).first(std::min<std::size_t>(b.size(), 300)), "v");
  };
  auto h = header(good);
  ASSERT_TRUE(h && *h);
  EXPECT_EQ((*h)->name, "res");
  EXPECT_EQ((*h)->table_offset, table_at);

  const std::pair<Bytes, std::size_t> bad_headers[] = {
      {{'Z', 'K', 'R'}, 0},
      {Bytes(good.begin(), good.begin() + 8), 0},
      {Bytes(good.begin(), good.begin() + 23), 0},  // shorter than its name needs
  };
  for (const auto& [b, unused] : bad_headers) {
    auto r = header(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "not a Zarvok resource volume: v");
  }
  EXPECT_FALSE(*header(code_pack_image({})));  // code packs are skipped, not refused

  const auto table = std::span(good).subspan(table_at);
  auto ok = parse_volume_table(table, table_at, 1, "v");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].second.stored_size, 10u);
  auto short_table = parse_volume_table(table.first(table.size() - 1), table_at, 1, "v");
  EXPECT_EQ(short_table.error().text(), "not a Zarvok resource volume: v");
  auto huge_count = parse_volume_table(table, table_at, 0xFFFFFFFF, "v");
  EXPECT_EQ(huge_count.error().text(), "not a Zarvok resource volume: v");
  auto past = parse_volume_table(table, table_at - 1, 1, "v");  // the member reaches into the table
  EXPECT_EQ(past.error().text(), "member out of range in v: m");
}

TEST(CodePackIndex, ErrorsAndDamagedMembers) {
  Bytes good = code_pack_image({{"a", text_bytes("alpha")}});
  ASSERT_TRUE(parse_code_pack_image(good, "c"));
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  const Bytes bad[] = {
      Bytes(good.begin(), good.begin() + 19),
      with([](Bytes& b) { b[4] = 2; }),
      with([](Bytes& b) { b[12] = 0xFF; }),             // table past the end
      with([](Bytes& b) { set_u32(b, 8, 2); }),         // a record past the end of the table
      with([](Bytes& b) { b[b.size() - 12] = 0xFF; }),  // member offset far past the table
  };
  for (const auto& b : bad) EXPECT_EQ(parse_code_pack_image(b, "c").error().text(), "not a Zarvok code pack: c");

  TempDir dir;
  // The unpacked size one byte off either way: the member reads as missing.
  for (std::uint32_t delta : {1u, 0xFFFFFFFFu}) {
    Bytes img = code_pack_image({{"a", text_bytes("alpha")}});
    set_u32(img, img.size() - 4, 5 + delta);
    const std::string path = dir / fmt::format("p{}.rpk", delta);
    write_file(path, img);
    auto pack = open_code_pack(path);
    ASSERT_TRUE(pack);
    EXPECT_FALSE(read_code_pack_member(*pack, "a"));
  }
}

}  // namespace
}  // namespace zarvok::fs
