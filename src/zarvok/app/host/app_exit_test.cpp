#include "zarvok/app/host/app_exit.hpp"

#include <gtest/gtest.h>

namespace zarvok::app {
namespace {

TEST(AppExit, RequestsReachTheExitQueueOnce) {
  engine::World world;
  request_app_exit(world, 3);  // no queue yet: nothing happens
  world.insert_resource(engine::Messages<engine::AppExit>{});
  request_app_exit(world, 4);
  request_app_exit(world, 0);
  auto* messages = world.get_resource<engine::Messages<engine::AppExit>>();
  ASSERT_NE(messages, nullptr);
  engine::MessageCursor<engine::AppExit> cursor;
  const auto first = cursor.read(*messages);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->code, 4);
  EXPECT_EQ(first[1]->code, 0);
  EXPECT_TRUE(cursor.read(*messages).empty());  // each message is judged once
}

}  // namespace
}  // namespace zarvok::app
