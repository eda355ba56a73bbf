#include "zarvok/app/host/memory_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zarvok::app {
namespace {

TEST(MemoryLog, LineInWholeMebibytes) {
  platform::MemoryStatus machine;
  machine.total_bytes = 17179869184ull;
  machine.available_bytes = 1048575;
  machine.commit_limit_bytes = 3ull << 30;
  machine.committed_bytes = 1ull << 30;
  platform::ProcessMemory process;
  process.working_set_bytes = (300ull << 20) + 5;
  process.private_bytes = 200ull << 20;
  EXPECT_EQ(format_memory_line(machine, process, 42),
            "system memory: RAM free 0 of 16384 MB, commit free 2048 MB; game working set 300 MB, private 200 MB, "
            "page faults 42 in 60 s");
  machine.committed_bytes = machine.commit_limit_bytes + 1;  // overcommitted: nothing free, not a huge number
  EXPECT_NE(format_memory_line(machine, process, 0).find("commit free 0 MB"), std::string::npos);
}

TEST(MemoryLog, StepCountsFaultsOfTheMinute) {
  std::uint32_t previous = 0;
  const auto first = memory_log_step(previous);
  ASSERT_TRUE(first);  // /proc is readable here
  EXPECT_GT(previous, 0u);
  const std::uint32_t after_first = previous;
  const auto second = memory_log_step(previous);
  ASSERT_TRUE(second);
  EXPECT_GE(previous, after_first);
  // Wrapping arithmetic: a previous count above the current one still gives a small difference.
  std::uint32_t wrapped = previous + 1000000;
  const auto third = memory_log_step(wrapped);
  ASSERT_TRUE(third);
  const std::size_t at = third->find("page faults ");
  ASSERT_NE(at, std::string::npos);
  const unsigned long faults = std::stoul(third->substr(at + 12));
  EXPECT_GT(faults, 4290000000ul) << *third;
  EXPECT_LE(faults, 4294967295ul) << *third;
}

TEST(MemoryLog, ReportsEveryIntervalAndStopsAtOnce) {
  struct Events {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, std::string>> seen;
  } events;
  ::testing::internal::CaptureStdout();
  {
    MemoryLog log(
        [&](std::string_view key, std::string_view line) {
          std::lock_guard lock(events.mutex);
          events.seen.emplace_back(key, line);
          events.arrived.notify_all();
        },
        std::chrono::milliseconds(20));
    ASSERT_TRUE(log.running());
    std::unique_lock lock(events.mutex);
    ASSERT_TRUE(events.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return events.seen.size() >= 2; }));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::lock_guard lock(events.mutex);
  for (const auto& [key, line] : events.seen) {
    EXPECT_EQ(key, "memory");
    EXPECT_TRUE(line.starts_with("system memory: RAM free ")) << line;
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << "not on standard output: " << line;
  }
}

TEST(MemoryLog, EndingDoesNotWaitOutTheMinute) {
  std::atomic<bool> reported{false};
  const auto start = std::chrono::steady_clock::now();
  {
    MemoryLog log([&](std::string_view, std::string_view) { reported = true; });
    ASSERT_TRUE(log.running());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(reported);  // the first line comes a minute after the start
}

}  // namespace
}  // namespace zarvok::app
