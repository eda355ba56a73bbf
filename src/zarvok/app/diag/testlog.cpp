#include "zarvok/app/diag/testlog.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/sync.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "zarvok/app/diag/redaction.hpp"
#include "zarvok/app/diag/testlog/shared.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"
#include "zarvok/app/diag/testlog_context.hpp"
#include "zarvok/app/diag/testlog_recorder.hpp"

namespace zarvok::app {

// ---- numbers and times ----

namespace {

std::string fixed_shortest(double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

base::Json testlog_exact_number(double value) {
  if (!std::isfinite(value)) return base::Json();
  return base::Json(base::JsonNumber{fixed_shortest(value)});
}

base::Json testlog_time_value(double seconds) {
  if (!std::isfinite(seconds)) return base::Json();
  return testlog_exact_number(std::round(seconds * 1000.0) / 1000.0);
}

double testlog_wall_clock() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(since).count();
  return seconds < 0 ? 0.0 : seconds;
}

std::string testlog_serialize(const base::Json& record) { return base::json_write(record); }

// ---- segments and the head record ----

namespace {

std::atomic<std::uint64_t> g_segment_counter{0};

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// A number written as plain digits (no sign, fraction or exponent) that fits 64 bits.
std::optional<std::uint64_t> plain_unsigned(const base::Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return base::parse_uint<std::uint64_t>(value->as_number()->text);
}

}  // namespace

std::string test_log_stem(double created, std::uint64_t pid, std::uint64_t number) {
  std::uint64_t whole = 0;
  if (created > 0) {
    whole = created >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(created);
  }
  std::int64_t year;
  unsigned month, day;
  civil_from_days(static_cast<std::int64_t>(whole / 86400), year, month, day);
  const std::uint64_t of_day = whole % 86400;
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{}-{:x}-{:x}", year, month, day, of_day / 3600, of_day / 60 % 60,
                     of_day % 60, kTestLogRuntimeTag, pid, number);
}

LocalStateSnapshot capture_local_state(const LocalStateView& native) {
  LocalStateSnapshot snapshot;
  if (native.profile != nullptr) {
    snapshot.guid = plain_unsigned(native.profile->find("guid"));
    if (const base::Json* name = native.profile->find("name"); name != nullptr && name->is_string()) {
      snapshot.name = base::utf8_prefix(*name->as_string(), 60);
    }
    snapshot.account = native.account;
  }
  if (native.game_setting) {
    snapshot.graphic_quality = native.game_setting("graphic_quality");
    snapshot.fps_limit_pc = native.game_setting("fps_limit_pc");
    snapshot.beta_lite = native.game_setting("beta_lite");
    snapshot.effect_level = native.game_setting("effect_level");
  }
  return snapshot;
}

TestLogSegmentRef new_test_log_segment(double created, double clock, const LocalStateSnapshot& snapshot) {
  auto segment = std::make_shared<TestLogSegment>();
  segment->number = g_segment_counter.fetch_add(1, std::memory_order_relaxed);

  auto optional_number = [](const auto& value) { return value ? base::Json(*value) : base::Json(); };
  base::Json head = base::Json::object();
  head.set("t", testlog_time_value(created));
  head.set("k", "head");
  head.set("v", 1);
  head.set("platform", "pc");
  head.set("guid", optional_number(snapshot.guid));
  head.set("name", std::string(base::utf8_prefix(snapshot.name, 60)));
  head.set("session", nullptr);
  head.set("account", optional_number(snapshot.account));
  head.set("runtime", kTestLogRuntimeTag);
  head.set("filename_timezone", "UTC");
  head.set("clock", testlog_time_value(clock));
  base::Json settings = base::Json::object();
  if (snapshot.beta_lite) settings.set("beta_lite", *snapshot.beta_lite);
  if (snapshot.effect_level) settings.set("effect_level", *snapshot.effect_level);
  if (snapshot.fps_limit_pc) settings.set("fps_limit_pc", *snapshot.fps_limit_pc);
  if (snapshot.graphic_quality) settings.set("graphic_quality", *snapshot.graphic_quality);
  head.set("settings", std::move(settings));
  segment->head_line = testlog_serialize(head) + "\n";

  segment->stem = test_log_stem(created, static_cast<std::uint64_t>(::getpid()), segment->number);
  return segment;
}

// ---- the queue ----

bool TestLogShared::try_send(TestLogMessage message) {
  if (receiver_gone.load(std::memory_order_acquire)) return false;
  const bool new_file = !message.line;
  if (!queue.try_push(std::move(message))) return false;
  if (!new_file && queue.approx_size() < kWakeMark) return true;  // the writer takes it on its next pass
  // Either the writer sees this message when it last looks at the queue before sleeping, or this sees it asleep.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (writer_asleep.load(std::memory_order_relaxed) && writer_asleep.exchange(false, std::memory_order_relaxed)) {
    wake_writer();
  }
  return true;
}

void TestLogShared::wake_writer() {
  {
    std::lock_guard lock(wake_mutex);
    wake_pending = true;
  }
  // Notified after the mutex is released, so the woken writer does not wait for it again.
  wake.notify_one();
}

namespace {

// Queues one record's JSON text (without its line feed); too long or refused texts count as dropped.
void send_record_text(TestLogShared& shared, const TestLogSegmentRef& segment, std::string text) {
  if (text.size() > kTestLogMaxRecordBytes) {
    shared.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  text += '\n';
  if (!shared.try_send(TestLogMessage{std::move(text), segment}))
    shared.dropped.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void testlog_write_line_locked(TestLogShared& shared, const TestLogSegmentRef& segment, base::Json record, double t) {
  record.set("t", testlog_time_value(t));
  std::string text = shared.line_buffer();
  text.reserve(256);
  base::json_write_to(text, record);
  send_record_text(shared, segment, std::move(text));
}

void testlog_write_line(const TestLog& log, const TestLogSegmentRef& segment, base::Json record, double t) {
  testlog_write_line_locked(*log.shared, segment, std::move(record), t);
}

// ---- the route of key/value events ----

namespace {

base::Guarded<std::optional<TestLog>>& kv_slot() {
  static base::Guarded<std::optional<TestLog>> slot;
  return slot;
}

}  // namespace

TestLogKvRoute::TestLogKvRoute(TestLog log) : log_(log.shared) { *kv_slot().lock() = std::move(log); }

TestLogKvRoute& TestLogKvRoute::operator=(TestLogKvRoute&& other) noexcept {
  if (this != &other) {
    TestLogKvRoute old(std::move(*this));
    log_ = std::exchange(other.log_, nullptr);
  }
  return *this;
}

TestLogKvRoute::~TestLogKvRoute() {
  if (!log_) return;
  auto slot = kv_slot().lock();
  if (*slot && slot->value().shared == log_) slot->reset();
}

std::optional<TestLog> current_test_log() { return *kv_slot().lock(); }

namespace {

// The key/value record's JSON text up to the value of "t".
std::string kv_record_head(TestLogShared& shared, std::string_view key, std::string_view value) {
  // Bytes that are not UTF-8 become U+FFFD, so the line always reads back as JSON.
  std::string lossy_key;
  if (!base::utf8_valid(key)) {
    lossy_key = base::utf8_lossy(key, base::Utf8Replace::each_byte);
    key = lossy_key;
  }
  std::string kept_value;
  if (!base::utf8_valid(value) || mentions_secret(value)) {
    kept_value = drop_secret_lines(value);
    value = kept_value;
  }
  // Written as testlog_serialize writes the record {"k": key, "x": value, "t": ...}, without building it.
  std::string text = shared.line_buffer();
  text.reserve(key.size() + value.size() + 48);
  text += R"({"k":)";
  base::json_escape_string(text, key);
  text += R"(,"x":)";
  base::json_escape_string(text, value);
  text += R"(,"t":)";
  return text;
}

}  // namespace

void record_kv_event(std::string_view key, std::string_view value) {
  // A note named like a credential is not written at all; in any other, the lines that mention one are left out.
  if (mentions_secret(key)) return;
  const std::optional<TestLog> log = current_test_log();
  if (!log) return;
  TestLogShared& shared = *log->shared;
  if (shared.stop.load(std::memory_order_acquire)) return;
  std::string text = kv_record_head(shared, key, value);
  testlog_admit(shared, [&](AdmissionState& state) {
    const base::Json t = testlog_time_value(testlog_wall_clock());
    text += t.is_number() ? std::string_view(t.as_number()->text) : std::string_view("null");
    text += '}';
    send_record_text(shared, state.segment, std::move(text));
  });
}

void echo_kv_event(std::string_view key, std::string_view value) {
  std::string line(value);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  record_kv_event(key, value);
}

void slow_report_hook(std::string_view text) { record_kv_event("slow", text); }

// ---- start and finish ----

std::filesystem::path test_log_folder(const std::filesystem::path& user_folder) { return user_folder / "testlog"; }

void start_test_log(TestLogNativeState& native, const LocalStateView& state,
                    std::optional<std::uint64_t> local_entity_id, const std::filesystem::path& user_folder) {
  start_test_log_with(native, state, local_entity_id, std::make_unique<TestLogWriter>(test_log_folder(user_folder)),
                      TestLogTimings{});
}

void start_test_log_with(TestLogNativeState& native, const LocalStateView& state,
                         std::optional<std::uint64_t> local_entity_id, std::unique_ptr<TestLogWriterOps> writer,
                         const TestLogTimings& timings) {
  LocalStateSnapshot snapshot = capture_local_state(state);
  TestLogSegmentRef first = new_test_log_segment(testlog_wall_clock(), 0.0, snapshot);

  auto shared = std::make_shared<TestLogShared>();
  shared->admission.snapshot = std::move(snapshot);
  shared->admission.segment = first;
  shared->admission.phase_label = "connecting";
  shared->finish_wait = timings.finish_wait;

  std::jthread thread;
  try {
    thread = base::spawn_worker("local testlog",
                                [shared, writer = std::move(writer), timings](std::stop_token stop) mutable {
                                  run_test_log_writer(std::move(shared), std::move(writer), timings, std::move(stop));
                                });
  } catch (const std::system_error& error) {
    base::log_line(base::LogLevel::error, "testlog", fmt::format("testlog: {}", error.what()));
    return;
  }

  (void)shared->try_send(TestLogMessage{std::nullopt, first});

  TestLog log{shared};
  native.handle = log;
  native.phase_label = "connecting";
  native.local_entity = std::make_shared<LocalEntityCell>();
  refresh_local_entity(*native.local_entity, local_entity_id);
  native.call_hook = std::make_shared<TestLogCallHook>(log);
  native.kv_route = TestLogKvRoute(log);
  native.writer = std::move(thread);
}

std::optional<TestLogError> finish_test_log(const TestLog& log) {
  TestLogShared& shared = *log.shared;
  shared.stop.store(true, std::memory_order_release);
  shared.wake_writer();

  std::optional<TestLogError> outcome;
  std::unique_lock finish(shared.finish_lock, std::try_to_lock);
  if (!finish.owns_lock()) {
    outcome = TestLogError{TestLogError::Kind::other, "testlog shutdown already in progress"};
  } else {
    TestLogReply& reply = *shared.reply;
    std::unique_lock lock(reply.mutex);
    const bool answered = reply.ready.wait_for(lock, shared.finish_wait, [&] { return reply.sent || reply.closed; });
    if (!answered || !reply.sent) {
      outcome = TestLogError{TestLogError::Kind::timed_out, "testlog flush timed out"};
    } else if (reply.error) {
      outcome = reply.error;
    }
  }
  if (outcome) base::log_line(base::LogLevel::error, "testlog", fmt::format("testlog: {}", *outcome));
  return outcome;
}

void set_test_log_maintenance(const TestLog& log, bool enabled) {
  log.shared->maintenance_enabled.store(enabled, std::memory_order_release);
}

double test_log_clock(const TestLog& log) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - log.shared->created).count();
}

}  // namespace zarvok::app
