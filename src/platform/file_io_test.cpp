#include "platform/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/test_support.hpp"

namespace zarvok::platform {
namespace {

// None of these may block: a pipe with no writer would hang a plain open() for ever.
TEST(FileIo, OnlyRegularFilesOpenAndNothingBlocks) {
  test_support::ScratchDir dir;
  test_support::write_file(dir.path() / "plain", "abc");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  std::filesystem::create_symlink("plain", dir.path() / "link");

  struct Case {
    const char* name;
    int flags;
    std::optional<int> error;  // nothing: opens
  };
  const Case cases[] = {
      {"plain", O_RDONLY, std::nullopt},
      {"link", O_RDONLY, std::nullopt},
      {"link", O_RDONLY | O_NOFOLLOW, ELOOP},
      {"pipe", O_RDONLY, OsError::kNotRegularFile},
      {"pipe", O_WRONLY, OsError::kNotRegularFile},
      {"folder", O_RDONLY, OsError::kNotRegularFile},
      {"missing", O_RDONLY, ENOENT},
      {"/dev/null", O_RDWR, OsError::kNotRegularFile},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = c.name[0] == '/' ? std::filesystem::path(c.name) : dir.path() / c.name;
    auto opened = open_regular_file(path, c.flags);
    if (!c.error) {
      EXPECT_TRUE(opened.has_value()) << c.name << ": " << opened.error().text();
      if (opened) {
        EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0) << c.name;
      }
    } else {
      ASSERT_FALSE(opened.has_value()) << c.name;
      EXPECT_EQ(opened.error().code, *c.error) << c.name << ": " << opened.error().text();
    }
  }
  EXPECT_EQ(read_whole_file(dir.path() / "plain"), "abc");
  EXPECT_EQ(read_whole_file(dir.path() / "pipe").error().text(), "not a regular file");
  EXPECT_EQ(read_file_prefix(dir.path() / "missing", 10).error(), ENOENT);
}

}  // namespace
}  // namespace zarvok::platform
