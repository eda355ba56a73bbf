#include "base/check.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace zarvok::base {
namespace {

std::expected<int, std::string> half(int x) {
  if (x % 2 != 0) return std::unexpected("odd: " + std::to_string(x));
  return x / 2;
}

std::expected<int, std::string> quarter(int x) {
  ZK_TRY(h, half(x));
  ZK_TRY(q, half(*h));
  return *q;
}

std::expected<void, std::string> even_only(int x) {
  ZK_TRY_VOID(half(x));
  return {};
}

TEST(Check, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(12), 3);
  EXPECT_EQ(quarter(6), std::unexpected<std::string>("odd: 3"));
  EXPECT_EQ(quarter(5), std::unexpected<std::string>("odd: 5"));
  EXPECT_TRUE(even_only(4).has_value());
  EXPECT_EQ(even_only(3).error(), "odd: 3");
}

TEST(CheckDeathTest, FatalAndInvariantAbortWithTheMessage) {
  EXPECT_DEATH(fatal("schedule {} names {}", "Update", "nothing"), "schedule Update names nothing");
  const int slots = 3;
  EXPECT_DEATH(ZK_INVARIANT(slots == 4, "expected 4 slots, found {}", slots), "expected 4 slots, found 3");
  ZK_INVARIANT(slots == 3, "never printed");
}

}  // namespace
}  // namespace zarvok::base
