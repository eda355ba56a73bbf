#include "zarvok/app/values/task_mgr.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zarvok::app {
namespace {

using quandel::codec::WireValue;

const std::vector<std::uint32_t> kKnown = {1001, 2002, 51810, 70001};

WireValue u(std::uint64_t v) { return WireValue::UInt(v); }
WireValue list(std::vector<std::uint64_t> values) {
  std::vector<WireValue> items;
  for (std::uint64_t v : values) items.push_back(u(v));
  return WireValue::List(std::move(items));
}

TaskCallResult call(TaskTable& t, std::string_view method, std::vector<WireValue> args) {
  return handle_task_call(t, method, args, kKnown);
}

const TaskCallResult kOk = TaskCallHandled{};
const TaskCallResult kAttributeError = TaskCallHandled{"AttributeError"};
const TaskCallResult kIndexError = TaskCallHandled{"IndexError"};
TaskCallResult failed(const char* text) { return TaskCallFailed{text}; }

TEST(TaskManager, AddRemoveUpdateRewarded) {
  TaskTable t;
  EXPECT_EQ(call(t, "c_task_add", {u(999)}), kAttributeError);
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(call(t, "c_task_add", {u(1001)}), kOk);
  EXPECT_EQ(call(t, "c_task_update", {u(1001), list({7, 9})}), kOk);
  EXPECT_EQ(call(t, "c_task_rewarded", {u(1001), u(2)}), kOk);
  EXPECT_EQ(t.at(1001), (TaskState{7, true}));
  // Adding a present task resets it.
  EXPECT_EQ(call(t, "c_task_add", {WireValue::Int(1001)}), kOk);
  EXPECT_EQ(t.at(1001), (TaskState{0, false}));

  EXPECT_EQ(call(t, "c_task_update", {u(1001), list({})}), kIndexError);
  EXPECT_EQ(call(t, "c_task_update", {u(2002), list({})}), kOk);  // absent: nothing
  EXPECT_EQ(call(t, "c_task_rewarded", {u(2002), u(1)}), kOk);
  EXPECT_FALSE(t.contains(2002));
  EXPECT_EQ(call(t, "c_task_remove", {u(1001)}), kOk);
  EXPECT_EQ(call(t, "c_task_remove", {u(1001)}), kOk);
  EXPECT_TRUE(t.empty());
}

TEST(TaskManager, Restore) {
  TaskTable t;
  EXPECT_EQ(call(t, "c_task_restore", {u(51810), list({5}), u(1)}), kOk);  // ignored id, even when known
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(call(t, "c_task_restore", {u(91810), list({5}), u(1)}), kOk);
  EXPECT_EQ(call(t, "c_task_restore", {u(1001), list({5, 6}), u(1)}), kOk);
  EXPECT_EQ(t.at(1001), (TaskState{5, true}));
  EXPECT_EQ(call(t, "c_task_restore", {u(2002), list({}), u(1)}), kIndexError);
  EXPECT_EQ(t.at(2002), (TaskState{0, false}));  // inserted before the data was found empty
  EXPECT_EQ(call(t, "c_task_restore", {u(4242), list({1}), u(0)}), kAttributeError);
  EXPECT_FALSE(t.contains(4242));
  EXPECT_EQ(call(t, "c_task_restore", {u(1001), list({8}), u(0)}), kOk);
  EXPECT_EQ(t.at(1001), (TaskState{8, false}));
}

TEST(TaskManager, ArgumentErrorsLeaveTheTableAlone) {
  TaskTable t;
  ASSERT_EQ(call(t, "c_task_add", {u(1001)}), kOk);
  const TaskTable before = t;
  struct Case {
    const char* method;
    std::vector<WireValue> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"c_task_add", {u(1001), u(1)}, "invalid c_task_add arguments"},
      {"c_task_update", {u(1001)}, "invalid c_task_update arguments"},
      {"c_task_add", {WireValue::Int(-1)}, "negative inventory integer"},
      {"c_task_add", {WireValue::Text("1001")}, "inventory value must be an integer"},
      {"c_task_add", {u(4294967296)}, "inventory integer exceeds u32"},
      {"c_task_update", {u(1001), WireValue::Text("x")}, "task data must be a list"},
      {"c_task_update", {u(1001), WireValue::List({WireValue::Int(-2)})}, "negative inventory integer"},
      {"c_task_update", {u(1001), WireValue::List({u(1), WireValue::Float(2)})}, "inventory value must be an integer"},
      {"c_task_rewarded", {u(1001), u(4294967296)}, "inventory integer exceeds u32"},
      {"c_task_rewarded", {u(1001), WireValue::Int(-1)}, "negative inventory integer"},
      {"c_task_restore", {u(1001), list({1}), u(4294967296)}, "inventory integer exceeds u32"},
      {"c_task_restore", {u(1001), WireValue::Bytes({}), u(1)}, "task data must be a list"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(t, c.method, c.args), failed(c.message)) << c.method << " " << c.message;
    EXPECT_EQ(t, before);
  }
}

TEST(TaskManager, OtherNamesAreNotTaskCalls) {
  TaskTable t;
  for (const char* name : {"c_task_removed", "c_task", "c_task_finish", "C_TASK_ADD", ""}) {
    EXPECT_EQ(handle_task_call(t, name, std::vector<WireValue>{u(1001)}), TaskCallResult{NotTaskCall{}}) << name;
  }
}

TEST(TaskManager, IdListDocument) {
  auto ids = parse_task_ids("[9240390, 1001, 5000, 1001]\n ");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::uint32_t>{1001, 5000, 9240390}));
  for (const char* bad : {"[1] x", "[1.5]", "[-1]", "[4294967296]", "{}"}) {
    auto failed_ids = parse_task_ids(bad);
    ASSERT_FALSE(failed_ids) << bad;
    EXPECT_EQ(failed_ids.error().kind, ValuesError::Kind::Table);
    EXPECT_TRUE(failed_ids.error().message.starts_with("compiled task ids")) << failed_ids.error().message;
  }
  // The embedded list loads.
  EXPECT_TRUE(std::is_sorted(compiled_task_ids().begin(), compiled_task_ids().end()));
  EXPECT_FALSE(compiled_task_ids().empty());
}

}  // namespace
}  // namespace zarvok::app
