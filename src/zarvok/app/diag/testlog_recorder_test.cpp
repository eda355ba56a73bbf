#include "zarvok/app/diag/testlog_recorder.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "quandel/codec/preview.hpp"
#include "quandel/codec/schema.hpp"
#include "zarvok/app/diag/redaction.hpp"
#include "zarvok/app/diag/test_support.hpp"
#include "zarvok/app/diag/testlog/queue_only.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"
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

// ---- credentials ----

namespace codec = quandel::codec;

// A value that the test log must never show, in every form a field can hold it, and what each form prints as.
constexpr std::string_view kMarkerText = "zk-marker-7316";
constexpr std::uint64_t kMarkerNumber = 73164928;
constexpr float kMarkerFloat = 7316.5f;
const std::vector<std::string> kMarkerPrints = {"zk-marker-7316", "73164928", "7316.5"};

codec::WireValue field_value(const codec::ProtocolCatalog& catalog, const codec::Field& field, bool marked,
                             int depth = 0);

codec::WireValue single_value(const codec::ProtocolCatalog& catalog, const codec::FieldType& type, bool marked,
                              int depth) {
  using P = codec::PrimitiveType;
  if (type.is_structure()) {
    std::vector<codec::WireValue> fields;
    if (depth < 4) {
      for (const auto& inner : catalog.structure(type).fields) {
        // Inside a structure, a field is marked when the whole value is, or when its own name is a credential's.
        fields.push_back(field_value(catalog, inner, marked || mentions_secret(inner.name), depth + 1));
      }
    }
    return codec::WireValue::Struct(std::move(fields));
  }
  const float f = marked ? kMarkerFloat : 1.0f;
  switch (type.primitive) {
    case P::String:
      return codec::WireValue::Text(marked ? std::string(kMarkerText) : "plain");
    case P::Bytes: {
      const std::string_view text = marked ? kMarkerText : "plain";
      return codec::WireValue::Bytes(codec::WireBytes(text.begin(), text.end()));
    }
    case P::Int8:
    case P::Int16:
    case P::Int32:
    case P::Int64:
      return codec::WireValue::Int(marked ? static_cast<std::int64_t>(kMarkerNumber) : 1);
    case P::Float:
    case P::Double:
      return codec::WireValue::Float(marked ? static_cast<double>(kMarkerNumber) : 0.5);
    case P::Vector2:
      return codec::WireValue::Vector2(f, f);
    case P::Vector3:
      return codec::WireValue::Vector3(f, f, f);
    case P::Rotation:
      return codec::WireValue::Rotation(f, f, f, f);
    default:
      return codec::WireValue::UInt(marked ? kMarkerNumber : 1);
  }
}

codec::WireValue field_value(const codec::ProtocolCatalog& catalog, const codec::Field& field, bool marked, int depth) {
  codec::WireValue one = single_value(catalog, field.type, marked, depth);
  if (!field.list) return one;
  return codec::WireValue::List({std::move(one)});
}

bool shows_marker(std::string_view line) {
  return std::any_of(kMarkerPrints.begin(), kMarkerPrints.end(),
                     [&](const std::string& marker) { return line.find(marker) != std::string_view::npos; });
}

// Records one call the way the dispatcher and call_server do (area "game" whatever the call's group), then starts
// a new second so that every call gets its own line. Gives the lines queued.
std::vector<std::string> record_catalogue_call(QueueOnly& q, const codec::Protocol& protocol,
                                               const std::vector<codec::WireValue>& args) {
  auto text = [&] { return codec::preview_call_args(protocol.name, protocol.direction, args); };
  const bool incoming = protocol.direction == codec::Direction::ServerToClient;
  testlog_record_call(q.log, incoming ? "in" : "out", "game", protocol.name, text, true);
  q.shared->admission.frame.second_counts.clear();
  return q.drain();
}

TEST(TestLogCredentials, NoCallOfTheCatalogueEverWritesACredentialField) {
  const codec::ProtocolCatalog& catalog = codec::protocol_catalog();
  QueueOnly q;
  ScratchDir dir;
  TestLogWriter writer(dir.path());
  ASSERT_TRUE(writer.write(TestLogMessage{std::nullopt, q.segment}));
  std::size_t marked_calls = 0;
  for (const codec::Protocol& protocol : catalog.protocols) {
    SCOPED_TRACE(protocol.name);
    // Every field of the auth and login groups is a credential; elsewhere, a field named like one.
    const bool whole_call = protocol.group != codec::Group::Game;
    std::vector<codec::WireValue> args;
    bool marked = false;
    for (const auto& field : protocol.fields) {
      const bool mark = whole_call || mentions_secret(field.name);
      marked = marked || mark;
      args.push_back(field_value(catalog, field, mark));
    }
    marked_calls += marked ? 1 : 0;
    const auto lines = record_catalogue_call(q, protocol, args);
    // Exactly one record per call: nothing passes by being dropped.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(text_of(parsed(lines).at(0), "n"), protocol.name);
    if (marked) {
      EXPECT_EQ(parsed(lines).at(0).find("a"), nullptr) << lines[0];
    }
    ASSERT_TRUE(writer.write(TestLogMessage{lines[0], q.segment}));
  }
  ASSERT_TRUE(writer.flush());
  EXPECT_GE(marked_calls, 2u);  // s_connect_game's ticket and the auth group's error texts at least
  const std::string file = read_file(*writer.current_path());
  EXPECT_NE(file.find("\"n\":\"s_connect_game\""), std::string::npos);
  EXPECT_FALSE(shows_marker(file));
}

TEST(TestLogCredentials, TheSameMarkerInAnOrdinaryFieldIsWritten) {
  // The catalogue table above would pass if no argument were ever written: show that a marker outside a
  // credential field does reach the record.
  const codec::ProtocolCatalog& catalog = codec::protocol_catalog();
  const codec::Protocol* ordinary = nullptr;
  for (const auto& protocol : catalog.protocols) {
    if (protocol.group != codec::Group::Game || name_is_sensitive("game", protocol.name)) continue;
    if (std::any_of(protocol.fields.begin(), protocol.fields.end(), [](const codec::Field& f) {
          return !f.type.is_structure() && f.type.primitive == codec::PrimitiveType::String;
        })) {
      ordinary = &protocol;
      break;
    }
  }
  ASSERT_NE(ordinary, nullptr);
  std::vector<codec::WireValue> args;
  for (const auto& field : ordinary->fields) args.push_back(field_value(catalog, field, true));
  QueueOnly q;
  const auto lines = record_catalogue_call(q, *ordinary, args);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(shows_marker(lines[0])) << lines[0];
}

TEST(TestLogCredentials, CallsOfTheAuthAndLoginGroupsAreWithheldWhateverTheArea) {
  QueueOnly q;
  bool formatted = false;
  auto args = [&] {
    formatted = true;
    return std::string("[1,]");
  };
  // c_heartbeat exists only in the auth and login groups; the dispatcher still says "game".
  testlog_record_call(q.log, "in", "game", "c_heartbeat", args, true);
  testlog_record_call(q.log, "in", "login", "c_hello", args, true);
  TestLogCallHook(q.log).record_request("s_connect_game", args);
  EXPECT_FALSE(formatted);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) EXPECT_THAT(keys_of(record), ElementsAre("k", "n", "g", "t"));
  EXPECT_EQ(text_of(records[0], "g"), "game");
}

TEST(TestLogCredentials, NotesAndEventTextsNeverCarryACredential) {
  struct Note {
    std::string key;
    std::string value;
    std::optional<std::string> written;  // the "x" written, none when the note is not written
  };
  const Note notes[] = {
      {"memory", "rss 812 MB, commit 1204 MB", "rss 812 MB, commit 1204 MB"},
      {"pc", "cpu: 8 cores\npassword=hunter2\ngpu: 1", "cpu: 8 cores\ngpu: 1"},
      {"net", "GET /lobby?ticket=9f2c", ""},
      {"net", "Authorization: Bearer abc", ""},
      {"audio", "device 2\nset-cookie: sid=1\n", "device 2\n"},
      {"token", "abc", std::nullopt},
      {"session_ticket", "abc", std::nullopt},
      {"Api_Key", "abc", std::nullopt},
      {"slow", "s_buy 52 ms", "s_buy 52 ms"},
  };
  for (const Note& note : notes) {
    SCOPED_TRACE(note.key + " " + note.value);
    QueueOnly q;
    TestLogKvRoute route(q.log);
    record_kv_event(note.key, note.value);
    const auto records = parsed(q.drain());
    if (!note.written) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(text_of(records[0], "x"), *note.written);
  }

  const std::string long_text = std::string(90, 'x') + " token";
  const std::string long_key = std::string(90, 'k') + "_secret";
  struct Event {
    const char* name;
    base::Json args;
    bool written;  // whether "a" is written
  };
  const Event events[] = {
      {"hp_change", base::JsonArray{100, "ok"}, true},
      {"network_state_change", base::JsonArray{"password=hunter2"}, false},
      {"network_state_change", base::JsonArray{base::JsonObject{{"session_token", 5}}}, false},
      {"network_state_change", base::JsonArray{base::JsonObject{{"k", base::JsonArray{"Bearer abc"}}}}, false},
      // Past the 80 characters a text shows, the word would be cut off: the whole value counts.
      {"network_state_change", base::JsonArray{long_text}, false},
      {"network_state_change", base::JsonArray{base::JsonObject{{long_key, "hunter2"}}}, false},
  };
  for (const Event& event : events) {
    SCOPED_TRACE(base::json_write(event.args));
    QueueOnly q;
    TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
    testlog_record_event(event.name, event.args, true, 0);
    const auto records = parsed(q.drain());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].find("a") != nullptr, event.written);
    EXPECT_EQ(base::json_write(records[0]).find("hunter2"), std::string::npos);
  }

  // shoot_hit takes its own formatter; its texts are looked at the same way.
  QueueOnly q;
  TestLogContextScope scope(TestLogContextSet{q.log, nullptr});
  emit_game_event("shoot_hit", base::JsonArray{7, "Bearer abc"});
  // A received call whose text mentions a credential, though neither its name nor its fields do.
  testlog_record_call(
      q.log, "in", "game", "c_mail_read", [] { return std::string("['my senha is 1234',]"); }, true);
  const auto records = parsed(q.drain());
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record.find("a"), nullptr) << base::json_write(record);
}

}  // namespace
}  // namespace zarvok::app
