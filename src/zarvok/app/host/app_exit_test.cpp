#include "zarvok/app/host/app_exit.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "engine/window.hpp"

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

// Both stop signals become one close request of the primary window, in the frame after they came; with no window
// left, an exit with code 0.
TEST(AppExit, StopSignalsBecomeTheWindowsCloseRequest) {
  struct sigaction saved_int {
  }, saved_term{};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &saved_int), 0);
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &saved_term), 0);
  install_stop_signal_handlers();

  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool with_window : {true, false}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << (with_window ? ", window open" : ", no window"));
      engine::World world;
      world.insert_resource(engine::Messages<engine::AppExit>{});
      world.insert_resource(engine::Messages<engine::WindowCloseRequested>{});
      world.spawn_with(engine::Window{});  // another window, not the game's
      std::optional<engine::Entity> primary;
      if (with_window) primary = world.spawn_with(engine::Window{}, engine::PrimaryWindow{});

      close_on_stop_signal(world);  // nothing came yet
      ASSERT_EQ(::raise(signal), 0);
      ASSERT_EQ(::raise(signal), 0);  // a repeat before the frame is the same request
      close_on_stop_signal(world);
      close_on_stop_signal(world);  // taken once

      engine::MessageCursor<engine::WindowCloseRequested> closes;
      engine::MessageCursor<engine::AppExit> exits;
      const auto close_requests = closes.read(*world.get_resource<engine::Messages<engine::WindowCloseRequested>>());
      const auto exit_requests = exits.read(*world.get_resource<engine::Messages<engine::AppExit>>());
      if (with_window) {
        ASSERT_EQ(close_requests.size(), 1u);
        EXPECT_EQ(close_requests[0]->window, *primary);
        EXPECT_TRUE(exit_requests.empty());
      } else {
        EXPECT_TRUE(close_requests.empty());
        ASSERT_EQ(exit_requests.size(), 1u);
        EXPECT_EQ(exit_requests[0]->code, 0);
      }
    }
  }
  ::sigaction(SIGINT, &saved_int, nullptr);
  ::sigaction(SIGTERM, &saved_term, nullptr);
}

}  // namespace
}  // namespace zarvok::app
