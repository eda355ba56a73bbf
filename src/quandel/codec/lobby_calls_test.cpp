#include "quandel/codec/lobby_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quandel::codec {
namespace {

TEST(LobbyCalls, MembershipIsExactByteEquality) {
  const std::pair<std::string, bool> cases[] = {
      {"s_accept_order_team", true},
      {"s_week_task_select_index", true},
      {"s_moments_publish_msg", true},
      {"s_clan_request_recommend", true},
      {"s_clan_request_recommend_list", true},
      {"s_clan_request_recommen", false},
      {"s_clan_request_recommend_lis", false},
      {"s_relation_add", true},
      {"s_scene_request_leave", false},
      {"", false},
      {"s_relation_add ", false},
      {"S_RELATION_ADD", false},
      {"s_relation_Add", false},
      {std::string("s_relation_add\0", 15), false},
      {"s_aaa", false},
      {"s_zzz", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_lobby_call(name), expected) << name;
  }
}

TEST(LobbyCalls, TableIsInByteOrderWithItsKnownEnds) {
  const auto table = lobby_calls();
  ASSERT_FALSE(table.empty());
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end());
  EXPECT_EQ(table.front(), "s_accept_order_team");
  EXPECT_EQ(table.back(), "s_week_task_select_index");
  EXPECT_EQ(table[140], "s_moments_publish_msg");
  for (std::string_view name : table) EXPECT_TRUE(is_lobby_call(name)) << name;
}

}  // namespace
}  // namespace quandel::codec
