#include "zarvok/app/native/native.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "engine/app.hpp"
#include "engine/profiler.hpp"

namespace zarvok::app {
namespace {

using engine::App;
using engine::NonSendMut;
using engine::World;

struct FrameTrace {
  int stages_run = 0;
  Native* taken = nullptr;
  int last_borrows = 0;
};

// The shape of `frame` as far as residence goes: take out, work on the owned value, put back.
void frame_like(World& world) {
  auto native = take_native(world);
  if (!native) return;
  auto* trace = world.get_resource<FrameTrace>();
  trace->stages_run++;
  trace->taken = native.get();
  // While the value is out, the slot is empty.
  EXPECT_EQ(world.get_non_send<NativeSlot>()->native, nullptr);
  put_native_back(world, std::move(native));
}

TEST(NativeResidence, FrameTakesOutAndPutsBackTheSameValue) {
  App app;
  app.init_resource<FrameTrace>();
  auto owned = std::make_unique<Native>();
  Native* original = owned.get();
  app.insert_non_send(NativeSlot{std::move(owned)});
  app.add_systems(engine::Update, engine::system("frame", frame_like));
  app.add_systems(engine::Last, engine::system("borrower", [](NonSendMut<NativeSlot> slot, World& w) {
                    borrow_native(slot).frame_rate.limit = 60;
                    w.get_resource<FrameTrace>()->last_borrows++;
                  }));
  auto ticks_before = *app.world().resource_ticks<NativeSlot>();
  app.update();
  app.update();
  auto* trace = app.world().get_resource<FrameTrace>();
  EXPECT_EQ(trace->stages_run, 2);
  EXPECT_EQ(trace->taken, original);
  EXPECT_EQ(trace->last_borrows, 2);
  EXPECT_EQ(app.world().get_non_send<NativeSlot>()->native.get(), original);
  EXPECT_EQ(original->frame_rate.limit, 60u);
  EXPECT_GT(app.world().resource_ticks<NativeSlot>()->second, ticks_before.second);
}

TEST(NativeResidence, EmptyOrMissingSlotSkipsTheFrameUntilFilled) {
  App app;
  app.init_resource<FrameTrace>();
  app.add_systems(engine::Update, engine::system("frame", frame_like));
  app.update();  // no slot at all
  app.insert_non_send(NativeSlot{});
  app.update();  // an empty slot
  EXPECT_EQ(app.world().get_resource<FrameTrace>()->stages_run, 0);
  app.world().get_non_send_mut<NativeSlot>()->native = std::make_unique<Native>();
  app.update();
  EXPECT_EQ(app.world().get_resource<FrameTrace>()->stages_run, 1);
}

TEST(NativeResidence, PutBackDropsAValueFoundInTheSlot) {
  World world;
  world.insert_non_send(NativeSlot{std::make_unique<Native>()});
  auto frame_value = std::make_unique<Native>();
  frame_value->failure = "mine";
  Native* raw = frame_value.get();
  put_native_back(world, std::move(frame_value));
  EXPECT_EQ(world.get_non_send<NativeSlot>()->native.get(), raw);
  EXPECT_EQ(world.get_non_send<NativeSlot>()->native->failure, "mine");
}

TEST(NativeResidence, PutBackMarksTheEndOfTheFrame) {
  engine::frame_profiler_force_for_tests(1);
  engine::profile_reset();
  World world;
  world.insert_non_send(NativeSlot{});
  engine::profile_mark("j:pre");
  put_native_back(world, std::make_unique<Native>());
  auto steps = engine::profile_steps();
  engine::frame_profiler_force_for_tests(-1);
  ASSERT_EQ(steps.size(), 1u);  // "u" only restarts the update timeline
  EXPECT_EQ(steps[0].label, "j:fim");
  EXPECT_EQ(steps[0].calls, 1u);
}

TEST(NativeResidenceDeath, BrokenInvariantsStopTheProgram) {
  EXPECT_DEATH(
      {
        NativeSlot empty;
        borrow_native(empty);
      },
      "^Native is out of the world only inside frame\\(\\)\n");
  EXPECT_DEATH(
      {
        World world;
        put_native_back(world, std::make_unique<Native>());
      },
      "Non-send data not found");
  EXPECT_DEATH(
      {
        World world;
        world.insert_non_send(NativeSlot{std::make_unique<Native>()});
        std::thread([&] { take_native(world); }).join();
      },
      "main-thread resource .*NativeSlot.* touched from thread");
}

TEST(NativeResidence, BorrowerWithoutASlotIsNotRun) {
  std::vector<std::string> errors;
  auto previous = base::set_log_sink([&](const base::LogRecord& r) { errors.emplace_back(r.message); });
  App app;
  int runs = 0;
  app.add_systems(engine::Last, engine::system("limiter", [&runs](NonSendMut<NativeSlot>) { ++runs; }));
  app.update();
  base::set_log_sink(previous);
  EXPECT_EQ(runs, 0);
  EXPECT_THAT(errors, ::testing::ElementsAre("Encountered an error in system `limiter`: Non-send data not found"));
}

TEST(SingleThreadedSchedules, WorldWithoutSchedulesIsLeftAlone) {
  World world;
  use_single_threaded_schedules(world);
  EXPECT_FALSE(world.contains_resource<engine::Schedules>());
}

struct Overlap {
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  Overlap() = default;
  Overlap(Overlap&&) noexcept {}
};
struct ResA {};
struct ResB {};
struct ResC {};

// Systems over disjoint resources: the multi-threaded executor may run them side by side.
template <class R>
auto busy_system(Overlap* overlap) {
  return [overlap](engine::ResMut<R>) {
    int now = ++overlap->active;
    int seen = overlap->most.load();
    while (now > seen && !overlap->most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    --overlap->active;
  };
}

TEST(SingleThreadedSchedules, SwitchesEveryScheduleAndRunsOneSystemAtATime) {
  App app;
  app.add_plugins(engine::minimal_plugins());
  app.init_resource<ResA>().init_resource<ResB>().init_resource<ResC>();
  Overlap overlap;
  struct Spawned {};
  app.add_systems(engine::Update, engine::system("a", busy_system<ResA>(&overlap)));
  app.add_systems(engine::Update, engine::system("b", busy_system<ResB>(&overlap)));
  app.add_systems(engine::Update, engine::system("c", busy_system<ResC>(&overlap)));
  std::vector<std::size_t> seen_spawned;
  app.add_systems(engine::Update, engine::system("spawn", [](engine::Commands c) { c.spawn(Spawned{}); }));
  app.add_systems(engine::Update, engine::system("count", [&seen_spawned](World& w) {
                                    seen_spawned.push_back(w.entities_with<Spawned>().size());
                                  }).after("spawn"));
  use_single_threaded_schedules(app.world());
  int single = 0, total = 0;
  app.world().get_resource<engine::Schedules>()->for_each([&](engine::Schedule& s) {
    ++total;
    single += s.executor().kind() == engine::ExecutorKind::single_threaded && !s.executor_initialized();
  });
  EXPECT_EQ(single, total);
  EXPECT_GE(total, 8);
  for (int i = 0; i < 5; ++i) app.update();
  EXPECT_EQ(overlap.most.load(), 1);
  // Deferred spawns land when each run ends: the counter sees the previous frames' spawns only.
  EXPECT_THAT(seen_spawned, ::testing::ElementsAre(0u, 1u, 2u, 3u, 4u));
}

}  // namespace
}  // namespace zarvok::app
