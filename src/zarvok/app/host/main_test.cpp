#include "zarvok/app/host/main.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/env.hpp"
#include "base/thread_name.hpp"
#include "platform/system_info.hpp"
#include "zarvok/app/host/pc_profile.hpp"

namespace zarvok::app {
namespace {

class StartupSpine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZARVOK_SAMPLE");
    ::unsetenv("ZARVOK_NO_HITCH_WATCH");
    base::env_reset_cache_for_tests();
  }
  void TearDown() override { SetUp(); }

  std::vector<std::string> order;
  long watched_thread = 0;
  bool stopped_before_run_returned = false;

  StartupHooks hooks(std::optional<std::uint8_t> updater_code, std::uint8_t run_code) {
    StartupHooks h;
    h.install_crash_report = [this] { order.push_back("crash report"); };
    h.register_main_with_profiler = [this] {
      order.push_back("profiler");
      return true;
    };
    h.sampler_loop = [this](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      order.push_back("sampler stopped");
    };
    h.update_stage = [this, updater_code] {
      order.push_back("updater");
      return updater_code;
    };
    h.hitch_watch_loop = [this](long main_id, std::stop_token stop) {
      watched_thread = main_id;
      base::sleep_unless_stopped(stop, std::chrono::minutes(1));
      order.push_back("hitch watch ended");
    };
    h.run = [this, run_code] {
      order.push_back("run");
      EXPECT_TRUE(pc_profile().has_value());
      return run_code;
    };
    return h;
  }
};

TEST_F(StartupSpine, GameRunStartsTheWatchAndJoinsItAfterRun) {
  const std::vector<std::string> args = {"--home", "h"};
  EXPECT_EQ(main(args, hooks(std::nullopt, 4)), 4);
  EXPECT_EQ(order, (std::vector<std::string>{"crash report", "updater", "run", "hitch watch ended"}));
  EXPECT_EQ(watched_thread, platform::current_thread_os_id());
}

TEST_F(StartupSpine, UpdaterClaimsTheRun) {
  EXPECT_EQ(main({}, hooks(7, 0)), 7);
  EXPECT_EQ(order, (std::vector<std::string>{"crash report", "updater"}));
}

TEST_F(StartupSpine, ProfilerSwitchStopsTheHitchWatch) {
  ::setenv("ZARVOK_SAMPLE", "", 1);
  base::env_reset_cache_for_tests();
  const std::vector<std::string> args = {"--home", "h"};
  EXPECT_EQ(main(args, hooks(std::nullopt, 0)), 0);
  // The sampler runs until the spine ends and is joined before it returns.
  EXPECT_EQ(order, (std::vector<std::string>{"crash report", "profiler", "updater", "run", "sampler stopped"}));
}

TEST_F(StartupSpine, NoHitchWatchSwitch) {
  ::setenv("ZARVOK_NO_HITCH_WATCH", "", 1);
  base::env_reset_cache_for_tests();
  const std::vector<std::string> args = {"--home", "h"};
  EXPECT_EQ(main(args, hooks(std::nullopt, 1)), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"crash report", "updater", "run"}));
}

TEST_F(StartupSpine, WithoutAnUpdaterARunWithoutArgumentsIsRefused) {
  StartupHooks h = hooks(std::nullopt, 0);
  h.update_stage = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(main({}, h), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("the updater is not part of this build"), std::string::npos);
  EXPECT_EQ(order, (std::vector<std::string>{"crash report"}));
}

TEST(PcProfileStore, FirstStoreWins) {
  PcProfile first;
  first.cpu_name = "first";
  PcProfile second;
  second.cpu_name = "second";
  store_pc_profile(first);  // the spine tests may have stored one already
  const auto kept = pc_profile();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(store_pc_profile(second));
  EXPECT_EQ(pc_profile()->cpu_name, kept->cpu_name);
}

TEST(PcProfileCollect, ReadsThisMachine) {
  const PcProfile profile = collect_pc_profile();
  EXPECT_FALSE(profile.cpu_name.empty());
  EXPECT_EQ(profile.current_mode_known, 0u);
  EXPECT_EQ(profile.max_refresh_hz, 0u);
  EXPECT_LE(profile.adapters.size(), kAdapterLimit);
  if (profile.native_known) {
    EXPECT_GT(profile.native_width * profile.native_height, 0u);
  }
}

}  // namespace
}  // namespace zarvok::app
