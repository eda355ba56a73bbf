#include "zarvok/app/values/callback_dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvok::app {
namespace {

struct Step {
  int id = 0;
};
using Dispatch = CallbackDispatch<std::string, Step>;

// Hands a reply's callbacks over last first, as the dispatcher does.
void queue_reply(Dispatch& d, const std::vector<std::string>& reply) {
  for (auto it = reply.rbegin(); it != reply.rend(); ++it) queue_callback(d, *it);
}

std::vector<std::string> continuation_names(const Dispatch& d) {
  std::vector<std::string> out;
  for (const auto& entry : d.continuations) {
    if (const auto* c = std::get_if<Dispatch::Continuation>(&entry)) {
      out.push_back(c->callback);
    } else {
      out.push_back("step");
    }
  }
  return out;
}

TEST(CallbackQueue, StepCallbacksRunNextInTheirOrder) {
  Dispatch d;
  d.current = Dispatch::Command{Step{1}, Step{2}};
  d.outside_step = false;
  queue_reply(d, {"old1", "old2"});
  queue_reply(d, {"A", "B", "C"});
  EXPECT_EQ(continuation_names(d), (std::vector<std::string>{"A", "B", "C", "old1", "old2"}));
  EXPECT_TRUE(d.callbacks.empty());
  EXPECT_EQ(d.current->size(), 2u);
}

TEST(CallbackQueue, OutsideAStepGoesToCallbacks) {
  Dispatch d;
  queue_reply(d, {"x"});
  queue_reply(d, {"A", "B", "C"});
  EXPECT_EQ(std::vector<std::string>(d.callbacks.begin(), d.callbacks.end()),
            (std::vector<std::string>{"A", "B", "C", "x"}));
  EXPECT_TRUE(d.continuations.empty());
}

TEST(CallbackQueue, GrowingKeepsTheOrder) {
  Dispatch d;
  d.current = Dispatch::Command{};
  d.outside_step = false;
  std::vector<std::string> reply;
  for (int i = 0; i < 1000; ++i) reply.push_back(std::to_string(i));
  queue_reply(d, reply);
  EXPECT_EQ(continuation_names(d), reply);
}

TEST(CallbackQueueDeathTest, ContinuationWithoutACommandStops) {
  Dispatch d;
  d.outside_step = false;
  EXPECT_DEATH(queue_callback(d, std::string("lost")), "continuation outside a command");
}

}  // namespace
}  // namespace zarvok::app
