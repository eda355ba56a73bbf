#include "zarvok/app/host/fsm.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "base/test_json.hpp"

namespace zarvok::app {
namespace {

using zarvok::test_support::parse_json;

std::vector<FsmStateRow> rows_of(const base::Json& tables, std::string_view table) {
  const base::JsonObject& members = *tables.find(table)->as_object();
  auto it = members.begin();
  std::vector<FsmStateRow> rows;
  while (auto row = next_state_row(it, members.end(), tables)) rows.push_back(std::move(*row));
  return rows;
}

TEST(FsmRows, BuildsRowsWithCallbacks) {
  const base::Json tables = parse_json(R"({
    "normal": {
      "+007": {"name": "run", "cond": {"jump": 12, "fall": 7, "jump": 13}, "speed": 2},
      "12": {"name": "air", "cond": {}}
    },
    "callbacks": {"7": {"on_enter": "start_run", "on_exit": 5}, "12": "not an object"}
  })");
  const auto rows = rows_of(tables, "normal");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 7u);
  EXPECT_EQ(rows[0].name, "run");
  EXPECT_EQ(rows[0].on_enter, "start_run");
  EXPECT_EQ(rows[0].on_exit, std::nullopt);  // a number is no action name
  const std::vector<std::pair<const std::string, std::uint32_t>> cond(rows[0].cond.begin(), rows[0].cond.end());
  EXPECT_EQ(cond, (std::vector<std::pair<const std::string, std::uint32_t>>{{"fall", 7}, {"jump", 13}}));
  EXPECT_EQ(rows[0].definition.find("speed")->as_u64(), 2u);
  EXPECT_EQ(rows[1].on_enter, std::nullopt);
}

TEST(FsmRowsDeathTest, BrokenTablesStopTheProgram) {
  const std::vector<std::string> broken = {
      R"({"t": {"x1": {"name": "a", "cond": {}}}})",
      R"({"t": {"4294967296": {"name": "a", "cond": {}}}})",
      R"({"t": {"1": {"name": "a"}}})",
      R"({"t": {"1": {"cond": {}}}})",
      R"({"t": {"1": {"name": "a", "cond": {"e": -1}}}})",
      R"({"t": {"1": {"name": "a", "cond": {"e": 1.5}}}})",
  };
  for (const std::string& text : broken) {
    const base::Json tables = parse_json(text);
    EXPECT_DEATH(rows_of(tables, "t"), "broken state table") << text;
  }
}

TEST(UpperEvents, LookupAndChecks) {
  const base::Json table = parse_json(R"({"5": {"cond": {"fire": 6, "idle": -1, "stop": 0, "odd": "6"}}})");
  std::vector<std::string> calls;
  UpperBodyChecks hero;
  bool blocked = false;
  UpperEnterCheck enter;
  hero.events_blocked = [&] { return blocked; };
  hero.may_enter = [&](std::uint32_t to) {
    calls.push_back("enter " + std::to_string(to));
    return enter;
  };
  hero.exit_and_enter = [&](std::uint32_t from, std::uint32_t to) -> std::optional<UpperResult> {
    calls.push_back("exit " + std::to_string(from) + ">" + std::to_string(to));
    return std::nullopt;
  };
  hero.transition = [&](std::uint32_t to) -> UpperResult {
    calls.push_back("go " + std::to_string(to));
    return true;
  };

  for (const auto& [state, event, text] : {std::tuple(5, "reload", "unknown upper condition 5/reload"),
                                           std::tuple(9, "fire", "unknown upper condition 9/fire"),
                                           std::tuple(5, "odd", "unknown upper condition 5/odd")}) {
    EXPECT_EQ(fire_upper_event(table, state, event, hero).error(), (HostError{HostError::Kind::StateMachine, text}));
  }
  EXPECT_EQ(fire_upper_event(table, 5, "idle", hero), UpperResult(false));
  EXPECT_TRUE(calls.empty());

  EXPECT_EQ(fire_upper_event(table, 5, "fire", hero), UpperResult(true));
  EXPECT_EQ(calls, (std::vector<std::string>{"enter 6", "exit 5>6", "go 6"}));

  calls.clear();
  enter = UpperRefused{};
  EXPECT_EQ(fire_upper_event(table, 5, "fire", hero), UpperResult(false));
  // The hero's own error is passed on as it is.
  const HostError busy{HostError::Kind::StateMachine, "busy"};
  enter = UpperResult(std::unexpected(busy));
  EXPECT_EQ(fire_upper_event(table, 5, "fire", hero).error(), busy);

  // Blocked events: nothing happens, except for "stop", which also skips the enter check.
  calls.clear();
  blocked = true;
  EXPECT_EQ(fire_upper_event(table, 5, "fire", hero), UpperResult(false));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(fire_upper_event(table, 5, "stop", hero), UpperResult(true));
  EXPECT_EQ(calls, (std::vector<std::string>{"exit 5>0", "go 0"}));
}

}  // namespace
}  // namespace zarvok::app
