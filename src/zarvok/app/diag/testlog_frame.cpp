#include "zarvok/app/diag/testlog_frame.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "zarvok/app/diag/testlog/shared.hpp"

namespace zarvok::app {

namespace {

std::uint64_t rounded_ms(double seconds) { return static_cast<std::uint64_t>(std::floor(seconds * 1000.0 + 0.5)); }

base::Json rounded(double value, double scale) { return testlog_exact_number(std::round(value * scale) / scale); }

base::Json status_record(TestLogShared& shared, AdmissionState& state, const FrameStatus& status,
                         std::string_view phase) {
  FrameRecordState& frame = state.frame;
  base::Json record = base::Json::object();
  record.set("k", "s");
  record.set("st", std::string(phase));
  record.set("sc", status.scene_id);
  record.set("ld", phase == "loading");
  std::uint64_t backlog = status.dispatch_queue;
  add_saturating(backlog, status.dispatch_held ? 1 : 0);
  add_saturating(backlog, status.dispatch_work);
  record.set("q", backlog);
  record.set("f", frame.frames_since_status);
  record.set("w", rounded_ms(frame.longest_interval));
  record.set("rtt", status.rtt_ms ? base::Json(*status.rtt_ms) : base::Json());
  record.set("lg", state.admission_us);
  record.set("lw", shared.writer_us.exchange(0, std::memory_order_acq_rel));

  const bool row = status.local_hp.has_value();
  const bool hero = status.hero.has_value() && row;
  if (hero) {
    const FrameHeroState& h = *status.hero;
    record.set("p", base::Json(base::JsonArray{rounded(h.x, 10), rounded(h.y, 10), rounded(h.z, 10)}));
    record.set("yaw", rounded(h.yaw, 100));
  }
  if (row) record.set("hp", testlog_exact_number(*status.local_hp));
  if (hero && status.hero->lower_state) record.set("ls", *status.hero->lower_state);
  if (hero) record.set("us", status.hero->upper_state);
  if (status.vehicle) record.set("veh", *status.vehicle);
  if (row) record.set("gt", rounded(status.match_clock, 1000));
  if (hero) record.set("view", status.spectating);

  auto kind_object = [&](const std::string& kind) -> base::Json& {
    if (base::Json* found = record.find(kind)) return *found;
    return record.set(kind, base::Json::object());
  };
  for (const auto& [key, count] : frame.second_counts) kind_object(key.first).set(key.second, count.count);
  for (const auto& [kind, count] : frame.overflow_counts) kind_object(kind).set("<name-budget>", count);
  return record;
}

}  // namespace

void record_frame_events(const TestLog& log, double testlog_time, const FrameEventSource& native,
                         std::string_view phase) {
  TestLogShared& shared = *log.shared;
  testlog_admit(shared, [&](AdmissionState& state) {
    const double now = testlog_wall_clock();
    FrameRecordState& frame = state.frame;

    if (frame.previous_frame_time) {
      const double interval = std::max(0.0, testlog_time - *frame.previous_frame_time);
      ++frame.frames_since_status;
      frame.longest_interval = std::max(frame.longest_interval, interval);
      if (interval >= kTestLogHitchSeconds) {
        base::Json record = base::Json::object();
        record.set("k", "hitch");
        record.set("ms", rounded_ms(interval));
        base::JsonArray after;
        for (const auto& name : frame.recent_names) after.emplace_back(name);
        record.set("after", base::Json(std::move(after)));
        testlog_write_line_locked(shared, state.segment, std::move(record), now);
      }
    }
    frame.previous_frame_time = testlog_time;

    const double clamped = std::max(0.0, testlog_time);
    const std::uint64_t second = clamped >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(clamped);
    if (frame.current_second && *frame.current_second == second) return;
    frame.current_second = second;

    testlog_write_line_locked(shared, state.segment, status_record(shared, state, native.frame_status(), phase), now);
    frame.second_counts.clear();
    frame.overflow_counts.clear();
    state.admission_us = 0;
    frame.frames_since_status = 0;
    frame.longest_interval = 0;

    LocalStateSnapshot snapshot = native.local_state();
    if (snapshot.account != frame.last_account) {
      base::Json record = base::Json::object();
      record.set("k", "account");
      record.set("id", snapshot.account ? base::Json(*snapshot.account) : base::Json());
      record.set("guid", snapshot.guid ? base::Json(*snapshot.guid) : base::Json());
      record.set("name", std::string(base::utf8_prefix(snapshot.name, 60)));
      testlog_write_line_locked(shared, state.segment, std::move(record), now);
      frame.last_account = snapshot.account;
    }
    state.snapshot = std::move(snapshot);

    const bool left_battle = state.phase_label == "battle_royale" && phase != "battle_royale";
    const bool too_big = state.segment->byte_count.load(std::memory_order_relaxed) > kTestLogRotateBytes;
    if (left_battle || too_big) {
      state.segment = new_test_log_segment(now, testlog_time, state.snapshot);
      if (!shared.try_send(TestLogMessage{std::nullopt, state.segment})) {
        shared.dropped.fetch_add(1, std::memory_order_relaxed);
      }
    }
    state.phase_label = std::string(phase);
  });
}

}  // namespace zarvok::app
