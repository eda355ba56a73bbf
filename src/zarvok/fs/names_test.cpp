#include <gtest/gtest.h>
#include <sys/stat.h>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using testing::TempDir;
using testing::text_bytes;
using testing::write_file;

TEST(NormalizePath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"UI\\Main.CSB", "ui/main.csb"},
      {"///a//b/", "a/b/"},
      {"/", ""},
      {"", ""},
      {"A/./B/../c", "a/./b/../c"},
      {"\xC3\x89T\xC3\x89.TXT", "\xC3\x89t\xC3\x89.txt"},  // only ASCII letters change
      {"\\\\Server\\\\Share", "server/share"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(normalize_path(in), want) << in;
    EXPECT_EQ(view_of(normalize_path_if_needed(in)), want) << in;
  }
}

TEST(NormalizePath, AlreadyNormalTextIsBorrowed) {
  const std::string text = "ui/main.csb";
  auto v = normalize_path_if_needed(text);
  ASSERT_TRUE(std::holds_alternative<std::string_view>(v));
  EXPECT_EQ(std::get<std::string_view>(v).data(), text.data());
  EXPECT_TRUE(std::holds_alternative<std::string>(normalize_path_if_needed("a//b")));
  EXPECT_TRUE(std::holds_alternative<std::string>(normalize_path_if_needed("/a")));
}

TEST(NameHash, KnownValues) {
  auto h = [](std::string_view s) { return name_hash({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); };
  EXPECT_EQ(h(""), 0x514FF88Fu);
  EXPECT_EQ(h("abc"), 0x10E668B5u);   // one three-byte tail round
  EXPECT_EQ(h("abcd"), 0xBFDBDC66u);  // one whole group, no tail
}

TEST(LooseFilePath, NamesThatCouldLeaveTheFolderAreRefused) {
  TempDir dir;
  const auto root = dir.path() / "root";
  write_file(root / "ok.txt", "ok");
  write_file(root / "sub" / "x.txt", "x");
  write_file(dir.path() / "secret.txt", "secret");
  std::filesystem::create_symlink(dir.path() / "secret.txt", root / "out_link.txt");
  std::filesystem::create_symlink("../secret.txt", root / "rel_link.txt");
  std::filesystem::create_symlink("ok.txt", root / "in_link.txt");
  std::filesystem::create_symlink("../ok.txt", root / "sub" / "back.txt");
  std::filesystem::create_symlink("../../secret.txt", root / "sub" / "far.txt");
  std::filesystem::create_symlink(root / "ok.txt", root / "abs_in.txt");
  std::filesystem::create_symlink("loop.txt", root / "loop.txt");
  std::filesystem::create_directory_symlink(dir.path(), root / "up");
  std::filesystem::create_directory_symlink("sub", root / "sub_link");
  ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);

  const std::pair<std::string, bool> cases[] = {
      {"ok.txt", true},
      {"sub/x.txt", true},
      {"in_link.txt", true},     // a link that stays inside is followed
      {"sub/back.txt", true},    // so is one that climbs back up without leaving
      {"sub_link/x.txt", true},  // and a folder link inside
      {"sub", false},            // a folder is not a file
      {"sub/", false},
      {"pipe.txt", false},  // neither is a pipe, and asking must not block
      {"", false},
      {"../secret.txt", false},
      {"sub/../ok.txt", false},  // ".." anywhere, even when it would stay inside
      {"a..b", false},           // two dots inside a file name count too
      {"/etc/passwd", false},
      {"\\etc", false},
      {"c:/x", false},
      {std::string("ok.txt\0.png", 11), false},
      {"out_link.txt", false},   // absolute link out of the folder
      {"abs_in.txt", false},     // an absolute target is refused even when it points inside
      {"rel_link.txt", false},   // relative link out of the folder
      {"sub/far.txt", false},    // climbing out from below
      {"up/secret.txt", false},  // folder link out of the folder
      {"loop.txt", false},
      {"missing.txt", false},
  };
  for (const auto& [name, ok] : cases) {
    EXPECT_EQ(loose_file_path(root.string(), name).has_value(), ok) << name;
    // Kernels without openat2 walk the path instead, under the same rule.
    if (detail::acceptable_loose_name(name)) {
      EXPECT_EQ(detail::open_beneath_walk(root.string(), name).has_value(), ok) << name;
    }
  }
  EXPECT_EQ(*loose_file_path(root.string(), "sub/x.txt"), (root / "sub/x.txt").string());
  EXPECT_EQ(detail::open_beneath_walk(root.string(), "sub/far.txt").error(), EXDEV);
  EXPECT_EQ(detail::open_beneath_walk(root.string(), "pipe.txt").error(), platform::OsError::kNotRegularFile);
  auto fd = detail::open_beneath_walk(root.string(), "sub/back.txt");
  ASSERT_TRUE(fd);
  EXPECT_EQ(*detail::read_whole_fd(fd->get()), text_bytes("ok"));
}

TEST(PathLess, ComparesComponentByComponent) {
  EXPECT_TRUE(path_less("a/b", "a-b/c"));  // "a" < "a-b" as components although '/' > '-' as bytes
  EXPECT_FALSE(path_less("a-b/c", "a/b"));
  EXPECT_TRUE(path_less("a", "a/b"));
  EXPECT_FALSE(path_less("a/b", "a/b"));
  EXPECT_TRUE(path_less("data/recursos_00.rpk", "data/recursos_01.rpk"));
}

}  // namespace
}  // namespace zarvok::fs
