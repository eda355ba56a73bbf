#include "zarvok/fs/manifest.hpp"

#include <gtest/gtest.h>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;

FsResult<ResourceManifest> parse(std::string_view xml) { return parse_manifest(xml, "velmo.xml", "/game", "/docs"); }

TEST(Manifest, LoadersBelongToTheNearestFilesystemBefore) {
  auto m = parse(R"(<?xml version="1.0"?>
<velmo xmlns:x="urn:x">
  <loader name="npk" root="ignored"/>
  <filesystem name="res">
    <loader name="npk" root="%WORK_DIR%/res/%WORK_DIR%" opener="o" depth="+2"/>
  </filesystem>
  <loader name="discrete" root="%DOC_DIR%\mods" depth="-1"/>
  <filesystem name="ui"><x:loader name="npk" root="ui" depth="two"/></filesystem>
  <filesystem name="res"><loader name="npk" root="more" depth="99999999999999999999"/></filesystem>
  <filesystem><loader name="npk" root="nameless"/></filesystem>
  <client Title="" WindowClientWidth="1920" WindowClientHeight="abc"/>
</velmo>)");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->title, "Zarvok");
  EXPECT_EQ(m->window_width, 1920u);
  EXPECT_EQ(m->window_height, 720u);
  ASSERT_EQ(m->filesystems.size(), 2u);
  EXPECT_EQ(m->filesystems.at("res"), (std::vector<LoaderSpec>{
                                          {"npk", "o", "/game/res//game", 2},
                                          {"discrete", "", "/docs/mods", 0},
                                          {"npk", "", "more", 0},
                                      }));
  EXPECT_EQ(m->filesystems.at("ui"), (std::vector<LoaderSpec>{{"npk", "", "ui", 0}}));  // local name counts
}

TEST(Manifest, ClientFigures) {
  auto m = parse(R"(<v><client Title="Arena" WindowClientWidth="+800" WindowClientHeight="4294967296"/></v>)");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Arena");
  EXPECT_EQ(m->window_width, 800u);
  EXPECT_EQ(m->window_height, 720u);  // past 32 bits
}

TEST(Manifest, Errors) {
  auto doctype = parse(R"(<?xml version="1.0"?><!DOCTYPE v [<!ENTITY e "boom">]><v/>)");
  ASSERT_FALSE(doctype);
  EXPECT_TRUE(doctype.error().text().starts_with("malformed velmo.xml: ")) << doctype.error().text();
  auto broken = parse("<v><filesystem></v>");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("malformed velmo.xml: ")) << broken.error().text();

  TempDir dir;
  EXPECT_FALSE(read_manifest(dir.path() / "velmo.xml", "/w", "/d"));
  write_file(dir.path() / "latin1.xml", std::string("<v a=\"\xE9\"/>"));
  EXPECT_FALSE(read_manifest(dir.path() / "latin1.xml", "/w", "/d"));
}

// The boot's road for an unpacked installation: the "res" loaders in document order.
TEST(Manifest, MountsAnInstallation) {
  TempDir dir;
  write_file(dir.path() / "res.npk", npk_image({{"a.txt", text_bytes("from npk")}}));
  write_file(dir.path() / "res" / "b.txt", "loose b");
  write_file(dir.path() / "loose" / "a.txt", "loose a");
  write_file(dir.path() / "velmo.xml", R"(<velmo><filesystem name="res">
    <loader name="npk" root="%WORK_DIR%\res" depth="1"/>
    <loader name="discrete" root="%WORK_DIR%/loose"/>
  </filesystem></velmo>)");
  auto m = read_manifest(dir.path() / "velmo.xml", dir.path().string(), (dir.path() / "Documents").string());
  ASSERT_TRUE(m) << m.error().text();
  AssetFs fs;
  for (const auto& spec : m->filesystems.at("res")) mount_loader(fs, spec);
  EXPECT_EQ(as_text(*read_file(fs, "a.txt")), "from npk");
  EXPECT_FALSE(read_file(fs, "b.txt"));  // the npk loader's folder holds no packages and is not a loose root
}

}  // namespace
}  // namespace zarvok::fs
