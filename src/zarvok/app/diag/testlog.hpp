// The test log: every run writes small JSON records, one per line, into files under "<user folder>/testlog".
//
// Producers on any thread build a record and admit it without ever waiting: the admission lock is only tried,
// the bounded queue (256 lines) is only tried, and a record that cannot be admitted is counted as dropped. One
// writer thread, "local testlog", owns the files: it writes the lines, flushes twice a second, and between
// messages compresses finished files into gzip files and deletes old ones (testlog/writer.hpp).
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/json.hpp"

namespace zarvok::app {

// Four lowercase letters naming this client's implementation: in every file name and in the head record.
inline constexpr std::string_view kTestLogRuntimeTag = "zcpp";
// Longest JSON text of one record; longer records are dropped before the queue.
inline constexpr std::size_t kTestLogMaxRecordBytes = 16383;
inline constexpr std::size_t kTestLogQueueCapacity = 256;
// A segment that has grown past this many bytes is replaced at the next second boundary.
inline constexpr std::uint64_t kTestLogRotateBytes = 50331648;

struct TestLogShared;

// The handle producers use; one per process.
struct TestLog {
  std::shared_ptr<TestLogShared> shared;
};

// One file of the test log. Immutable but for the byte count, which the writer raises.
struct TestLogSegment {
  std::string stem;       // "20240102-000000-zcpp-1f3a-0"
  std::string head_line;  // the head record's JSON text and a line feed
  std::uint64_t number = 0;
  std::atomic<std::uint64_t> byte_count{0};
};
using TestLogSegmentRef = std::shared_ptr<TestLogSegment>;

// The unit of the writer queue. A message without a line asks the writer to open the segment's file now.
struct TestLogMessage {
  std::optional<std::string> line;
  TestLogSegmentRef segment;
};

// The one error of the test log: what kind of failure, and the exact text reported for it ("cannot write
// /home/p/testlog/x.jsonl: No space left on device", "testlog flush timed out").
struct TestLogError {
  enum class Kind : std::uint8_t { other, io, not_found, already_exists, would_block, timed_out };
  Kind kind = Kind::other;
  std::string message;

  const std::string& text() const { return message; }
  friend bool operator==(const TestLogError&, const TestLogError&) = default;
};

// ---- local state and the head record ----

// What the head record says about the local player.
struct LocalStateSnapshot {
  std::optional<std::uint64_t> guid;
  std::string name;  // at most 60 characters
  std::optional<std::uint64_t> account;
  std::optional<std::int64_t> graphic_quality;
  std::optional<std::int64_t> fps_limit_pc;
  std::optional<std::int64_t> beta_lite;
  std::optional<std::int64_t> effect_level;
  friend bool operator==(const LocalStateSnapshot&, const LocalStateSnapshot&) = default;
};

// The runtime state the snapshot is taken from, as Native holds it.
struct LocalStateView {
  const base::Json* profile = nullptr;   // the local player's profile as the server sent it; null before login
  std::optional<std::uint64_t> account;  // the local account identifier kept with the profile
  // Current value of a game setting by exact name.
  std::function<std::optional<std::int64_t>(std::string_view)> game_setting;
};

LocalStateSnapshot capture_local_state(const LocalStateView& native);

// Makes the next segment of the process: number from the process-wide counter, stem from the creation time
// (seconds since 1970 UTC) and the process id, head line from the snapshot and the test-log clock.
TestLogSegmentRef new_test_log_segment(double created, double clock, const LocalStateSnapshot& snapshot);

// "YYYYMMDD-hhmmss-<tag>-<pid hex>-<number hex>" for a creation time in seconds since 1970 UTC.
std::string test_log_stem(double created, std::uint64_t pid, std::uint64_t number);

// A time in seconds as the records write it: rounded to the millisecond (halves away from zero), the shortest
// decimal that reads back as the same double, never in exponent form, a whole second with ".0"; null when
// not finite.
base::Json testlog_time_value(double seconds);
// The same number form without the rounding.
base::Json testlog_exact_number(double value);

// Seconds since 1970-01-01 UTC from the precise system clock; 0 before 1970.
double testlog_wall_clock();

// ---- start and finish ----

struct LocalEntityCell;
class TestLogCallHook;

// While it lives, record_kv_event writes into its test log (the newest route wins; a route that ends clears
// only itself). The test log of a run holds one; threads that are not handed the log reach it this way.
class TestLogKvRoute {
 public:
  TestLogKvRoute() = default;
  explicit TestLogKvRoute(TestLog log);
  TestLogKvRoute(TestLogKvRoute&& other) noexcept : log_(std::exchange(other.log_, nullptr)) {}
  TestLogKvRoute& operator=(TestLogKvRoute&& other) noexcept;
  TestLogKvRoute(const TestLogKvRoute&) = delete;
  TestLogKvRoute& operator=(const TestLogKvRoute&) = delete;
  ~TestLogKvRoute();

 private:
  std::shared_ptr<TestLogShared> log_;
};

// What Native keeps of the test log. It owns the writer thread: when it ends, the writer is asked to stop (as
// finish_test_log does, if that has not happened yet), drains what was admitted, and is joined.
struct TestLogNativeState {
  std::optional<TestLog> handle;
  std::string phase_label = "connecting";
  std::shared_ptr<LocalEntityCell> local_entity;
  std::shared_ptr<TestLogCallHook> call_hook;  // the session layer's recording interface
  TestLogKvRoute kv_route;
  std::jthread writer;  // "local testlog"; declared last, so it is joined first
};

// Intervals of the writer thread; tests shorten them.
struct TestLogTimings {
  std::chrono::milliseconds flush_every{500};
  std::chrono::milliseconds maintain_every{5000};
  std::chrono::milliseconds finish_wait{2000};
};

class TestLogWriterOps;

// Starts the test log at the boot of Native: the writer thread, the first segment (its file is created at once)
// and the route of record_kv_event. On failure to start the thread the run has no test log.
// `local_entity_id`: the identifier of the local player's combat row, when there is one.
void start_test_log(TestLogNativeState& native, const LocalStateView& state,
                    std::optional<std::uint64_t> local_entity_id, const std::filesystem::path& user_folder);

// The same with a given writer and timings.
void start_test_log_with(TestLogNativeState& native, const LocalStateView& state,
                         std::optional<std::uint64_t> local_entity_id, std::unique_ptr<TestLogWriterOps> writer,
                         const TestLogTimings& timings);

// Stops admission, lets the writer drain and waits for its result (at most the finish wait, 2 s). An error is
// printed as "testlog: {}" on standard error and returned. The writer thread is joined when its owner ends.
std::optional<TestLogError> finish_test_log(const TestLog& log);

// The test-log folder of a user folder.
std::filesystem::path test_log_folder(const std::filesystem::path& user_folder);

// Sets the maintenance-enabled flag (on while connecting or in the lobby).
void set_test_log_maintenance(const TestLog& log, bool enabled);

// Seconds since the test log was created, on the monotonic clock.
double test_log_clock(const TestLog& log);

// ---- producers ----

// Adds "t" (replacing it in place when present, else last), serialises the record and queues it. Called with
// the admission lock held, after checking the stop flag. Too long or refused records are counted as dropped.
void testlog_write_line(const TestLog& log, const TestLogSegmentRef& segment, base::Json record, double t);

// A key/value note {"k","x","t"} from any thread. A note whose key names a credential is not written; lines of
// the value that mention one are left out (drop_secret_lines).
void record_kv_event(std::string_view key, std::string_view value);
// Prints the value and a line feed on standard output, then records it.
void echo_kv_event(std::string_view key, std::string_view value);
// The renderer's slow-step report: records the text under "slow".
void slow_report_hook(std::string_view text);

// The handle of the newest live route, if any.
std::optional<TestLog> current_test_log();

// ---- names ----

// A name as the records write it: unchanged when it is at most 96 bytes of ASCII letters, digits and
// "-.:<>_", "" when empty, otherwise "<invalid-name>".
std::string testlog_safe_name(std::string_view name);
// Whether a call's arguments must be withheld, judged before anything is formatted: the "auth" or "login" area,
// an invalid name, a name that mentions a secret (chat, passwords, tokens, tickets, keys, cookies, logins...), or
// a call the protocol catalogue puts in the auth or login group (whatever area the caller names) or gives a
// field named like a credential (s_connect_game's "ticket").
bool name_is_sensitive(std::optional<std::string_view> area, std::string_view safe_name);

}  // namespace zarvok::app

template <>
struct fmt::formatter<zarvok::app::TestLogError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const zarvok::app::TestLogError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(error.text(), context);
  }
};
