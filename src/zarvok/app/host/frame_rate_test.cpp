#include "zarvok/app/host/frame_rate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/app.hpp"
#include "engine/profiler.hpp"

namespace zarvok::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A clock that moves only when told: sleeps jump by their length, each pause hint by 100 ns.
struct FakeClock {
  LimiterInstant t{std::chrono::seconds(1000)};
  std::vector<nanoseconds> sleeps;
  int pauses = 0;
  LimiterClock clock() {
    return LimiterClock{[this] { return t; },
                        [this](nanoseconds d) {
                          sleeps.push_back(d);
                          t += d;
                        },
                        [this] {
                          ++pauses;
                          t += nanoseconds(100);
                        }};
  }
};

TEST(FrameRate, PeriodIsRoundedToTheNearestNanosecond) {
  EXPECT_EQ(frame_period(60), nanoseconds(16'666'667));
  EXPECT_EQ(frame_period(144), nanoseconds(6'944'444));
  EXPECT_EQ(frame_period(7), nanoseconds(142'857'143));
  EXPECT_EQ(frame_period(4'294'967'295u), nanoseconds(0));  // rounds to zero; the chain then never waits
}

TEST(FrameRate, FramesThatFitTheirSlotAreReleasedOnePeriodApart) {
  FakeClock fake;
  auto clock = fake.clock();
  FrameDeadline deadline;
  const auto start = fake.t;
  std::vector<LimiterInstant> releases;
  for (int frame = 0; frame < 4; ++frame) {
    pace_frame(deadline, 60, clock);
    releases.push_back(fake.t);
    fake.t += milliseconds(5);  // the frame's own work
  }
  EXPECT_EQ(releases[0], start);  // the first frame never waits
  EXPECT_TRUE(fake.sleeps.size() == 3u);
  for (int i = 1; i < 4; ++i) {
    auto due = start + i * nanoseconds(16'666'667);
    EXPECT_GE(releases[i], due);
    EXPECT_LT(releases[i], due + nanoseconds(100));  // spun up to it, not slept past it
    // Slept until one millisecond short of the deadline.
    EXPECT_EQ(fake.sleeps[i - 1], nanoseconds(16'666'667) - milliseconds(5) - milliseconds(1) -
                                      (releases[i - 1] - (start + (i - 1) * nanoseconds(16'666'667))));
  }
  EXPECT_EQ(*deadline.at, start + 4 * nanoseconds(16'666'667));
}

TEST(FrameRate, SleepsOnlyBeyondTheLastMillisecond) {
  struct Case {
    nanoseconds remaining;
    std::vector<nanoseconds> sleeps;
  };
  for (const Case& c : {Case{nanoseconds(1'000'000), {}}, Case{nanoseconds(1'000'001), {nanoseconds(1)}},
                        Case{nanoseconds(999'999), {}}, Case{milliseconds(10), {milliseconds(9)}}}) {
    FakeClock fake;
    auto clock = fake.clock();
    FrameDeadline deadline{fake.t + c.remaining};
    pace_frame(deadline, 60, clock);
    EXPECT_EQ(fake.sleeps, c.sleeps) << c.remaining.count();
    EXPECT_GT(fake.pauses, 0) << c.remaining.count();
  }
}

TEST(FrameRate, LateFramesKeepOrRestartTheChain) {
  const nanoseconds p(16'666'667);
  struct Case {
    nanoseconds late;  // how far past its deadline the frame ends
    bool restarts;     // the next deadline counts from the frame's end
  };
  for (const Case& c : {Case{p / 2, false}, Case{p + p / 2, true}, Case{p, false}}) {
    FakeClock fake;
    auto clock = fake.clock();
    const auto old_deadline = fake.t;
    FrameDeadline deadline{old_deadline};
    fake.t = old_deadline + c.late;
    pace_frame(deadline, 60, clock);
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_EQ(fake.pauses, 0);
    EXPECT_EQ(*deadline.at, c.restarts ? fake.t + p : old_deadline + p) << c.late.count();
  }
}

TEST(FrameRate, NoLimitForgetsTheDeadline) {
  FakeClock fake;
  auto clock = fake.clock();
  FrameDeadline deadline{fake.t + milliseconds(12)};
  pace_frame(deadline, 0, clock);
  EXPECT_FALSE(deadline.at.has_value());
  EXPECT_TRUE(fake.sleeps.empty());
  // A limit again: this frame does not wait, and a new chain starts from it.
  const auto now = fake.t;
  pace_frame(deadline, 30, clock);
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_EQ(*deadline.at, now + frame_period(30));
}

TEST(FrameRate, FixedLengthTestRunsNeverWaitUnlessRealTime) {
  struct Case {
    std::optional<std::uint32_t> frames;
    bool real_time;
    bool paced;
  };
  for (const Case& c : {Case{50, false, false}, Case{50, true, true}, Case{std::nullopt, false, true},
                        Case{std::nullopt, true, true}}) {
    BootOptions boot;
    boot.frames = c.frames;
    boot.real_time = c.real_time;
    NativeSlot slot{std::make_unique<Native>()};
    slot.native->frame_rate.limit = 60;
    FakeClock fake;
    auto clock = fake.clock();
    FrameDeadline deadline{fake.t + milliseconds(10)};
    const auto before = deadline.at;
    run_frame_rate_limiter(boot, slot, deadline, clock);
    EXPECT_EQ(!fake.sleeps.empty(), c.paced);
    EXPECT_EQ(deadline.at != before, c.paced);
  }
}

struct LimiterApp {
  engine::App app;
  explicit LimiterApp(BootOptions boot, std::uint32_t limit) {
    auto native = std::make_unique<Native>();
    native->frame_rate.limit = limit;
    app.insert_resource(std::move(boot));
    app.insert_non_send(NativeSlot{std::move(native)});
    app.add_systems(engine::Last, engine::system("limit_frame_rate", limit_frame_rate));
  }
};

TEST(FrameRate, MarksCloseTheMainThreadTimeline) {
  engine::frame_profiler_force_for_tests(1);
  engine::profile_reset();
  BootOptions test_run;
  test_run.frames = 50;
  LimiterApp limiter(test_run, 60);
  engine::profile_mark("j:fim");
  engine::profile_mark("u:postupdate resto");
  limiter.app.update();
  std::vector<std::string> labels;
  for (auto& s : engine::profile_steps()) labels.push_back(s.label);
  engine::frame_profiler_force_for_tests(-1);
  // "j:pos" books from "j:fim", "u:last" from the last "u:" mark, "j:limite" the limiter's own work.
  EXPECT_THAT(labels, ::testing::ElementsAre("u:last", "j:pos", "j:limite"));
}

TEST(FrameRateDeath, StopsWhenNativeIsOut) {
  EXPECT_DEATH(
      {
        LimiterApp limiter(BootOptions{}, 60);
        limiter.app.world().get_non_send_mut<NativeSlot>()->native.reset();
        limiter.app.update();
      },
      "Native is out of the world only inside frame\\(\\)");
}

}  // namespace
}  // namespace zarvok::app
