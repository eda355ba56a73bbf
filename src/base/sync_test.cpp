#include "base/sync.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zarvok::base {
namespace {

TEST(Guarded, EveryIncrementUnderTheLockIsKept) {
  Guarded<std::vector<int>> values;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&values, t] {
      for (int i = 0; i < 1000; ++i) values.lock()->push_back(t);
    });
  }
  threads.clear();
  EXPECT_EQ(values.with([](auto& v) { return v.size(); }), 8000u);
}

}  // namespace
}  // namespace zarvok::base
