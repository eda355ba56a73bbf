#include <gtest/gtest.h>

#include <cstdlib>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

struct Tree {
  TempDir dir;
  AssetFs fs;
  Tree() {
    write_file(dir.path() / "loose" / "ui" / "main.csb", "loose main");
    write_file(dir.path() / "A.npk", npk_image({{"ui/main.csb", text_bytes("packed main")},
                                                {"ui/map/a.png", text_bytes("map")},
                                                {"a/x", text_bytes("A x")},
                                                {"skins/red/char/a.gim", text_bytes("red a")},
                                                {"skins/red/ui/b.png", text_bytes("red b")},
                                                {"char/a.gim", text_bytes("plain a")}}));
    write_file(dir.path() / "B.npk", npk_image({{"a/x", text_bytes("B x")}, {"b/only", text_bytes("b")}}));
  }
  void mount_packages() {
    mount_loader(fs, LoaderSpec{"npk", "", dir / "A", 0});
    mount_loader(fs, LoaderSpec{"npk", "", dir / "B", 0});
  }
};

TEST(AssetExists, SpellingsShareOneAnswer) {
  Tree t;
  mount_loader(t.fs, LoaderSpec{"discrete", "", t.dir / "loose", 0});
  EXPECT_TRUE(asset_exists(t.fs, "UI\\Main.CSB"));
  std::filesystem::remove(t.dir.path() / "loose" / "ui" / "main.csb");
  EXPECT_TRUE(asset_exists(t.fs, "ui/main.csb"));  // the answer kept for the other spelling
  EXPECT_FALSE(asset_exists(t.fs, "ui/none"));
  write_file(t.dir.path() / "loose" / "ui" / "none", "late");
  EXPECT_FALSE(asset_exists(t.fs, "UI/NONE"));
}

TEST(Locate, PackagedAndShadowedByLoose) {
  Tree t;
  t.mount_packages();
  auto loc = locate_file(t.fs, "ui/main.csb");
  ASSERT_TRUE(loc);
  EXPECT_EQ(*loc->container, t.dir / "A.npk");
  EXPECT_EQ(loc->stored_size, 11u);
  EXPECT_EQ(*locate_file(t.fs, "b/only")->container, t.dir / "B.npk");
  EXPECT_FALSE(locate_file(t.fs, "UI/MAIN.CSB"));  // used exactly as given

  Tree shadowed;
  mount_loader(shadowed.fs, LoaderSpec{"discrete", "", shadowed.dir / "loose", 0});
  shadowed.mount_packages();
  EXPECT_TRUE(asset_exists(shadowed.fs, "ui/main.csb"));
  EXPECT_FALSE(locate_file(shadowed.fs, "ui/main.csb"));
  const auto listed = list_dir(shadowed.fs, "ui/");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "ui/main.csb"), listed.end());
}

TEST(ListDir, BytePrefixSortedAndUnique) {
  Tree t;
  mount_loader(t.fs, LoaderSpec{"discrete", "", t.dir / "loose", 0});
  t.mount_packages();
  EXPECT_EQ(list_dir(t.fs, "UI/MA"), (std::vector<std::string>{"ui/main.csb", "ui/map/a.png"}));
  EXPECT_EQ(list_dir(t.fs, "a/"), (std::vector<std::string>{"a/x"}));
  EXPECT_EQ(list_dir(t.fs, "ui/main.csb/"), std::vector<std::string>{});
  EXPECT_EQ(list_dir(t.fs, "").size(), 7u);  // a/x once although both packages hold it
  Tree loose_only;
  mount_loader(loose_only.fs, LoaderSpec{"discrete", "", loose_only.dir / "loose", 0});
  EXPECT_TRUE(list_dir(loose_only.fs, "ui/").empty());
}

TEST(Redirect, PrefixTable) {
  struct Case {
    std::optional<std::string> prefix;
    std::size_t count;
    std::string read_of_char_a;
  } cases[] = {
      {"Skins\\Red", 2, "red a"},   {"skins/red///", 2, "red a"},
      {"skins/blue", 0, "plain a"}, {"", 0, "plain a"},  // an empty prefix never redirects (it would hide every file)
      {"///", 0, "plain a"},        {std::nullopt, 0, "plain a"},
  };
  for (const auto& c : cases) {
    Tree t;
    t.mount_packages();
    EXPECT_EQ(set_redirect_prefix(t.fs, c.prefix), c.count) << c.prefix.value_or("(none)");
    EXPECT_EQ(redirect_path(t.fs, "char/a.gim"), c.count > 0 ? "skins/red/char/a.gim" : "char/a.gim");
    EXPECT_EQ(as_text(*read_file(t.fs, "char/a.gim")), c.read_of_char_a);
    EXPECT_EQ(as_text(*read_file(t.fs, "a/x")), "A x");  // not under the prefix: unchanged
  }
  Tree t;
  t.mount_packages();
  set_redirect_prefix(t.fs, "skins/red");
  EXPECT_EQ(redirect_path(t.fs, "ui/b.png"), "skins/red/ui/b.png");
  set_redirect_prefix(t.fs, std::nullopt);
  EXPECT_EQ(redirect_path(t.fs, "ui/b.png"), "ui/b.png");
}

// The shadow switch is read once per process, so the check runs in a child process of this test binary.
TEST(ShadowCheck, ChildProcess) {
  if (!std::getenv("ZARVOK_FS_SHADOW_CHILD")) GTEST_SKIP() << "runs inside ShadowCheck.Parent";
  TempDir dir;
  write_file(dir.path() / "f.txt", "x");
  AssetFs fs;
  mount_loader(fs, LoaderSpec{"discrete", "", dir.path().string(), 0});
  ASSERT_TRUE(asset_exists(fs, "f.txt"));   // computed: not counted
  ASSERT_FALSE(asset_exists(fs, "g.txt"));  // computed: not counted
  std::filesystem::remove(dir.path() / "f.txt");
  for (int i = 0; i < 19'999; ++i) ASSERT_TRUE(asset_exists(fs, "f.txt"));  // kept answer, now differs
  std::fputs("-- before 20000 --\n", stderr);
  ASSERT_FALSE(asset_exists(fs, "g.txt"));
  for (int i = 0; i < 20'000; ++i) ASSERT_FALSE(asset_exists(fs, "g.txt"));
}

TEST(ShadowCheck, Parent) {
  if (std::getenv("ZARVOK_FS_SHADOW_CHILD")) GTEST_SKIP();
  TempDir dir;
  const int status = run_self("ShadowCheck.ChildProcess", {"ZARVOK_FS_SHADOW=", "ZARVOK_FS_SHADOW_CHILD=1"},
                              dir / "out.txt", dir / "err.txt");
  EXPECT_EQ(status, 0) << read_file(dir / "out.txt");
  EXPECT_EQ(read_file(dir / "err.txt"),
            "-- before 20000 --\n"
            "fs has shadow: 20000 kept answers, 19999 differ\n"
            "fs has shadow: 40000 kept answers, 19999 differ\n");
}

}  // namespace
}  // namespace zarvok::fs
