#include "zarvok/app/diag/testlog_frame.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "zarvok/app/diag/test_support.hpp"
#include "zarvok/app/diag/testlog/queue_only.hpp"
#include "zarvok/app/diag/testlog_recorder.hpp"

namespace zarvok::app {
namespace {

using ::testing::ElementsAre;
using namespace zarvok::app::test_support;
using namespace zarvok::test_support;

struct FakeNative final : FrameEventSource {
  FrameStatus status;
  LocalStateSnapshot snapshot;
  FrameStatus frame_status() const override { return status; }
  LocalStateSnapshot local_state() const override { return snapshot; }
};

struct Harness {
  QueueOnly q;
  FakeNative native;

  std::vector<base::Json> frame(double time, std::string_view phase = "lobby") {
    record_frame_events(q.log, time, native, phase);
    std::vector<base::Json> records;
    for (const auto& line : q.drain()) {
      if (line == "<open>") {
        records.push_back(base::Json("<open>"));
        continue;
      }
      auto value = base::json_parse(line);
      EXPECT_TRUE(value) << line;
      records.push_back(value ? *value : base::Json());
    }
    return records;
  }

  // The same, leaving out hitch records (the tests below jump whole seconds between frames).
  std::vector<base::Json> step(double time, std::string_view phase = "lobby") {
    std::vector<base::Json> records = frame(time, phase);
    std::erase_if(records, [](const base::Json& r) { return r.is_object() && text_of(r, "k") == "hitch"; });
    return records;
  }
};

std::vector<std::string> kinds(const std::vector<base::Json>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.is_string() ? *r.as_string() : text_of(r, "k"));
  return out;
}

std::vector<std::string> keys_of(const base::Json& record) {
  std::vector<std::string> keys;
  for (const auto& member : *record.as_object()) keys.push_back(member.key);
  return keys;
}

TEST(FrameEvents, FirstCallWritesAStatusAtOnceButNoHitch) {
  Harness h;
  const auto records = h.frame(0.2);
  ASSERT_THAT(kinds(records), ElementsAre("s"));
  EXPECT_EQ(text_of(records[0], "f"), "0");
  EXPECT_EQ(text_of(records[0], "w"), "0");
  EXPECT_THAT(keys_of(records[0]), ElementsAre("k", "st", "sc", "ld", "q", "f", "w", "rtt", "lg", "lw", "t"));
}

TEST(FrameEvents, HitchesAndSecondBoundaries) {
  Harness h;
  h.frame(0.25);
  EXPECT_TRUE(h.frame(0.35).empty());                      // 0.1 s: no hitch
  EXPECT_THAT(kinds(h.frame(0.5)), ElementsAre("hitch"));  // 0.15 s counts
  h.frame(3.99);                                           // 3.49 s, second 3: a hitch and a status
  auto records = h.frame(4.01);
  ASSERT_THAT(kinds(records), ElementsAre("s"));
  EXPECT_EQ(text_of(records[0], "f"), "1");

  testlog_record_call(h.q.log, "in", "game", "c_a", {}, true);
  testlog_record_call(h.q.log, "out", "game", "s_b", {}, true);
  h.q.drain();
  records = h.frame(5.31);  // 1.3 s: a hitch naming the recent calls, and the status of second 5
  ASSERT_THAT(kinds(records), ElementsAre("hitch", "s"));
  EXPECT_THAT(base::json_write(records[0]),
              ::testing::StartsWith("{\"k\":\"hitch\",\"ms\":1300,\"after\":[\"c_a\",\"s_b\"],\"t\":"));
  EXPECT_EQ(text_of(records[1], "w"), "1300");
  EXPECT_EQ(text_of(records[1], "in"), "{\"c_a\":1}");
  EXPECT_EQ(text_of(records[1], "out"), "{\"s_b\":1}");
}

TEST(FrameEvents, AHitchBeforeAnyCallHasAnEmptyAfterList) {
  Harness h;
  h.frame(0.0);
  const auto records = h.frame(0.5);
  ASSERT_THAT(kinds(records), ElementsAre("hitch"));
  EXPECT_EQ(text_of(records[0], "after"), "[]");
}

TEST(FrameEvents, StatusFieldsFollowTheHeroAndItsCombatRow) {
  Harness h;
  h.native.status.scene_id = 12;
  h.native.status.dispatch_queue = 3;
  h.native.status.dispatch_held = true;
  h.native.status.dispatch_work = 2;
  h.native.status.rtt_ms = 48;
  h.native.status.vehicle = 900;
  auto records = h.step(0.0, "loading");
  EXPECT_THAT(keys_of(records[0]), ElementsAre("k", "st", "sc", "ld", "q", "f", "w", "rtt", "lg", "lw", "veh", "t"));
  EXPECT_EQ(text_of(records[0], "ld"), "true");
  EXPECT_EQ(text_of(records[0], "q"), "6");
  EXPECT_EQ(text_of(records[0], "rtt"), "48");

  // The row without the hero: only "hp" and "gt".
  h.native.status.local_hp = 87.5;
  h.native.status.match_clock = 12.3456;
  records = h.step(1.0);
  EXPECT_THAT(keys_of(records[0]),
              ElementsAre("k", "st", "sc", "ld", "q", "f", "w", "rtt", "lg", "lw", "hp", "veh", "gt", "t"));
  EXPECT_EQ(text_of(records[0], "gt"), "12.346");

  h.native.status.hero = FrameHeroState{1.25, -2.04, std::nan(""), 0.125, -1, 7};
  h.native.status.spectating = true;
  h.native.status.local_hp = std::numeric_limits<double>::infinity();
  testlog_record_call(h.q.log, "out", "game", "s_b", {}, true);
  testlog_record_call(h.q.log, "ev", std::nullopt, "shoot_hit", {}, true);
  h.q.drain();
  records = h.step(2.0, "battle_royale");
  EXPECT_THAT(keys_of(records[0]), ElementsAre("k", "st", "sc", "ld", "q", "f", "w", "rtt", "lg", "lw", "p", "yaw",
                                               "hp", "ls", "us", "veh", "gt", "view", "ev", "out", "t"));
  EXPECT_EQ(text_of(records[0], "p"), "[1.3,-2.0,null]");
  EXPECT_EQ(text_of(records[0], "yaw"), "0.13");
  EXPECT_EQ(text_of(records[0], "hp"), "null");
  EXPECT_EQ(text_of(records[0], "ls"), "7");
  EXPECT_EQ(text_of(records[0], "us"), "-1");
  EXPECT_EQ(text_of(records[0], "view"), "true");
}

TEST(FrameEvents, AccountChangesAreReportedOncePerChange) {
  Harness h;
  EXPECT_THAT(kinds(h.step(0.0)), ElementsAre("s"));  // no account at start: nothing to report
  h.native.snapshot.account = 5001;
  h.native.snapshot.guid = 12;
  h.native.snapshot.name = "Ana";
  auto records = h.step(1.0);
  ASSERT_THAT(kinds(records), ElementsAre("s", "account"));
  EXPECT_THAT(base::json_write(records[1]),
              ::testing::StartsWith("{\"k\":\"account\",\"id\":5001,\"guid\":12,\"name\":\"Ana\",\"t\":"));
  EXPECT_THAT(kinds(h.step(2.0)), ElementsAre("s"));
  h.native.snapshot.account.reset();  // logged out
  records = h.step(3.0);
  ASSERT_THAT(kinds(records), ElementsAre("s", "account"));
  EXPECT_EQ(text_of(records[1], "id"), "null");
  EXPECT_EQ(text_of(records[1], "guid"), "12");
}

TEST(FrameEvents, SegmentsRotateAfterABattleAndPastTheSizeLimit) {
  Harness h;
  h.step(0.0, "lobby");
  EXPECT_THAT(kinds(h.step(1.0, "battle_royale")), ElementsAre("s"));  // entering a match: no new file
  EXPECT_THAT(kinds(h.step(1.5, "lobby")), ElementsAre());             // compared once per second only
  auto first = h.q.shared->admission.segment;
  EXPECT_THAT(kinds(h.step(2.0, "lobby")), ElementsAre("s", "<open>"));
  auto second = h.q.shared->admission.segment;
  EXPECT_NE(first, second);
  EXPECT_EQ(second->number, first->number + 1);
  EXPECT_THAT(second->head_line, ::testing::HasSubstr("\"clock\":2.0,"));

  second->byte_count = kTestLogRotateBytes;
  EXPECT_THAT(kinds(h.step(3.0)), ElementsAre("s"));
  second->byte_count = kTestLogRotateBytes + 1;
  EXPECT_THAT(kinds(h.step(4.0)), ElementsAre("s", "<open>"));
  EXPECT_NE(h.q.shared->admission.segment, second);
}

TEST(FrameEvents, PerSecondCountsRestartAfterEachStatus) {
  Harness h;
  h.step(0.0);
  for (int i = 0; i < 97; ++i) testlog_record_call(h.q.log, "in", "game", fmt::format("c_{:03}", i), {}, true);
  h.q.drain();
  auto records = h.step(1.0);
  ASSERT_THAT(kinds(records), ElementsAre("s"));
  const base::Json* in = records[0].find("in");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->size(), 97u);
  EXPECT_EQ(in->as_object()->back().key, "<name-budget>");
  EXPECT_EQ(text_of(*in, "<name-budget>"), "1");
  records = h.step(2.0);
  EXPECT_EQ(records[0].find("in"), nullptr);
}

TEST(FrameEvents, ABusyLockSkipsTheFrameAndCountsOneDrop) {
  Harness h;
  h.frame(0.0);
  {
    std::lock_guard busy(h.q.shared->admission_lock);
    record_frame_events(h.q.log, 0.1, h.native, "lobby");
  }
  EXPECT_EQ(h.q.shared->dropped.load(), 1u);
  // The next frame's interval spans both.
  EXPECT_THAT(kinds(h.frame(0.2)), ElementsAre("hitch"));
}

}  // namespace
}  // namespace zarvok::app
