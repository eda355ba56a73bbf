#include "zarvok/app/diag/testlog_recorder.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "zarvok/app/diag/test_support.hpp"
#include "zarvok/app/diag/testlog/queue_only.hpp"
#include "zarvok/app/diag/testlog_context.hpp"

namespace zarvok::app {
namespace {

using ::testing::ElementsAre;
using namespace zarvok::app::test_support;
using namespace zarvok::test_support;

std::vector<base::Json> parsed(const std::vector<std::string>& lines) {
  std::vector<base::Json> records;
  for (const auto& line : lines) {
    auto value = base::json_parse(line);
    EXPECT_TRUE(value) << line;
    records.push_back(value ? *value : base::Json());
  }
  return records;
}

std::vector<std::string> keys_of(const base::Json& record) {
  std::vector<std::string> keys;
  for (const auto& member : *record.as_object()) keys.push_back(member.key);
  return keys;
}

std::vector<std::string> recent(const QueueOnly& q) {
  const auto& names = q.shared->admission.frame.recent_names;
  return {names.begin(), names.end()};
}

TEST(TestLogRecorder, EachNameIsWrittenTwicePerSecondAndCountedEveryTime) {
  QueueOnly q;
  int formatted = 0;
  auto args = [&] {
    ++formatted;
    return std::string("[1,]");
  };
  for (int i = 0; i < 3; ++i) testlog_record_call(q.log, "in", "game", "c_relation_add", args, true);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(keys_of(records[0]), ElementsAre("k", "n", "g", "a", "t"));
  EXPECT_THAT(base::json_write(records[0]),
              ::testing::StartsWith("{\"k\":\"in\",\"n\":\"c_relation_add\",\"g\":\"game\",\"a\":\"[1,]\","));
  EXPECT_EQ(formatted, 2);  // arguments are formatted only for written records
  const auto& counts = q.shared->admission.frame.second_counts;
  EXPECT_EQ(counts.at({"in", "c_relation_add"}).count, 3u);
  EXPECT_THAT(recent(q), ElementsAre("c_relation_add", "c_relation_add", "c_relation_add"));
}

TEST(TestLogRecorder, KindsOutsideTheListAreIgnoredAndRecentNamesKeepTwelve) {
  QueueOnly q;
  testlog_record_call(q.log, "zz", "game", "c_x", {}, true);
  EXPECT_TRUE(q.drain().empty());
  for (int i = 0; i < 14; ++i) testlog_record_call(q.log, "op", std::nullopt, fmt::format("n{}", i), {}, true);
  const auto names = recent(q);
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "n2");
  EXPECT_EQ(names.back(), "n13");
  const auto records = parsed(q.drain());
  EXPECT_EQ(base::json_write(*records[0].find("g")), "null");
  EXPECT_EQ(*records[0].find("a")->as_string(), "[]");
}

TEST(TestLogRecorder, BeyondNinetySixNamesPerSecondOnlyTheKindIsCounted) {
  QueueOnly q;
  for (int i = 0; i < 96; ++i) testlog_record_call(q.log, "in", "game", fmt::format("c_{:03}", i), {}, true);
  q.drain();
  testlog_record_call(q.log, "in", "game", "c_extra", {}, true);
  EXPECT_TRUE(q.drain().empty());
  EXPECT_EQ(q.shared->admission.frame.overflow_counts.at("in"), 1u);
  EXPECT_NE(recent(q).back(), "c_extra");
  // Known keys still count.
  testlog_record_call(q.log, "in", "game", "c_000", {}, true);
  EXPECT_EQ(q.shared->admission.frame.second_counts.at({"in", "c_000"}).count, 2u);
}

TEST(TestLogRecorder, SensitiveNamesAreRecordedWithoutArgumentsWhichAreNeverFormatted) {
  QueueOnly q;
  TestLogCallHook hook(q.log);
  bool formatted = false;
  auto args = [&] {
    formatted = true;
    return std::string("['hunter2',]");
  };
  for (const char* name : {"s_relation_chat", "s_set_PASSWORD", "s_login", "s_refresh_token", "s_bad name"}) {
    hook.record_request(name, args);
  }
  testlog_record_call(q.log, "in", "auth", "c_hello", args, true);
  EXPECT_FALSE(formatted);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 6u);
  for (const auto& record : records) EXPECT_THAT(keys_of(record), ElementsAre("k", "n", "g", "t"));
  EXPECT_EQ(*records[0].find("k")->as_string(), "out");
  EXPECT_EQ(*records[4].find("n")->as_string(), "<invalid-name>");
}

TEST(TestLogRecorder, SlowRecordsFromFiftyMilliseconds) {
  QueueOnly q;
  TestLogCallHook hook(q.log);
  hook.record_slow_request("s_buy", std::chrono::milliseconds(49));
  EXPECT_TRUE(q.drain().empty());
  hook.record_slow_request("s_buy", std::chrono::milliseconds(50));
  testlog_record_slow(q.log, "in", "c_big", 1, 300000000);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(keys_of(records[0]), ElementsAre("k", "n", "d", "ms", "t"));
  EXPECT_THAT(base::json_write(records[0]),
              ::testing::StartsWith("{\"k\":\"slow\",\"n\":\"s_buy\",\"d\":\"out\",\"ms\":50,\"t\":"));
  EXPECT_EQ(text_of(records[1], "ms"), "1300");
  // Slow records are not counted per name.
  EXPECT_TRUE(q.shared->admission.frame.second_counts.empty());
}

TEST(TestLogRecorder, GameEventsNeedASetContextAndLocalEventsOnlyAreWritten) {
  QueueOnly q;
  auto cell = std::make_shared<LocalEntityCell>();
  refresh_local_entity(*cell, 42);

  testlog_record_call_event("fall_damage", {}, false, 42);  // no context: nothing
  EXPECT_TRUE(q.shared->admission.frame.second_counts.empty());

  TestLogContextScope scope(TestLogContextSet{q.log, cell});
  testlog_record_call_event("fall_damage", {}, false, 7);  // someone else: counted, not written
  EXPECT_TRUE(q.drain().empty());
  EXPECT_TRUE(recent(q).empty());
  EXPECT_EQ(q.shared->admission.frame.second_counts.at({"ev", "fall_damage"}).count, 1u);

  testlog_record_call_event("fall_damage", {}, false, 42);  // the local player
  testlog_record_call_event("entity_die", {}, true, 42);    // not on this recorder's list
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(text_of(records[0], "n"), "fall_damage");
  EXPECT_EQ(text_of(records[0], "g"), "null");

  testlog_record_event("entity_die", base::Json(base::JsonArray{1, "x"}), false, 42);
  EXPECT_EQ(text_of(parsed(q.drain()).at(0), "a"), "[1,'x']");
}

TEST(TestLogRecorder, ShootHitIsRecordedOnlyUnderASetContextAndAlwaysReturned) {
  QueueOnly q;
  base::JsonArray args{7, "ak", base::Json(base::JsonArray{1.5, 2, -3}), base::Json(base::JsonArray{0, 0}), true};
  NamedEvent event = emit_game_event("shoot_hit", args);
  EXPECT_EQ(event.name, "shoot_hit");
  EXPECT_EQ(event.args, args);
  {
    TestLogContextScope muted(TestLogContextMuted{});
    TestLogCallHook(q.log).record_request("s_fire", {});
    emit_game_event("shoot_hit", args);
  }
  EXPECT_TRUE(q.drain().empty());

  TestLogContextScope set(TestLogContextSet{q.log, nullptr});
  EXPECT_EQ(emit_game_event("shoot_hit", args).args, args);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(text_of(records[0], "k"), "ev");
  EXPECT_EQ(text_of(records[0], "a"), "[7,'ak',vector(1.5, 2, -3),[0, 0],True,]");

  // Other names go to the event recorder as one array, about the local player.
  const base::JsonArray scene{7};
  EXPECT_EQ(emit_game_event("scene_loaded", scene).args, scene);
  EXPECT_EQ(emit_game_event("bullet_range", scene).args, scene);  // not on the event list
  const auto events = parsed(q.drain());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(text_of(events[0], "n"), "scene_loaded");
  EXPECT_EQ(text_of(events[0], "a"), "[7]");
  EXPECT_FALSE(q.shared->admission.frame.second_counts.contains({"ev", "bullet_range"}));
}

TEST(TestLogRecorder, ABusyAdmissionLockCostsOneDroppedRecord) {
  QueueOnly q;
  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  std::lock_guard busy(q.shared->admission_lock);
  testlog_record_call(q.log, "in", "game", "c_x", {}, true);
  testlog_record_slow(q.log, "in", "c_x", 1, 0);
  testlog_record_event("hp_change", base::Json(base::JsonArray{1, 2}), true, 0);
  EXPECT_EQ(q.shared->dropped.load(), 3u);
  EXPECT_TRUE(q.drain().empty());
  EXPECT_TRUE(q.shared->admission.frame.second_counts.empty());
}

TEST(TestLogRecorder, SlowCallTimerReportsToTheLogItStartedWith) {
  QueueOnly q;
  { SlowCallTimer timer("c_quick", q.log); }
  EXPECT_TRUE(q.drain().empty());  // far below 50 ms
}

// ---- the gameplay event recorder ----

const base::Json kNoArgs = base::Json(base::JsonArray{});

std::uint64_t event_count(const QueueOnly& q, const std::string& name) {
  const auto& counts = q.shared->admission.frame.second_counts;
  const auto found = counts.find({"ev", name});
  return found == counts.end() ? 0 : found->second.count;
}

TEST(GameEvents, OnlyTheExactNamesOfTheVocabularyAreCounted) {
  const char* accepted[] = {"hp_change",         "shoot_hit",           "entity_die",      "enter_scene",
                            "fall_damage",       "revive_stop",         "reload_enter",    "reload_break",
                            "loading_show",      "scene_loaded",        "revive_start",    "entity_revive",
                            "loading_finish",    "lowerbody_state",     "upperbody_state", "entity_reloaded",
                            "server_hit_target", "network_state_change"};
  const char* ignored[] = {"HP_CHANGE",    "hp_change ",      "hp",       "", "Hp_change", "shoot_hit_enemy",
                           "bullet_range", "s_relation_chat", "hp change"};
  QueueOnly q;
  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  for (const char* name : ignored) testlog_record_event(name, kNoArgs, true, 0);
  EXPECT_TRUE(q.drain().empty());
  EXPECT_TRUE(q.shared->admission.frame.second_counts.empty());
  EXPECT_TRUE(recent(q).empty());

  for (const char* name : accepted) testlog_record_event(name, kNoArgs, true, 0);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), std::size(accepted));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(text_of(records[i], "n"), accepted[i]);
    EXPECT_EQ(event_count(q, accepted[i]), 1u) << accepted[i];
  }
}

TEST(GameEvents, OnlyWatchedEventsAreWrittenButEveryEventIsCounted) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> watched;  // the scope's entity; nullopt: no entity found yet
    bool scope;                            // whether the context has a scope at all
    bool about_local;
    std::uint64_t entity;
    bool written;
  };
  const Case cases[] = {
      {"local by construction, no scope", std::nullopt, false, true, 0, true},
      {"local by construction, other entity watched", 42, true, true, 7, true},
      {"the watched entity", 42, true, false, 42, true},
      {"another entity", 42, true, false, 7, false},
      {"entity 0 while none is watched", std::nullopt, true, false, 0, false},
      {"entity 0 without a scope", std::nullopt, false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueOnly q;
    std::shared_ptr<LocalEntityCell> cell;
    if (c.scope) {
      cell = std::make_shared<LocalEntityCell>();
      refresh_local_entity(*cell, c.watched);
    }
    TestLogContextScope scope(TestLogContextSet{q.log, cell});
    // Three occurrences: a watched name is written twice, an unwatched one never.
    for (int i = 0; i < 3; ++i) testlog_record_event("hp_change", kNoArgs, c.about_local, c.entity);
    EXPECT_EQ(event_count(q, "hp_change"), 3u);
    EXPECT_EQ(q.drain().size(), c.written ? 2u : 0u);
    EXPECT_EQ(recent(q).size(), c.written ? 3u : 0u);
    // Unwatched events do not use up the two full lines of the name.
    if (!c.written) {
      testlog_record_event("hp_change", kNoArgs, true, 0);
      EXPECT_EQ(q.drain().size(), 1u);
    }
  }
}

TEST(GameEvents, NothingWithoutASetContextOrOnceTheLogIsClosed) {
  QueueOnly q;
  testlog_record_event("hp_change", kNoArgs, true, 0);  // no context
  {
    TestLogContextScope muted(TestLogContextMuted{});
    testlog_record_event("hp_change", kNoArgs, true, 0);
  }
  EXPECT_TRUE(q.shared->admission.frame.second_counts.empty());

  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  q.shared->stop.store(true);
  testlog_record_event("hp_change", kNoArgs, true, 0);
  EXPECT_TRUE(q.drain().empty());
  EXPECT_TRUE(q.shared->admission.frame.second_counts.empty());
  EXPECT_EQ(q.shared->dropped.load(), 0u);  // a closed log is not a lost record
}

TEST(GameEvents, ArgumentsAreWrittenAsScriptLiterals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  base::JsonArray many;
  for (int i = 0; i < 200; ++i) many.emplace_back(i);
  struct Case {
    const char* name;
    base::Json args;
    std::string text;
  };
  const Case cases[] = {
      {"hp_change", base::JsonArray{100.0, 87.5}, "[100.0,87.5]"},
      {"hp_change", base::JsonArray{nan, -inf}, "[None,None]"},  // non-finite values become null
      {"entity_die", base::JsonArray{0}, "[0]"},
      {"entity_revive", base::JsonArray{}, "[]"},
      {"entity_reloaded", base::JsonArray{nullptr}, "[None]"},
      {"reload_enter", base::JsonArray{-128, 0.25}, "[-128,0.25]"},
      {"lowerbody_state", base::JsonArray{3, UINT64_MAX}, "[3,18446744073709551615]"},
      {"upperbody_state", base::JsonArray{-1, 2}, "[-1,2]"},
      {"enter_scene", base::JsonArray{1001, 2, 3, 4, 12.5, nullptr, -0.5, 5}, "[1001,2,3,4,12.5,None,-0.5,5]"},
      {"loading_show", base::JsonArray{true}, "[True]"},
      {"loading_finish", base::JsonArray{false}, "[False]"},
      // This entry point shows no vectors, whatever the event.
      {"shoot_hit", base::JsonArray{1, base::JsonArray{1.5, 2, 3}}, "[1,[1.5,2,3]]"},
      {"network_state_change", base::JsonArray{"it's", base::JsonObject{{"k", 1}}}, "['it\\'s',{'k':1}]"},
      {"fall_damage", base::JsonArray{std::string(100, 'x')}, "['" + std::string(80, 'x') + "']..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QueueOnly q;
    TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
    testlog_record_event(c.name, c.args, true, 0);
    const auto records = parsed(q.drain());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(keys_of(records[0]), ElementsAre("k", "n", "g", "a", "t"));
    EXPECT_EQ(text_of(records[0], "k"), "ev");
    EXPECT_EQ(text_of(records[0], "g"), "null");
    EXPECT_EQ(text_of(records[0], "a"), c.text);
  }

  QueueOnly q;
  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  testlog_record_event("hp_change", base::Json(many), true, 0);
  const std::string cut = text_of(parsed(q.drain()).at(0), "a");
  EXPECT_EQ(cut.size(), 303u) << cut;
  EXPECT_TRUE(cut.starts_with("[0,1,2,3,")) << cut;
  EXPECT_TRUE(cut.ends_with("...")) << cut;
}

TEST(GameEvents, TwoFullLinesPerNameThenCountingAndRecentNamesOnly) {
  QueueOnly q;
  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  for (int i = 0; i < 3; ++i) testlog_record_event("entity_revive", kNoArgs, true, 0);
  for (int i = 0; i < 12; ++i) testlog_record_event("hp_change", base::Json(base::JsonArray{i, 0}), true, 0);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(text_of(records[1], "n"), "entity_revive");
  EXPECT_EQ(text_of(records[2], "a"), "[0,0]");
  EXPECT_EQ(text_of(records[3], "a"), "[1,0]");
  EXPECT_EQ(event_count(q, "entity_revive"), 3u);
  EXPECT_EQ(event_count(q, "hp_change"), 12u);
  // The twelve hp_change events pushed the three entity_revive out of the ring.
  EXPECT_EQ(recent(q), std::vector<std::string>(12, "hp_change"));
}

TEST(GameEvents, TheKeyLimitIsSharedWithCallsAndCountersSaturate) {
  QueueOnly q;
  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  testlog_record_event("hp_change", kNoArgs, true, 0);
  for (int i = 0; i < 95; ++i) testlog_record_call(q.log, "in", "game", fmt::format("c_{:03}", i), {}, true);
  q.drain();
  auto& frame = q.shared->admission.frame;
  const auto recent_before = recent(q);

  testlog_record_event("entity_die", kNoArgs, true, 0);  // a 97th key
  EXPECT_TRUE(q.drain().empty());
  EXPECT_EQ(frame.overflow_counts.at("ev"), 1u);
  EXPECT_FALSE(frame.second_counts.contains({"ev", "entity_die"}));
  EXPECT_EQ(recent(q), recent_before);

  testlog_record_event("hp_change", kNoArgs, true, 0);  // already counted: goes on as before
  EXPECT_EQ(q.drain().size(), 1u);
  EXPECT_EQ(event_count(q, "hp_change"), 2u);

  frame.second_counts.at({"ev", "hp_change"}).count = UINT64_MAX;
  frame.overflow_counts.at("ev") = UINT64_MAX;
  q.shared->admission.admission_us = UINT64_MAX;
  testlog_record_event("hp_change", kNoArgs, true, 0);
  testlog_record_event("entity_die", kNoArgs, true, 0);
  EXPECT_EQ(event_count(q, "hp_change"), UINT64_MAX);
  EXPECT_EQ(frame.overflow_counts.at("ev"), UINT64_MAX);
  EXPECT_EQ(q.shared->admission.admission_us, UINT64_MAX);
}

TEST(EventArgs, ScriptLiteralsWithinTheirLimits) {
  const std::string long_text(100, 'z');
  struct Case {
    base::JsonArray args;
    std::string text;
  };
  base::Json nested = base::Json::object();
  nested.set("k'", base::Json(base::JsonArray{nullptr, false}));
  const Case cases[] = {
      {{}, "[]"},
      {{1, "it's", nested}, "[1,'it\\'s',{'k\\'': [None, False]},]"},
      {{long_text}, "['" + std::string(80, 'z') + "...',]"},
      {{base::Json(base::JsonArray{1, 2, 3})}, "[[1, 2, 3],]"},  // no vector outside the two positions
  };
  for (const auto& c : cases) EXPECT_EQ(format_event_args(c.args, 5, 6), c.text);

  base::JsonArray many(200, base::Json(12345));
  const std::string cut = format_event_args(many, 5, 6);
  EXPECT_TRUE(cut.ends_with("]...")) << cut;
  EXPECT_LT(cut.size(), 320u);

  base::Json deep = base::Json(base::JsonArray{});
  for (int i = 0; i < 40; ++i) deep = base::Json(base::JsonArray{deep});
  EXPECT_THAT(format_event_args({deep}, 5, 6), ::testing::HasSubstr("[...]"));
}

}  // namespace
}  // namespace zarvok::app
