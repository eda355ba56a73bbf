#include "zarvok/app/host/memory_log.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zarvok::app
