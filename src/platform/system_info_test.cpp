#include "platform/system_info.hpp"

#include <gtest/gtest.h>

namespace zarvok::platform {
namespace {

TEST(SystemInfo, CpuNameAndClockFromProcessorList) {
  const std::string cpuinfo =
      "processor\t: 0\nmodel name\t:   Example CPU @ 3.00GHz  \ncpu MHz\t\t: 2599.998\n\n"
      "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\ncpu MHz\t\t: 3100.4\n";
  EXPECT_EQ(parse_cpu_name(cpuinfo), "Example CPU @ 3.00GHz");
  EXPECT_EQ(parse_cpuinfo_max_mhz(cpuinfo), 3100u);
  EXPECT_EQ(parse_cpu_name("processor : 0\n"), "?");
  EXPECT_EQ(parse_cpuinfo_max_mhz("cpu MHz : fast\n"), 0u);
}

TEST(SystemInfo, MemoryTexts) {
  const auto status = parse_meminfo(
      "MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:    1023 kB\nCommitLimit: 2048 kB\n"
      "Committed_AS: 1024 kB\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->total_bytes, 17179869184ull);
  EXPECT_EQ(status->available_bytes, 1023ull * 1024);
  EXPECT_EQ(status->commit_available_bytes(), 1024ull * 1024);
  EXPECT_FALSE(parse_meminfo("MemTotal: 5 kB\n"));

  const auto process = parse_process_memory("VmRSS:  2048 kB\nRssAnon: 1024 kB\nVmSwap: 512 kB\n",
                                            "123 (my (odd) game) S 1 2 3 4 5 6 70 0 9 0 11 12");
  ASSERT_TRUE(process);
  EXPECT_EQ(process->working_set_bytes, 2048ull * 1024);
  EXPECT_EQ(process->private_bytes, 1536ull * 1024);
  EXPECT_EQ(process->page_faults, 79u);
  EXPECT_FALSE(parse_process_memory("VmRSS: 1 kB\n", "123 (x) S 1"));
}

TEST(SystemInfo, LiveReadings) {
  EXPECT_GT(logical_processor_count(), 0u);
  EXPECT_TRUE(memory_status());
  EXPECT_TRUE(process_memory());
  EXPECT_FALSE(executable_path().empty());
}

}  // namespace
}  // namespace zarvok::platform
