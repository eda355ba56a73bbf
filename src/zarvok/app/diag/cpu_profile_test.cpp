#include "zarvok/app/diag/cpu_profile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/profiler.hpp"

namespace zarvok::app {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<std::string> switches_on() {
  std::vector<std::string> on;
  for (auto name : kCpuProfileSwitchNames) {
    if (cpu_profile_switch(name)->load()) on.emplace_back(name);
  }
  return on;
}

void set_start_up_switches(std::initializer_list<std::string_view> on) {
  for (auto name : kCpuProfileSwitchNames) cpu_profile_switch(name)->store(false);
  for (auto name : on) cpu_profile_switch(name)->store(true);
}

TEST(CpuProfile, SwitchesByExactName) {
  EXPECT_NE(cpu_profile_switch("cpu_lenta"), nullptr);
  EXPECT_EQ(cpu_profile_switch("CPU_LENTA"), nullptr);
  EXPECT_EQ(cpu_profile_switch("nada"), nullptr);
}

TEST(CpuProfile, RowsStartFromTheStartUpValues) {
  set_start_up_switches({"serial_tf", "terreno_parado"});
  const Clock::time_point t0{};
  start_cpu_profile_at({"base", " cpu_lenta = 1 + terreno_parado=0+nada=1+poses_pool", "lod_juntar="}, t0);
  EXPECT_THAT(switches_on(), ::testing::ElementsAre("serial_tf", "terreno_parado"));  // "base" changes nothing

  CpuProfileCycle cycle;
  cycle.rows = {"base", " cpu_lenta = 1 + terreno_parado=0+nada=1+poses_pool", "lod_juntar="};
  for (auto name : kCpuProfileSwitchNames) cycle.base_values.emplace_back(cpu_profile_switch(name), false);
  cycle.base_values[3].second = true;  // serial_tf
  apply_cpu_profile_row(cycle, 1);
  EXPECT_THAT(switches_on(), ::testing::ElementsAre("serial_tf", "cpu_lenta"));
  apply_cpu_profile_row(cycle, 2);  // an empty value turns a switch on; the others go back
  EXPECT_THAT(switches_on(), ::testing::ElementsAre("serial_tf", "lod_juntar"));
}

TEST(CpuProfile, OneLinePerRowAfterWarmUpAndMeasurement) {
  set_start_up_switches({});
  const Clock::time_point t0{};
  start_cpu_profile_at({"cpu_lenta=1", "base"}, t0);
  EXPECT_THAT(switches_on(), ::testing::ElementsAre("cpu_lenta"));

  ::testing::internal::CaptureStdout();
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  cpu_profile_frame_at(99.0f, 1.0f, at(1000));  // warming up: not measured
  cpu_profile_frame_at(99.0f, 1.0f, at(5000));  // turns measuring on, not measured
  const float frames[] = {10, 20, 30, 40};
  for (int i = 0; i < 3; ++i) cpu_profile_frame_at(frames[i], 4.0f, at(6000 + i * 1000));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  cpu_profile_frame_at(frames[3], 8.0f, at(20000));  // the frame at 20 s is measured and closes the row
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "cpu ciclo cpu_lenta=1: quadro 25.00 ms (p50 30.00, p99 40.00), main 5.00 ms, 4 quadros\n");
  EXPECT_THAT(switches_on(), ::testing::ElementsAre());  // the next row, "base", puts the start-up values back

  // The second row's timeline starts at 20 s; after it the first row comes again.
  ::testing::internal::CaptureStdout();
  cpu_profile_frame_at(16.0f, 2.0f, at(25000));
  cpu_profile_frame_at(16.0f, 2.0f, at(40000));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "cpu ciclo base: quadro 16.00 ms (p50 16.00, p99 16.00), main 2.00 ms, 1 quadros\n");
  EXPECT_THAT(switches_on(), ::testing::ElementsAre("cpu_lenta"));
}

std::vector<std::uint32_t> g_summary_calls;

ProfileSummary fake_summary(std::uint32_t frames) {
  g_summary_calls.push_back(frames);
  ProfileSummary summary;
  summary.steps = {{"j:logica", 3.25f, 1.0f}, {"j:hud", 0.5f, 2.5f}};
  summary.counters = {{"draws", 120}, {"uploads", 3}};
  return summary;
}

TEST(CpuProfile, WithTheFrameProfilerOnTheLineCarriesItsSteps) {
  engine::frame_profiler_force_for_tests(1);
  set_profile_summary_source(&fake_summary);
  const Clock::time_point t0{};
  start_cpu_profile_at({"base"}, t0);
  cpu_profile_frame_at(10.0f, 1.0f, t0 + milliseconds(5000));
  cpu_profile_frame_at(10.0f, 1.0f, t0 + milliseconds(10000));
  ::testing::internal::CaptureStdout();
  cpu_profile_frame_at(10.0f, 1.0f, t0 + milliseconds(20000));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  set_profile_summary_source(nullptr);
  engine::frame_profiler_force_for_tests(-1);
  // The totals are cleared when measuring starts, then summed over the measured frames.
  EXPECT_THAT(g_summary_calls, ::testing::ElementsAre(1u, 2u));
  EXPECT_EQ(printed,
            "cpu ciclo base: quadro 10.00 ms (p50 10.00, p99 10.00), main 1.00 ms, 2 quadros\n"
            "    3.250 j:logica (1.0x)\n"
            "    0.500 j:hud (2.5x)\n"
            "  contagens: draws 120, uploads 3\n");
}

TEST(CpuProfile, TheProfilersSummaryPerFrameLargestFirst) {
  engine::frame_profiler_force_for_tests(1);
  engine::profile_reset();
  engine::profile_add("j:a", 2'000'000);
  engine::profile_add("j:b", 9'000'000);
  engine::profile_add("j:b", 1'000'000);
  engine::profile_add("j:zero", 0);
  engine::profile_value("draws", 7);
  const ProfileSummary summary = profile_summary(4);
  ASSERT_EQ(summary.steps.size(), 2u);
  EXPECT_EQ(summary.steps[0].name, "j:b");
  EXPECT_FLOAT_EQ(summary.steps[0].ms_per_frame, 2.5f);
  EXPECT_FLOAT_EQ(summary.steps[0].calls_per_frame, 0.5f);
  EXPECT_EQ(summary.steps[1].name, "j:a");
  EXPECT_THAT(summary.counters, ::testing::ElementsAre(std::pair<std::string, std::uint64_t>("draws", 7)));
  EXPECT_TRUE(profile_summary(1).steps.empty());  // taking the summary starts the totals again
  engine::frame_profiler_force_for_tests(-1);
}

}  // namespace
}  // namespace zarvok::app
