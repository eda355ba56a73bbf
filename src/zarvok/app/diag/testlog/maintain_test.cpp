#include <fcntl.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/file_lock.hpp"
#include "zarvok/app/diag/test_support.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"

namespace zarvok::app {
namespace {

using namespace zarvok::app::test_support;
using namespace zarvok::test_support;
namespace fs = std::filesystem;

const std::atomic<bool> kOn{true};
const std::atomic<bool> kOff{false};

// A finished file's stem: "202401DD-NNNNNN-zcpp-1-0", so names sort by day, then n.
std::string stem(int day, int n) { return fmt::format("202401{:02}-{:06}-zcpp-1-0", day, n); }

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string lines_of(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += fmt::format("{{\"k\":\"s\",\"i\":{},\"pad\":\"{}\"}}\n", i, std::string(i % 97, 'x'));
  return text;
}

class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder()); }
  fs::path folder() const { return dir_.path() / "testlog"; }
  fs::path plain(const std::string& s) const { return folder() / (s + ".jsonl"); }
  fs::path compressed(const std::string& s) const { return folder() / (s + ".jsonl.gz"); }
  TestLogResult pass() { return maintain_test_logs(writer_, kOn, kOff); }

  // Checks a compressed file with gzip(1) and Python's gzip module against the original bytes.
  void expect_gzip_of(const fs::path& gz, const std::string& original) {
    const fs::path copy = dir_.path() / "original";
    write_file(copy, original);
    const auto tested = run_command("gzip -t " + shell_quoted(gz) + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.output;
    const auto checked = run_command(checker() + " gzip " + shell_quoted(gz) + " " + shell_quoted(copy) + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.output;
  }

  ScratchDir dir_;
  TestLogWriter writer_{dir_.path() / "testlog"};
};

TEST_F(Maintenance, AFinishedFileBecomesAGzipOfTheSameStem) {
  const std::string original = lines_of(5000);  // several 64 KiB chunks
  write_file(plain(stem(1, 0)), original);
  ASSERT_TRUE(pass());
  EXPECT_FALSE(fs::exists(plain(stem(1, 0))));
  EXPECT_FALSE(fs::exists(folder() / (stem(1, 0) + ".jsonl.gz.part")));
  expect_gzip_of(compressed(stem(1, 0)), original);
}

TEST_F(Maintenance, EmptyFileCompressesToAValidMember) {
  write_file(plain(stem(1, 0)), "");
  ASSERT_TRUE(pass());
  expect_gzip_of(compressed(stem(1, 0)), "");
}

TEST_F(Maintenance, OneFilePerPassOldestStemFirst) {
  for (int day : {3, 1, 2}) write_file(plain(stem(day, 0)), lines_of(day));
  for (int expected_day : {1, 2, 3}) {
    ASSERT_TRUE(pass());
    EXPECT_TRUE(fs::exists(compressed(stem(expected_day, 0))));
    for (int later = expected_day + 1; later <= 3; ++later) EXPECT_TRUE(fs::exists(plain(stem(later, 0))));
  }
}

TEST_F(Maintenance, LiveFilesAreNeverTouched) {
  // Our own open file, and another process's live file (its writer's lock held through another descriptor).
  auto own = new_test_log_segment(1704067200, 0, {});
  ASSERT_TRUE(write_test_log_message(writer_, TestLogMessage{std::nullopt, own}));
  write_file(plain(stem(1, 7)), "{}\n");
  auto other_writer =
      platform::lock_file(plain(stem(1, 7)), platform::LockMode::exclusive, platform::LockWait::try_once);
  ASSERT_TRUE(other_writer);

  ASSERT_TRUE(pass());
  EXPECT_TRUE(fs::exists(folder() / (own->stem + ".jsonl")));
  EXPECT_TRUE(fs::exists(plain(stem(1, 7))));
  EXPECT_TRUE(files_ending(folder(), ".gz").empty());

  other_writer->release();
  ASSERT_TRUE(pass());
  EXPECT_TRUE(fs::exists(compressed(stem(1, 7))));
  EXPECT_TRUE(fs::exists(folder() / (own->stem + ".jsonl")));
}

TEST_F(Maintenance, AHeldCoordinationLockMakesEveryFileBusy) {
  write_file(plain(stem(1, 0)), "{}\n");
  auto coordination =
      platform::lock_file(folder() / ".writer.lock", platform::LockMode::exclusive, platform::LockWait::try_once);
  ASSERT_TRUE(coordination);
  ASSERT_TRUE(pass());
  EXPECT_TRUE(fs::exists(plain(stem(1, 0))));
  EXPECT_TRUE(std::holds_alternative<ClaimBusyOrGone>(claim_test_log_file(plain(stem(1, 0)))));
}

TEST_F(Maintenance, ALeftOverPartIsClearedAndTheCompressionRedone) {
  const std::string original = lines_of(40);
  write_file(plain(stem(1, 0)), original);
  write_file(folder() / (stem(1, 0) + ".jsonl.gz.part"), "half a gzip");
  ASSERT_TRUE(pass());
  EXPECT_FALSE(fs::exists(folder() / (stem(1, 0) + ".jsonl.gz.part")));
  expect_gzip_of(compressed(stem(1, 0)), original);
}

TEST_F(Maintenance, APartLockedByAnotherPassIsLeftAlone) {
  write_file(plain(stem(1, 0)), "{}\n");
  write_file(folder() / (stem(1, 0) + ".jsonl.gz.part"), "");
  auto other_pass = platform::lock_file(folder() / (stem(1, 0) + ".jsonl.gz.part"), platform::LockMode::exclusive,
                                        platform::LockWait::try_once);
  ASSERT_TRUE(other_pass);
  ASSERT_TRUE(pass());  // no error: another process is compressing it
  EXPECT_TRUE(fs::exists(plain(stem(1, 0))));
  EXPECT_FALSE(fs::exists(compressed(stem(1, 0))));
}

TEST_F(Maintenance, AGzipBesideItsPlainFileIsAnErrorOnEveryPass) {
  write_file(plain(stem(1, 0)), "{}\n");
  write_file(compressed(stem(1, 0)), "x");
  for (int i = 0; i < 2; ++i) {
    auto result = pass();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "testlog gzip already exists");
  }
  EXPECT_EQ(read_file(compressed(stem(1, 0))), "x");
  EXPECT_TRUE(fs::exists(plain(stem(1, 0))));
}

TEST_F(Maintenance, RetentionKeepsTheNewestThirty) {
  for (int i = 0; i < 35; ++i) write_file(compressed(stem(1, i)), "x");
  ASSERT_TRUE(pass());
  const auto left = files_ending(folder(), ".jsonl.gz");
  ASSERT_EQ(left.size(), 30u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(compressed(stem(1, i)))) << i;
  EXPECT_EQ(left.front(), compressed(stem(1, 5)));
}

TEST_F(Maintenance, NamesOfAnotherShapeAreNeverTouched) {
  const std::vector<std::string> foreign = {
      "20240101-000000-rust-1-0.jsonl",      // another runtime tag
      "2024010-000000-zcpp-1-0.jsonl",       // a short date
      "20240101-000000-zcpp.jsonl",          // short stem (20 bytes)
      "20240101-000000-zcpp-1 0.jsonl",      // a space
      "20240101-000000-zcpp-1-0.jsonl.bak",  // another ending
      "x0240101-000000-zcpp-1-0.jsonl",
      "20240101-000000-zcpp-1-0" + std::string(40, 'a') + ".jsonl",  // stem of 64 bytes
  };
  for (const auto& name : foreign) write_file(folder() / name, "{}\n");
  for (int i = 0; i < 35; ++i) write_file(folder() / fmt::format("20240101-000000-rust-1-{}.jsonl.gz", i), "x");
  ASSERT_TRUE(pass());
  for (const auto& name : foreign) EXPECT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_EQ(files_ending(folder(), ".gz").size(), 35u);

  EXPECT_EQ(test_log_file_kind("20240101-000000-zcpp-1-0.jsonl"), TestLogFileKind::plain);
  EXPECT_EQ(test_log_file_kind("20240101-000000-zcpp-1-0.jsonl.gz"), TestLogFileKind::compressed);
  EXPECT_EQ(test_log_file_kind("20240101-000000-zcpp-.jsonl"), TestLogFileKind::plain);  // 21 bytes suffice
  EXPECT_EQ(test_log_file_kind("20240101-000000-zcpp.jsonl"), TestLogFileKind::other);
}

TEST_F(Maintenance, PipesAndLinksNamedLikeTestLogsAreLeftAloneWithoutBlocking) {
  // Opening a pipe for reading would wait for a writer for ever.
  const std::vector<fs::path> pipes = {plain(stem(1, 0)), folder() / (stem(1, 1) + ".jsonl.gz.part"),
                                       compressed(stem(1, 2))};
  write_file(plain(stem(1, 1)), "{}\n");
  for (const auto& pipe : pipes) ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0) << pipe;
  fs::create_symlink(plain(stem(1, 1)), plain(stem(1, 3)));
  ASSERT_TRUE(pass());
  for (const auto& pipe : pipes) EXPECT_TRUE(fs::is_fifo(pipe)) << pipe;
  EXPECT_TRUE(fs::is_symlink(plain(stem(1, 3))));
  EXPECT_TRUE(fs::exists(plain(stem(1, 1))));  // its part name is taken by a pipe: not compressed
  for (const auto& pipe : pipes) {
    EXPECT_TRUE(std::holds_alternative<ClaimBusyOrGone>(claim_test_log_file(pipe))) << pipe;
  }
}

// Under a file-size limit, with SIGXFSZ ignored (as the game does at start-up), a write past the limit fails with
// EFBIG. Compressing and writing must report that like a full disk: an error of the pass, the partial gzip
// removed, the finished file kept. Run in a child process, since the limit holds for the whole process.
TEST_F(Maintenance, AFileSizeLimitIsReportedLikeAFullDisk) {
  // Bytes that do not compress, so the gzip outgrows the limit.
  std::string noise(256 * 1024, '\0');
  std::uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  write_file(plain(stem(1, 0)), noise);

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    std::string messages;
    auto result = maintain_test_logs(writer_, kOn, kOff);
    messages += result ? std::string("ok") : result.error().message;
    messages += '\n';
    // The writer's own file: the head and lines beyond the limit.
    auto segment = new_test_log_segment(1704153600, 0, {});
    auto written = write_test_log_message(writer_, TestLogMessage{std::nullopt, segment});
    for (int i = 0; i < 2000 && written; ++i) {
      written = write_test_log_message(writer_, TestLogMessage{std::string(100, 'x') + "\n", segment});
    }
    if (written) written = flush_test_log_writer(writer_);
    messages += written ? std::string("ok") : written.error().message;
    (void)!::write(report[1], messages.data(), messages.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string messages;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) messages.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto lines = split_lines(messages);
  ASSERT_EQ(lines.size(), 2u) << messages;
  EXPECT_EQ(lines[0], "cannot write compressed testlog: File too large");
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("cannot write .*\\.jsonl: File too large"));
  EXPECT_EQ(read_file(plain(stem(1, 0))), noise);
  EXPECT_FALSE(fs::exists(folder() / (stem(1, 0) + ".jsonl.gz.part")));
  EXPECT_FALSE(fs::exists(compressed(stem(1, 0))));
}

TEST_F(Maintenance, DisabledOrStoppedPassesDoNothing) {
  write_file(plain(stem(1, 0)), "{}\n");
  ASSERT_TRUE(maintain_test_logs(writer_, kOff, kOff));
  ASSERT_TRUE(maintain_test_logs(writer_, kOn, kOn));
  EXPECT_TRUE(fs::exists(plain(stem(1, 0))));
  EXPECT_TRUE(files_ending(folder(), ".gz").empty());
}

TEST(GzipTestLog, GivesWayWhenAMatchStartsBetweenChunks) {
  // A pipe as the source: the first chunk is read, then the flag goes off before the rest arrives.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ScratchDir dir;
  const int target = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(target, 0);
  std::atomic<bool> enabled{true};
  const std::atomic<bool> stop{false};
  std::thread feeder([&] {
    const std::string chunk(1000, 'a');
    (void)::write(pipe_fds[1], chunk.data(), chunk.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    enabled = false;
    (void)::write(pipe_fds[1], chunk.data(), chunk.size());
    ::close(pipe_fds[1]);
  });
  const auto outcome = gzip_test_log(pipe_fds[0], target, enabled, stop);
  feeder.join();
  ::close(pipe_fds[0]);
  ::close(target);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, GzipOutcome::aborted);
}

TEST(GzipTestLog, StopAbortsAtOnce) {
  ScratchDir dir;
  write_file(dir.path() / "in", "{}\n");
  const int source = ::open((dir.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
  const int target = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::atomic<bool> stop{true};
  EXPECT_EQ(gzip_test_log(source, target, kOn, stop).value(), GzipOutcome::aborted);
  ::close(source);
  ::close(target);
}

TEST_F(Maintenance, FinishedFilesStayBoundedWhenMaintenanceNeverRuns) {
  // Forty runs that never reached the lobby each left a plain file; a new run starts writing.
  for (int i = 0; i < 40; ++i) write_file(plain(stem(1, i)), "{}\n");
  for (int i = 0; i < 33; ++i) write_file(compressed(stem(2, i)), "x");
  TestLogNativeState native;
  start_test_log(native, LocalStateView{}, std::nullopt, dir_.path());
  // Maintenance stays off for the whole run, as in a match.
  set_test_log_maintenance(*native.handle, false);
  for (int i = 0; i < 1000 && files_ending(folder(), ".jsonl").size() != 31; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(finish_test_log(*native.handle), std::nullopt);

  const auto plains = files_ending(folder(), ".jsonl");
  ASSERT_EQ(plains.size(), 31u);  // the newest 30 finished ones and this run's own file
  EXPECT_EQ(plains.front(), plain(stem(1, 10)));
  EXPECT_EQ(files_ending(folder(), ".jsonl.gz").size(), 30u);
}

TEST(TestLogWriterLoop, MaintenanceRunsBesideTheWriterWhileEnabled) {
  ScratchDir user;
  const fs::path folder = test_log_folder(user.path());
  fs::create_directories(folder);
  const std::string original = lines_of(100);
  write_file(folder / (stem(1, 0) + ".jsonl"), original);

  TestLogNativeState native;
  TestLogTimings timings;
  timings.flush_every = std::chrono::milliseconds(10);
  timings.maintain_every = std::chrono::milliseconds(20);
  start_test_log_with(native, LocalStateView{}, std::nullopt, std::make_unique<TestLogWriter>(folder), timings);
  for (int i = 0; i < 500 && !fs::exists(folder / (stem(1, 0) + ".jsonl.gz")); ++i) {
    record_kv_event("memory", "tick");  // wakes the writer
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(finish_test_log(*native.handle), std::nullopt);
  EXPECT_TRUE(fs::exists(folder / (stem(1, 0) + ".jsonl.gz")));
  EXPECT_FALSE(fs::exists(folder / (stem(1, 0) + ".jsonl")));
}

}  // namespace
}  // namespace zarvok::app
