#include "base/embedded.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/test_support.hpp"

namespace zarvok::base {
namespace {

namespace fs = std::filesystem;

// Every file under data/ is embedded, under its path relative to data/, with exactly its bytes.
TEST(Embedded, EveryDataFileIsEmbeddedWithItsBytes) {
  const fs::path data = fs::path(ZARVOK_SOURCE_DIR) / "data";
  if (!fs::exists(data)) {
    EXPECT_TRUE(embedded_names().empty());
    return;
  }
  std::size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), data).generic_string();
    if (name.front() == '.' || name.find("/.") != std::string::npos) continue;
    ++on_disk;
    const std::string expected = test_support::read_file(entry.path());
    const EmbeddedFile file = embedded_file(name);
    ASSERT_TRUE(file.found) << name;
    EXPECT_EQ(file.text(), expected) << name;
    // A second lookup hands out the same bytes without unpacking again.
    EXPECT_EQ(embedded_file(name).bytes.data(), file.bytes.data()) << name;
  }
  EXPECT_EQ(embedded_names().size(), on_disk);
}

TEST(Embedded, UnknownNameIsNotFound) {
  EXPECT_FALSE(embedded_file("no/such/file.json").found);
  EXPECT_FALSE(embedded_file("").found);
}

}  // namespace
}  // namespace zarvok::base
