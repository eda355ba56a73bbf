#include "zarvok/app/diag/testlog.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "base/test_json.hpp"
#include "base/utf8.hpp"
#include "zarvok/app/diag/redaction.hpp"
#include "zarvok/app/diag/test_support.hpp"
#include "zarvok/app/diag/testlog/queue_only.hpp"
#include "zarvok/app/diag/testlog/shared.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"
#include "zarvok/app/diag/testlog_context.hpp"

namespace zarvok::app {
namespace {

using ::testing::ElementsAre;
using zarvok::test_support::parse_json;
using namespace zarvok::app::test_support;
using namespace zarvok::test_support;

std::string number_text(const base::Json& value) { return base::json_write(value); }

TEST(TestLogNumbers, TimesAreRoundedToTheMillisecondAndNeverInExponentForm) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {1700000000.0, "1700000000.0"},  // a whole second keeps its fraction; no "1.7e+09"
      {1704153600.5, "1704153600.5"},
      {1000000000.25, "1000000000.25"},
      {1704153600.0004, "1704153600.0"},  // rounded to the millisecond
      {0.00048828125, "0.0"},
      {0.0, "0.0"},
      {1e21, "1000000000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(testlog_time_value(c.seconds)), c.text) << c.seconds;
  // The drop record's time is not rounded.
  EXPECT_EQ(number_text(testlog_exact_number(1704153600.123456)), "1704153600.123456");
}

TEST(TestLogNames, StemsFollowTheUtcCalendar) {
  // Half a second after midnight UTC of 2 January 2024.
  EXPECT_EQ(test_log_stem(1704153600.5, 0x1f3a, 0), "20240102-000000-zcpp-1f3a-0");
  EXPECT_EQ(test_log_stem(951782400 + 3723, 7, 255), "20000229-010203-zcpp-7-ff");  // a leap day
  EXPECT_EQ(test_log_stem(-5, 1, 1), "19700101-000000-zcpp-1-1");
  // Two processes in the same second differ in the process id, one process in the segment number.
  EXPECT_NE(test_log_stem(1704153600, 100, 0), test_log_stem(1704153600, 101, 0));
  EXPECT_NE(test_log_stem(1704153600, 100, 0), test_log_stem(1704153600, 100, 1));
}

TEST(TestLogNames, SafeNamesAndSensitiveNames) {
  const std::string letters96(96, 'a');
  struct Case {
    std::optional<std::string_view> area;
    std::string name;
    std::string safe;
    bool sensitive;
  };
  const Case cases[] = {
      {"game", "c_relation_add", "c_relation_add", false},
      {"game", "s_relation_chat", "s_relation_chat", true},
      {"game", "c_relation_chat", "c_relation_chat", true},
      {"game", "s_change_Password", "s_change_Password", true},
      {"game", "s_xpwdy", "s_xpwdy", true},
      {"game", "c_sdkinit", "c_sdkinit", true},
      {"game", "s_get_ticket", "s_get_ticket", true},
      {"game", "s_TOKEN_refresh", "s_TOKEN_refresh", true},
      // The session log's redaction words and logins withhold arguments too.
      {"game", "s_set_senha", "s_set_senha", true},
      {"game", "c_secret_box", "c_secret_box", true},
      {"game", "s_Bearer", "s_Bearer", true},
      {"game", "s_authorization", "s_authorization", true},
      {"game", "c_cookie", "c_cookie", true},
      {"game", "s_passwd", "s_passwd", true},
      {"game", "s_login", "s_login", true},
      // Stems of credentials the words above miss.
      {"game", "s_verify_passcode", "s_verify_passcode", true},
      {"game", "s_session_key", "s_session_key", true},
      {"game", "s_authenticate", "s_authenticate", true},
      {"game", "s_reset_pw", "s_reset_pw", true},
      {"game", "s_api_KEY", "s_api_KEY", true},
      // Calls the catalogue knows: a credential field, or a call of the auth and login groups only.
      {"game", "s_connect_game", "s_connect_game", true},
      {"game", "c_heartbeat", "c_heartbeat", true},
      {"game", "s_heartbeat", "s_heartbeat", false},
      {"auth", "c_hello", "c_hello", true},
      {"login", "c_hello", "c_hello", true},
      {std::nullopt, "c_hello", "c_hello", false},
      {"game", letters96, letters96, false},
      {"game", letters96 + "a", "<invalid-name>", true},
      {"game", "c hello", "<invalid-name>", true},
      {"game", "c_inventário", "<invalid-name>", true},
      {"game", "c_<x>.y:z-w", "c_<x>.y:z-w", false},
      {"game", "", "", false},
  };
  for (const auto& c : cases) {
    const std::string safe = testlog_safe_name(c.name);
    EXPECT_EQ(safe, c.safe) << c.name;
    EXPECT_EQ(name_is_sensitive(c.area, safe), c.sensitive) << c.name;
  }
}

// ---- head record ----

struct SettingsTable {
  std::map<std::string, std::int64_t, std::less<>> values;
  std::function<std::optional<std::int64_t>(std::string_view)> lookup() const {
    return [this](std::string_view name) -> std::optional<std::int64_t> {
      auto found = values.find(name);
      if (found == values.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(TestLogHead, FirstSegmentBeforeLogin) {
  SettingsTable settings;
  const LocalStateSnapshot snapshot = capture_local_state(LocalStateView{nullptr, 77, settings.lookup()});
  EXPECT_EQ(snapshot, LocalStateSnapshot{});  // no profile: no account either
  auto segment = new_test_log_segment(1704153600.5, 0.0, snapshot);
  ASSERT_TRUE(segment->head_line.ends_with("\n"));
  EXPECT_EQ(segment->head_line,
            "{\"t\":1704153600.5,\"k\":\"head\",\"v\":1,\"platform\":\"pc\",\"guid\":null,\"name\":\"\","
            "\"session\":null,\"account\":null,\"runtime\":\"zcpp\",\"filename_timezone\":\"UTC\",\"clock\":0.0,"
            "\"settings\":{}}\n");
  EXPECT_TRUE(segment->stem.starts_with("20240102-000000-zcpp-"));
  EXPECT_TRUE(segment->stem.ends_with(fmt::format("-{:x}-{:x}", ::getpid(), segment->number)));
  auto next = new_test_log_segment(1704153600.5, 0.0, snapshot);
  EXPECT_EQ(next->number, segment->number + 1);
  EXPECT_NE(next->stem, segment->stem);
}

TEST(TestLogHead, SnapshotFromTheProfileAndSettings) {
  struct Case {
    const char* guid_json;
    std::optional<std::uint64_t> guid;
  };
  const Case cases[] = {{"12", 12},
                        {"-12", std::nullopt},
                        {"1.5", std::nullopt},
                        {"1e3", std::nullopt},
                        {"\"12\"", std::nullopt},
                        {"18446744073709551616", std::nullopt}};
  for (const auto& c : cases) {
    const base::Json profile = parse_json(fmt::format("{{\"guid\":{},\"name\":\"Ana\"}}", c.guid_json));
    EXPECT_EQ(capture_local_state(LocalStateView{&profile, std::nullopt, {}}).guid, c.guid) << c.guid_json;
  }

  std::string long_name;
  for (int i = 0; i < 70; ++i) long_name += "é";  // two bytes each: the cut counts characters
  base::Json profile = base::Json::object();
  profile.set("guid", 99);
  profile.set("name", long_name);
  SettingsTable settings{{{"fps_limit_pc", 144}, {"graphic_quality", 2}, {"other", 5}}};
  const LocalStateSnapshot snapshot = capture_local_state(LocalStateView{&profile, 5001, settings.lookup()});
  EXPECT_EQ(snapshot.name.size(), 120u);
  EXPECT_EQ(snapshot.account, 5001u);

  const base::Json head = parse_json(new_test_log_segment(1.0, 2.25, snapshot)->head_line);
  EXPECT_EQ(text_of(head, "guid"), "99");
  EXPECT_EQ(text_of(head, "account"), "5001");
  EXPECT_EQ(text_of(head, "clock"), "2.25");
  EXPECT_EQ(text_of(head, "settings"), "{\"fps_limit_pc\":144,\"graphic_quality\":2}");
}

// ---- lines ----

TEST(TestLogLines, TimeIsAddedLastOrReplacedInPlace) {
  QueueOnly q;
  base::Json record = base::Json::object();
  record.set("k", "gpu");
  record.set("x", "lost");
  testlog_write_line(q.log, q.segment, std::move(record), 1704153600.5);
  base::Json with_time = base::Json::object();
  with_time.set("t", 0);
  with_time.set("k", "x");
  testlog_write_line(q.log, q.segment, std::move(with_time), 2.0);
  EXPECT_THAT(q.drain(),
              ElementsAre("{\"k\":\"gpu\",\"x\":\"lost\",\"t\":1704153600.5}\n", "{\"t\":2.0,\"k\":\"x\"}\n"));
}

TEST(TestLogLines, RecordsLongerThanTheCapAreDroppedAndCounted) {
  QueueOnly q;
  // {"x":"...","t":1.0} is 16 bytes around the text.
  const std::string fits(kTestLogMaxRecordBytes - 16, 'a');
  for (const std::string& text : {fits, fits + "a"}) {
    base::Json record = base::Json::object();
    record.set("x", text);
    testlog_write_line(q.log, q.segment, std::move(record), 1.0);
  }
  const auto lines = q.drain();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kTestLogMaxRecordBytes + 1);  // with its line feed
  EXPECT_EQ(q.shared->dropped.load(), 1u);
}

TEST(TestLogLines, AFullQueueDropsWithoutWaiting) {
  QueueOnly q;
  for (int i = 0; i < 300; ++i) testlog_write_line(q.log, q.segment, base::Json::object(), 1.0);
  EXPECT_EQ(q.drain().size(), kTestLogQueueCapacity);
  EXPECT_EQ(q.shared->dropped.load(), 300 - kTestLogQueueCapacity);
}

TEST(TestLogLines, KeyValueLinesAreTheirRecordsWrittenAsEveryRecordIs) {
  struct Case {
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"memory", "rss 812 MB, commit 1204 MB, gpu 2210 MB"},
      {"", ""},
      {"gpu", "perda \"total\" em C:\\jogo/bin"},
      {"pc", std::string("tab\tcr\rnul", 11) + std::string(1, '\0') + "\x01\x1f\x7f"},
      {"pc_others", "first\nsecond\n"},
      {"\xC3\xA1udio", "a\xC3\xA7\xC3\xA3o \xF0\x9F\x8E\xAE"},
      {"bad\xFF", "bad \xC3\x28 \xE2\x82 byte"},
      {"pc", "cpu: 8 cores\npassword=hunter2\ngpu: 1"},
      {"stack", std::string(2000, 'f') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.value);
    QueueOnly q;
    TestLogKvRoute route(q.log);
    record_kv_event(c.key, c.value);
    const auto lines = q.drain();
    ASSERT_EQ(lines.size(), 1u);
    const base::Json written = parse_json(lines[0]);
    const base::Json* t = written.find("t");
    ASSERT_TRUE(t != nullptr && t->is_number());
    base::Json record = base::Json::object();
    record.set("k", base::utf8_lossy(c.key, base::Utf8Replace::each_byte));
    record.set("x", drop_secret_lines(c.value));
    record.set("t", *t);
    EXPECT_EQ(lines[0], testlog_serialize(record) + "\n");
  }
}

TEST(TestLogLines, KeyValueEventsOutsideAnyTestLogDoNothing) {
  // echo prints even without a test log.
  ::testing::internal::CaptureStdout();
  echo_kv_event("memory", "rss 12 MB");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "rss 12 MB\n");
}

// ---- the writer thread, with a writer the test controls ----

// Records what the writer thread hands it; can hold the thread inside a write until released.
struct FakeWriterState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TestLogMessage> messages;
  bool hold = false;
  bool inside = false;
  std::optional<TestLogError> fail_writes;
};

class FakeWriter final : public TestLogWriterOps {
 public:
  explicit FakeWriter(std::shared_ptr<FakeWriterState> state) : state_(std::move(state)) {}
  TestLogResult write(const TestLogMessage& message) override {
    std::unique_lock lock(state_->mutex);
    state_->inside = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return !state_->hold; });
    state_->inside = false;
    state_->messages.push_back(message);
    state_->changed.notify_all();
    if (state_->fail_writes) return std::unexpected(*state_->fail_writes);
    return {};
  }
  TestLogResult flush() override { return {}; }
  TestLogResult maintain(const std::atomic<bool>&, const std::atomic<bool>&) override { return {}; }
  TestLogResult prune(const std::atomic<bool>&) override { return {}; }

 private:
  std::shared_ptr<FakeWriterState> state_;
};

TestLogNativeState start_with_fake(std::shared_ptr<FakeWriterState> state, TestLogTimings timings = {}) {
  TestLogNativeState native;
  start_test_log_with(native, LocalStateView{}, std::nullopt, std::make_unique<FakeWriter>(std::move(state)), timings);
  return native;
}

// Whether the writer has been handed `count` messages within `limit`.
bool messages_arrive(FakeWriterState& state, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(state.mutex);
  return state.changed.wait_for(lock, limit, [&] { return state.messages.size() >= count; });
}

std::size_t messages_now(FakeWriterState& state) {
  std::lock_guard lock(state.mutex);
  return state.messages.size();
}

TEST(TestLogWriterThread, LinesBelowTheWakeMarkWaitForTheWritersTimer) {
  auto state = std::make_shared<FakeWriterState>();
  TestLogTimings timings;
  timings.flush_every = std::chrono::seconds(1);
  TestLogNativeState native = start_with_fake(state, timings);
  ASSERT_TRUE(messages_arrive(*state, 1, std::chrono::seconds(5)));  // the first file, at once
  std::this_thread::sleep_for(std::chrono::milliseconds(50));        // the writer settles into its sleep
  for (int i = 0; i < 10; ++i) record_kv_event("memory", std::to_string(i));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(messages_now(*state), 1u);  // nobody woke the writer for them
  EXPECT_TRUE(messages_arrive(*state, 11, std::chrono::seconds(5)));
  EXPECT_EQ(native.handle->shared->dropped.load(), 0u);
  EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);
}

TEST(TestLogWriterThread, TheWakeMarkANewFileAndTheFinishWakeTheWriter) {
  // The writer's timer is far off: only a wake gets these messages written in time, and the finish answered.
  TestLogTimings timings;
  timings.flush_every = std::chrono::seconds(60);
  struct Case {
    const char* name;
    std::size_t sent;  // messages queued after the first file
    bool new_file;     // the last of them opens a new file
  };
  const Case cases[] = {
      {"lines up to the wake mark", TestLogShared::kWakeMark, false},
      {"a new file after a few lines", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<FakeWriterState>();
    TestLogNativeState native = start_with_fake(state, timings);
    ASSERT_TRUE(messages_arrive(*state, 1, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TestLogShared& shared = *native.handle->shared;
    const std::size_t lines = c.new_file ? c.sent - 1 : c.sent;
    for (std::size_t i = 0; i < lines; ++i) record_kv_event("memory", std::to_string(i));
    if (c.new_file) {
      ASSERT_TRUE(shared.try_send(TestLogMessage{std::nullopt, new_test_log_segment(2.0, 1.0, {})}));
    }
    EXPECT_TRUE(messages_arrive(*state, 1 + c.sent, std::chrono::seconds(10)));
    for (int i = 0; i < 3; ++i) record_kv_event("memory", "before the end");
    const auto finishing = std::chrono::steady_clock::now();
    EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);  // within the 2 s finish wait
    EXPECT_LT(std::chrono::steady_clock::now() - finishing, std::chrono::seconds(2));
    EXPECT_EQ(messages_now(*state), 1 + c.sent + 3);
    EXPECT_EQ(shared.dropped.load(), 0u);
  }
}

TEST(TestLogWriterThread, ReusedLineBuffersCarryNothingOfTheirOldLines) {
  auto state = std::make_shared<FakeWriterState>();
  TestLogTimings timings;
  timings.flush_every = std::chrono::milliseconds(10);
  TestLogNativeState native = start_with_fake(state, timings);
  ASSERT_TRUE(messages_arrive(*state, 1, std::chrono::seconds(5)));
  // Each line is written (and its buffer handed back) before the next is made, long lines before short ones.
  const std::size_t sizes[] = {900, 300, 5, 0, 700, 2000, 1};
  std::size_t written = 1;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string value(sizes[i], static_cast<char>('a' + i));
    if (i % 2 == 0) {
      record_kv_event("memory", value);
    } else {
      base::Json record = base::Json::object();
      record.set("x", value);
      testlog_write_line(*native.handle, native.handle->shared->admission.segment, std::move(record), 1.0);
    }
    ASSERT_TRUE(messages_arrive(*state, ++written, std::chrono::seconds(5)));
  }
  EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);
  std::lock_guard lock(state->mutex);
  ASSERT_EQ(state->messages.size(), 1 + std::size(sizes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string& line = *state->messages[1 + i].line;
    EXPECT_TRUE(line.starts_with(i % 2 == 0 ? R"({"k":"memory","x":")" : R"({"x":")")) << line;
    EXPECT_EQ(text_of(parse_json(line), "x"), std::string(sizes[i], static_cast<char>('a' + i)));
  }
}

TEST(TestLogWriterThread, OverflowIsReportedByOneDropRecordBeforeTheNextLine) {
  auto state = std::make_shared<FakeWriterState>();
  state->hold = true;
  TestLogNativeState native = start_with_fake(state);
  ASSERT_TRUE(native.handle);
  {
    // The writer takes the first segment's open message and stays inside that write.
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->inside; });
  }
  for (int i = 0; i < 300; ++i) record_kv_event("memory", std::to_string(i));
  {
    std::lock_guard lock(state->mutex);
    state->hold = false;
  }
  state->changed.notify_all();
  EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);

  std::lock_guard lock(state->mutex);
  ASSERT_EQ(state->messages.size(), 1 + 1 + kTestLogQueueCapacity);
  EXPECT_FALSE(state->messages[0].line);  // the first file is opened at once
  const base::Json drop = parse_json(*state->messages[1].line);
  EXPECT_EQ(text_of(drop, "k"), "drop");
  EXPECT_EQ(text_of(drop, "records"), std::to_string(300 - kTestLogQueueCapacity));
  // Written plus dropped equals offered: every admitted line arrives, in order.
  for (std::size_t i = 0; i < kTestLogQueueCapacity; ++i) {
    EXPECT_EQ(text_of(parse_json(*state->messages[2 + i].line), "x"), std::to_string(i));
  }
}

TEST(TestLogWriterThread, FinishTimesOutOnAStuckWriter) {
  auto state = std::make_shared<FakeWriterState>();
  state->hold = true;
  TestLogTimings timings;
  timings.finish_wait = std::chrono::milliseconds(100);
  TestLogNativeState native = start_with_fake(state, timings);
  ::testing::internal::CaptureStderr();
  const auto error = finish_test_log(*native.handle);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, TestLogError::Kind::timed_out);
  EXPECT_EQ(printed, "testlog: testlog flush timed out\n");
  EXPECT_EQ(finish_test_log(*native.handle)->message, "testlog flush timed out");  // still no reply
  {
    std::lock_guard lock(state->mutex);
    state->hold = false;
  }
  state->changed.notify_all();
  // Once unstuck, the writer drains and answers late; wait for it so it does not outlive the test.
  TestLogReply& reply = *native.handle->shared->reply;
  std::unique_lock lock(reply.mutex);
  EXPECT_TRUE(reply.ready.wait_for(lock, std::chrono::seconds(10), [&] { return reply.sent; }));
}

TEST(TestLogWriterThread, OnlyTheFirstErrorIsPrintedWhileRunningAndAgainAtFinish) {
  auto state = std::make_shared<FakeWriterState>();
  state->fail_writes = TestLogError{TestLogError::Kind::io, "disk full"};
  ::testing::internal::CaptureStderr();
  TestLogNativeState native = start_with_fake(state);
  for (int i = 0; i < 5; ++i) record_kv_event("pc", "x");
  const auto error = finish_test_log(*native.handle);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "disk full");
  EXPECT_EQ(printed, "testlog: disk full\ntestlog: disk full\n");
  EXPECT_EQ(native.handle->shared->errors.load(), 6u);  // the open message and five lines
}

TEST(TestLogWriterThread, NothingIsAdmittedAfterFinish) {
  auto state = std::make_shared<FakeWriterState>();
  TestLogNativeState native = start_with_fake(state);
  EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);
  record_kv_event("gpu", "late");
  EXPECT_EQ(native.handle->shared->dropped.load(), 0u);
  std::lock_guard lock(state->mutex);
  EXPECT_EQ(state->messages.size(), 1u);
}

TEST(TestLogWriterThread, TheOwnerEndingStopsDrainsAndJoinsTheWriter) {
  auto state = std::make_shared<FakeWriterState>();
  std::weak_ptr<TestLogShared> shared;
  {
    TestLogNativeState native = start_with_fake(state);
    shared = native.handle->shared;
    record_kv_event("pc", "admitted before the end");
  }                               // no finish_test_log: the owner's end asks the writer to stop and joins it
  EXPECT_TRUE(shared.expired());  // the writer thread is gone, and with it its share of the log
  EXPECT_FALSE(current_test_log());
  std::lock_guard lock(state->mutex);
  ASSERT_EQ(state->messages.size(), 2u);
  EXPECT_EQ(text_of(parse_json(*state->messages[1].line), "x"), "admitted before the end");
}

TEST(TestLogKvRoutes, TheNewestRouteWinsAndAnEndingRouteClearsOnlyItself) {
  QueueOnly first;
  QueueOnly second;
  std::optional<TestLogKvRoute> old_route(std::in_place, first.log);
  {
    TestLogKvRoute new_route(second.log);
    record_kv_event("memory", "to the second");
    old_route.reset();  // the older route ends while the newer one lives
    record_kv_event("memory", "still the second");
  }
  record_kv_event("memory", "nowhere");
  EXPECT_TRUE(first.drain().empty());
  EXPECT_EQ(second.drain().size(), 2u);
  EXPECT_FALSE(current_test_log());
}

// ---- real files ----

TEST(TestLogFiles, AFreshUserFolderGetsTheFolderTheLockFileAndAHeadFirst) {
  ScratchDir user;
  TestLogNativeState native;
  start_test_log(native, LocalStateView{}, std::nullopt, user.path());
  ASSERT_TRUE(native.handle);
  EXPECT_EQ(native.phase_label, "connecting");
  const auto folder = test_log_folder(user.path());

  std::vector<std::filesystem::path> live;
  for (int i = 0; i < 500 && live.empty(); ++i) {
    live = files_ending(folder, ".jsonl");
    if (live.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(live.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / ".writer.lock"));
  EXPECT_FALSE(flock_free(live[0])) << "the live segment must be locked by its writer";

  record_kv_event("gpu", "perda \"total\"\n");
  echo_kv_event("memory", std::string("bad \xff byte"));
  EXPECT_EQ(finish_test_log(*native.handle), std::nullopt);

  EXPECT_TRUE(flock_free(live[0]));
  const auto keys = python_line_keys(live[0]);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_THAT(keys[0], ElementsAre("t", "k", "v", "platform", "guid", "name", "session", "account", "runtime",
                                   "filename_timezone", "clock", "settings"));
  EXPECT_THAT(keys[1], ElementsAre("k", "x", "t"));
  const auto records = read_records(live[0]);
  EXPECT_EQ(text_of(records[1], "k"), "gpu");
  EXPECT_EQ(text_of(records[1], "x"), "perda \"total\"\n");
  EXPECT_EQ(text_of(records[2], "x"), "bad \xEF\xBF\xBD byte");
  EXPECT_THAT(live[0].filename().string(), ::testing::HasSubstr(fmt::format("-zcpp-{:x}-", ::getpid())));
}

TEST(TestLogFiles, ANewSegmentClosesTheOldFileBeforeOpeningTheNext) {
  ScratchDir dir;
  TestLogWriter writer(dir.path() / "testlog");
  auto first = new_test_log_segment(1704153600, 0, {});
  auto second = new_test_log_segment(1704153601, 1, {});
  const auto first_path = dir.path() / "testlog" / (first->stem + ".jsonl");
  const auto second_path = dir.path() / "testlog" / (second->stem + ".jsonl");

  ASSERT_TRUE(write_test_log_message(writer, TestLogMessage{std::nullopt, first}));
  ASSERT_TRUE(write_test_log_message(writer, TestLogMessage{std::nullopt, first}));  // writes nothing more
  ASSERT_TRUE(write_test_log_message(writer, TestLogMessage{"{\"k\":\"a\"}\n", first}));
  EXPECT_FALSE(flock_free(first_path));
  ASSERT_TRUE(write_test_log_message(writer, TestLogMessage{"{\"k\":\"b\"}\n", second}));
  EXPECT_TRUE(flock_free(first_path));
  EXPECT_FALSE(flock_free(second_path));
  EXPECT_EQ(read_file(first_path), first->head_line + "{\"k\":\"a\"}\n");
  EXPECT_EQ(first->byte_count.load(), first->head_line.size() + 10);
  ASSERT_TRUE(flush_test_log_writer(writer));
  EXPECT_EQ(read_file(second_path), second->head_line + "{\"k\":\"b\"}\n");
}

TEST(TestLogFiles, CreationErrors) {
  ScratchDir dir;
  const auto folder = dir.path() / "testlog";
  std::filesystem::create_directories(folder / ".writer.lock");  // a directory in the lock file's place
  TestLogWriter writer(folder);
  auto segment = new_test_log_segment(1704153600, 0, {});
  auto result = write_test_log_message(writer, TestLogMessage{std::nullopt, segment});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "testlog coordination is not a regular file");
  EXPECT_TRUE(files_ending(folder, ".jsonl").empty());

  std::filesystem::remove(folder / ".writer.lock");
  std::filesystem::create_symlink(dir.path() / "elsewhere", folder / ".writer.lock");
  result = write_test_log_message(writer, TestLogMessage{std::nullopt, segment});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "testlog coordination is not a regular file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));

  // A pipe would make an ordinary open wait for a reader for ever.
  std::filesystem::remove(folder / ".writer.lock");
  ASSERT_EQ(::mkfifo((folder / ".writer.lock").c_str(), 0644), 0);
  result = write_test_log_message(writer, TestLogMessage{std::nullopt, segment});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "testlog coordination is not a regular file");
  EXPECT_TRUE(files_ending(folder, ".jsonl").empty());

  std::filesystem::remove(folder / ".writer.lock");
  write_file(folder / (segment->stem + ".jsonl"), "someone else's\n");
  result = write_test_log_message(writer, TestLogMessage{std::nullopt, segment});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, TestLogError::Kind::already_exists);
  EXPECT_EQ(read_file(folder / (segment->stem + ".jsonl")), "someone else's\n");
}

TEST(TestLogFiles, CoordinationDirectoryIsReportedWhileRunningAndAtFinish) {
  ScratchDir user;
  std::filesystem::create_directories(test_log_folder(user.path()) / ".writer.lock");
  ::testing::internal::CaptureStderr();
  TestLogNativeState native;
  start_test_log(native, LocalStateView{}, std::nullopt, user.path());
  record_kv_event("pc", "x");
  const auto error = finish_test_log(*native.handle);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(error);
  EXPECT_EQ(printed,
            "testlog: testlog coordination is not a regular file\n"
            "testlog: testlog coordination is not a regular file\n");
  EXPECT_TRUE(files_ending(test_log_folder(user.path()), ".jsonl").empty());
}

// ---- contexts ----

TEST(TestLogContexts, ASetContextInsideAMutedScopeStaysMuted) {
  QueueOnly q;
  {
    TestLogContextScope muted(TestLogContextMuted{});
    {
      TestLogContextScope set(TestLogContextSet{q.log, std::make_shared<LocalEntityCell>()});
      EXPECT_TRUE(testlog_context_muted());
    }
    EXPECT_TRUE(testlog_context_muted());
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(testlog_current_context()));
  {
    TestLogContextScope set(TestLogContextSet{q.log, nullptr});
    EXPECT_TRUE(std::holds_alternative<TestLogContextSet>(testlog_current_context()));
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(testlog_current_context()));
}

}  // namespace
}  // namespace zarvok::app
