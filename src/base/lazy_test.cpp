#include "base/lazy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zarvok::base {
namespace {

int loads = 0;
std::expected<std::vector<int>, std::string> load_table() {
  ++loads;
  return std::vector<int>{1, 2, 3};
}
std::expected<int, std::string> load_broken() { return std::unexpected("table x: not JSON"); }

TEST(Lazy, LoadsOnceWhateverTheNumberOfFirstCallers) {
  static Lazy<std::vector<int>> table(load_table);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([] { EXPECT_EQ(table->size(), 3u); });
  threads.clear();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(&table.get(), &*table);
}

TEST(LazyDeathTest, AFailedLoaderStopsWithItsMessage) {
  EXPECT_DEATH(
      {
        static Lazy<int> broken(load_broken);
        (void)broken.get();
      },
      "table x: not JSON");
}

}  // namespace
}  // namespace zarvok::base
