#include "engine/profiler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace zarvok::engine {
namespace {

class ProfilerOn : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_profiler_force_for_tests(1);
    profile_reset();
  }
  void TearDown() override {
    profile_reset();
    frame_profiler_force_for_tests(-1);
  }
  static std::uint64_t calls(std::string_view label) {
    for (auto& s : profile_steps()) {
      if (s.label == label) return s.calls;
    }
    return 0;
  }
};

TEST_F(ProfilerOn, FirstMarkOfATimelineAndOneLetterLabelsBookNothing) {
  profile_mark("u:first");  // nothing before it on the update timeline
  profile_mark("u");        // restarts, books nothing
  profile_mark("u:second");
  profile_mark("r");
  profile_mark("r:one");
  EXPECT_EQ(calls("u:first"), 0u);
  EXPECT_EQ(calls("u"), 0u);
  EXPECT_EQ(calls("u:second"), 1u);
  EXPECT_EQ(calls("r"), 0u);
  EXPECT_EQ(calls("r:one"), 1u);
}

TEST_F(ProfilerOn, TimelinesAreSeparate) {
  // The update and render slots are process-wide: a mark on another thread continues them. Other labels use the
  // calling thread's own slot, so a thread's first "j:" mark books nothing even after marks elsewhere.
  profile_mark("u");
  profile_mark("j:main start");
  std::thread([] {
    profile_mark("u:other thread");
    profile_mark("j:worker");
    profile_lap("h:lap");  // the lap slot is separate from the mark slot
  }).join();
  profile_mark("j:main end");
  EXPECT_EQ(calls("u:other thread"), 1u);
  EXPECT_EQ(calls("j:worker"), 0u);
  EXPECT_EQ(calls("h:lap"), 0u);
  EXPECT_EQ(calls("j:main end"), 1u);
  auto steps = profile_steps();
  ASSERT_EQ(steps.size(), 2u);  // first-use order
  EXPECT_EQ(steps[0].label, "u:other thread");
  EXPECT_EQ(steps[1].label, "j:main end");
}

TEST_F(ProfilerOn, AddAccumulatesAndValuesOverwrite) {
  profile_add("x:espera render", 5);
  profile_add("x:espera render", 7);
  profile_value("entidades", 3);
  profile_value("imagens", 1);
  profile_value("entidades", 9);
  auto steps = profile_steps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].total_ns, 12u);
  EXPECT_EQ(steps[0].calls, 2u);
  EXPECT_THAT(profile_values(), ::testing::ElementsAre(std::pair<std::string, std::uint64_t>{"entidades", 9},
                                                       std::pair<std::string, std::uint64_t>{"imagens", 1}));
}

TEST(ProfilerOff, MarksAndLapsDoNothing) {
  frame_profiler_force_for_tests(0);
  profile_reset();
  for (int i = 0; i < 3; ++i) {
    profile_mark("u:pre entrada");
    profile_mark("j:pre");
    profile_lap("h:x");
  }
  EXPECT_TRUE(profile_steps().empty());
  frame_profiler_force_for_tests(-1);
}

TEST(RenderWaits, TakenOnce) {
  take_render_waits();
  add_render_waits(3, 4);
  add_render_waits(1, 0);
  EXPECT_EQ(take_render_waits(), (std::pair<std::uint64_t, std::uint64_t>{4, 4}));
  EXPECT_EQ(take_render_waits(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

}  // namespace
}  // namespace zarvok::engine
