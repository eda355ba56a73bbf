// The test-log writer: the only code that touches test-log files.
//
// Between processes sharing one folder, the coordination file ".writer.lock" is locked exclusively while a
// writer creates and locks a new file and while a maintenance pass claims a file, so a pass sees every file
// either locked by its live writer or finished. Each open segment file stays exclusively locked (flock) by its
// writer until it is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "platform/file_lock.hpp"
#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

using TestLogResult = std::expected<void, TestLogError>;

// What the writer thread drives. Dropping it writes out its buffer (errors ignored) and closes the file.
class TestLogWriterOps {
 public:
  virtual ~TestLogWriterOps() = default;
  virtual TestLogResult write(const TestLogMessage& message) = 0;
  virtual TestLogResult flush() = 0;
  virtual TestLogResult maintain(const std::atomic<bool>& enabled, const std::atomic<bool>& stop) = 0;
  // Keeps the number of finished files bounded even in runs that never reach the lobby; run once, after the
  // first message, whatever the phase.
  virtual TestLogResult prune(const std::atomic<bool>& stop) = 0;
};

struct OpenTestLogFile {
  std::filesystem::path path;
  std::uint64_t segment_number = 0;
  TestLogSegmentRef segment;
  platform::FileLock file;  // open for writing, exclusively locked
  std::string buffer;       // at most 65,536 bytes
};

class TestLogWriter final : public TestLogWriterOps {
 public:
  explicit TestLogWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~TestLogWriter() override;

  TestLogResult write(const TestLogMessage& message) override;
  TestLogResult flush() override;
  TestLogResult maintain(const std::atomic<bool>& enabled, const std::atomic<bool>& stop) override;
  TestLogResult prune(const std::atomic<bool>& stop) override;

  const std::filesystem::path& folder() const { return folder_; }
  // Path of the open file, if any.
  std::optional<std::filesystem::path> current_path() const;

 private:
  friend TestLogResult write_test_log_message(TestLogWriter&, const TestLogMessage&);
  friend TestLogResult flush_test_log_writer(TestLogWriter&);
  std::filesystem::path folder_;
  std::optional<OpenTestLogFile> current_;
};

inline constexpr std::size_t kTestLogWriteBuffer = 65536;
inline constexpr std::size_t kTestLogKeepFiles = 30;

TestLogResult write_test_log_message(TestLogWriter& writer, const TestLogMessage& message);
TestLogResult flush_test_log_writer(TestLogWriter& writer);

// Opens ".writer.lock" in the folder for reading and writing, creating it when missing, never truncating it.
// A directory or symbolic link in its place fails with "testlog coordination is not a regular file".
std::expected<int, TestLogError> open_coordination_file(const std::filesystem::path& folder);

// ---- maintenance ----

// One pass: compresses at most one finished file (oldest stem first), then deletes compressed files beyond
// the newest 30 (and finished plain files beyond the newest 30). Returns the first error of the pass.
TestLogResult maintain_test_logs(TestLogWriter& writer, const std::atomic<bool>& enabled,
                                 const std::atomic<bool>& stop);

struct ClaimBusyOrGone {};
using ClaimResult = std::variant<ClaimBusyOrGone, platform::FileLock, TestLogError>;

// Under the coordination lock (tried, not waited for): opens the file for reading and locks it exclusively
// without waiting. Busy or gone when another holds either lock or the file is not (or no longer) there.
ClaimResult claim_test_log_file(const std::filesystem::path& path);

enum class GzipOutcome { done, aborted };

// Writes a gzip member (level 6, no name, no time) of the source's bytes into the target, in 64 KiB chunks,
// giving way as soon as `enabled` goes off or `stop` goes on.
std::expected<GzipOutcome, TestLogError> gzip_test_log(int source, int target, const std::atomic<bool>& enabled,
                                                       const std::atomic<bool>& stop);

struct TestLogShared;
// The loop of the "local testlog" thread: receives messages, writes them, flushes, runs maintenance, and once
// the stop flag is set drains the queue and sends its result on the reply.
// A stop request on `stop` (the owner ending) works as finish_test_log's stop flag.
void run_test_log_writer(std::shared_ptr<TestLogShared> shared, std::unique_ptr<TestLogWriterOps> writer,
                         TestLogTimings timings, std::stop_token stop = {});

// Whether a file name takes part in maintenance, and which kind it is.
enum class TestLogFileKind { other, plain, compressed };
TestLogFileKind test_log_file_kind(std::string_view name);

}  // namespace zarvok::app
