#include "engine/app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "engine/task_pool.hpp"
#include "engine/time.hpp"

namespace zarvok::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Trace {
  std::vector<std::string> steps;
};

// Captures the engine log for the length of a test.
class LogCapture {
 public:
  LogCapture() {
    previous_ = base::set_log_sink([this](const base::LogRecord& r) { lines.emplace_back(r.message); });
  }
  ~LogCapture() { base::set_log_sink(previous_); }
  std::vector<std::string> lines;

 private:
  base::LogSink previous_;
};

// A system that appends its name to the Trace resource.
SystemConfigs step(const char* name) {
  return system(name, [name](ResMut<Trace> t) { t->steps.push_back(name); });
}

const SystemSet kSetA{"set a"};
const SystemSet kSetB{"set b"};

TEST(Schedule, OrdersBySystemsSetsAndChains) {
  App app;
  app.init_resource<Trace>();
  // Added in the reverse of the wanted order, so only the relations can put them right.
  app.add_systems(Update, step("late").after("middle"));
  app.add_systems(Update, step("in b").in_set(kSetB));
  app.add_systems(Update, step("middle").after(kSetA).before(kSetB));
  app.add_systems(Update, chain(step("a1"), group(step("a2"), step("a3"))).in_set(kSetA));
  app.add_systems(Update, step("first").before(kSetA));
  app.update();
  auto& s = app.world().get_resource<Trace>()->steps;
  auto pos = [&](const char* n) { return std::find(s.begin(), s.end(), n) - s.begin(); };
  ASSERT_EQ(s.size(), 7u);
  EXPECT_LT(pos("first"), pos("a1"));
  EXPECT_LT(pos("a1"), pos("a2"));
  EXPECT_LT(pos("a1"), pos("a3"));
  EXPECT_LT(pos("a2"), pos("middle"));
  EXPECT_LT(pos("a3"), pos("middle"));
  EXPECT_LT(pos("middle"), pos("in b"));
  EXPECT_LT(pos("middle"), pos("late"));
}

TEST(Schedule, RelationsPassThroughEmptySets) {
  // Two marks placed against a set that holds no system still keep the order the sets give.
  const SystemSet kEmpty{"empty"};
  App app;
  app.init_resource<Trace>();
  app.add_systems(PostUpdate, step("after empty").after(kEmpty));
  app.add_systems(PostUpdate, step("before empty").before(kEmpty));
  for (int i = 0; i < 2; ++i) app.update();
  EXPECT_THAT(app.world().get_resource<Trace>()->steps,
              ElementsAre("before empty", "after empty", "before empty", "after empty"));
}

TEST(Schedule, SetOrderAppliesToMembers) {
  App app;
  app.init_resource<Trace>();
  app.schedule(Update).chain_sets({kSetA, kSetB});
  app.add_systems(Update, step("b").in_set(kSetB));
  app.add_systems(Update, step("a").in_set(kSetA));
  app.update();
  EXPECT_THAT(app.world().get_resource<Trace>()->steps, ElementsAre("a", "b"));
}

TEST(Schedule, RunConditionsAreEvaluatedOnEveryRun) {
  struct Gate {
    bool open = false;
    int evaluations = 0;
  };
  App app;
  app.init_resource<Trace>();
  app.init_resource<Gate>();
  app.add_systems(Update, step("gated").run_if([](ResMut<Gate> g) {
    ++g->evaluations;
    return g->open;
  }));
  SetConfig set_config;
  set_config.conditions.push_back(make_condition("set gate", [](ResMut<Gate> g) {
    ++g->evaluations;
    return true;
  }));
  app.configure_set(Update, kSetA, std::move(set_config));
  // Three members of one set: the set's condition runs once per schedule run, not once per member.
  app.add_systems(Update, group(step("s1"), step("s2"), step("s3")).in_set(kSetA));
  app.update();
  app.world().get_resource<Gate>()->open = true;
  app.update();
  app.world().get_resource<Gate>()->open = false;
  app.update();
  auto& steps = app.world().get_resource<Trace>()->steps;
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "gated"), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "s1"), 3);
  EXPECT_EQ(app.world().get_resource<Gate>()->evaluations, 6);  // 3 runs x (system condition + set condition)
}

TEST(Schedule, CycleStopsWithTheSystemsNamed) {
  EXPECT_DEATH(
      {
        App app;
        app.init_resource<Trace>();
        app.add_systems(Update, step("x").after("y"));
        app.add_systems(Update, step("y").after("x"));
        app.update();
      },
      "dependency cycle among: x, y");
}

TEST(Schedule, OrderingByAnUnknownNameStopsAtBuild) {
  // A name that is a set of the schedule orders against that set; a name that is neither stops the program.
  App app;
  app.init_resource<Trace>();
  app.add_systems(Update, step("in a").in_set(kSetA));
  app.add_systems(Update, step("before a").before(std::string("set a")));
  app.update();
  EXPECT_THAT(app.world().get_resource<Trace>()->steps, ElementsAre("before a", "in a"));
  EXPECT_DEATH(
      {
        App bad;
        bad.init_resource<Trace>();
        bad.add_systems(Update, step("x").after("no such system"));
        bad.update();
      },
      "schedule Update: `x` is ordered after `no such system`, which names no system or set");
  EXPECT_DEATH(
      {
        App bad;
        SetConfig config;
        config.before.push_back(SystemName{"missing"});
        bad.configure_set(Update, kSetB, std::move(config));
        bad.update();
      },
      "schedule Update: `set b` is ordered before `missing`, which names no system or set");
}

TEST(Schedule, LabelsOwnTheirText) {
  // Labels made from text that dies before the schedule runs still find their schedule and set.
  App app;
  app.init_resource<Trace>();
  {
    std::string schedule_name = "Custom";
    std::string set_name = "custom set";
    app.add_systems(ScheduleLabel{schedule_name}, step("late").after(SystemSet{set_name}));
    app.add_systems(ScheduleLabel{schedule_name}, step("early").in_set(SystemSet{set_name}));
  }
  EXPECT_TRUE(run_schedule(app.world(), ScheduleLabel{"Custom"}));
  EXPECT_THAT(app.world().get_resource<Trace>()->steps, ElementsAre("early", "late"));
}

TEST(Schedule, CommandsApplyWhenTheScheduleRunEnds) {
  struct Spawned {};
  struct Seen {
    std::vector<std::size_t> counts;
  };
  App app;
  app.init_resource<Seen>();
  app.add_systems(Update,
                  chain(system("spawner", [](Commands c) { c.spawn(Spawned{}); }), system("counter", [](World& w) {
                          w.get_resource<Seen>()->counts.push_back(w.entities_with<Spawned>().size());
                        })));
  app.update();
  app.update();
  // Within a run the spawn is still queued; by the next run it has been applied.
  EXPECT_THAT(app.world().get_resource<Seen>()->counts, ElementsAre(0u, 1u));
}

TEST(Schedule, ChangeDetectionSeesWritesSinceTheLastRun) {
  struct Counter {
    int value = 0;
  };
  struct Changes {
    std::vector<bool> seen;
  };
  App app;
  app.init_resource<Counter>();
  app.init_resource<Changes>();
  app.add_systems(
      Update, chain(system("writer",
                           [](World& w) {
                             auto* frames = w.get_resource<Changes>();
                             if (frames->seen.size() % 2 == 0) w.get_resource_mut<Counter>()->value++;
                           }),
                    system("watcher", [](Res<Counter> c, ResMut<Changes> ch) { ch->seen.push_back(c.is_changed()); })));
  for (int i = 0; i < 4; ++i) app.update();
  EXPECT_THAT(app.world().get_resource<Changes>()->seen, ElementsAre(true, false, true, false));
}

TEST(Resources, InitKeepsAnExistingValueAndOptionalAccessSeesAbsence) {
  struct Value {
    int v = 1;
  };
  World w;
  w.insert_resource(Value{7});
  EXPECT_EQ(w.init_resource<Value>().v, 7);
  struct Other {};
  App app;
  struct Seen {
    int present = -1;
  };
  app.init_resource<Seen>();
  app.add_systems(Update, system("probe", [](OptRes<Other> o, ResMut<Seen> s) { s->present = o ? 1 : 0; }));
  app.update();
  EXPECT_EQ(app.world().get_resource<Seen>()->present, 0);
}

TEST(Resources, MissingParametersKeepTheSystemFromRunningAndReachTheErrorHandler) {
  struct Absent {};
  struct Ran {
    int count = 0;
  };
  LogCapture log;
  App app;
  app.init_resource<Ran>();
  app.add_systems(Update, system("wants non-send", [](NonSendMut<Absent>, ResMut<Ran> r) { r->count++; }));
  app.add_systems(Update, system("wants a message", [](MessageReader<Absent>, ResMut<Ran> r) { r->count++; }));
  app.add_systems(Update, system("fails", []() -> SystemResult { return std::unexpected("bad thing"); }));
  app.add_systems(Update, system("carries on", [](ResMut<Ran> r) { r->count += 10; }));
  app.world().get_resource<Schedules>()->get(Update)->set_executor(make_single_threaded_executor());
  app.update();
  EXPECT_EQ(app.world().get_resource<Ran>()->count, 10);
  EXPECT_THAT(log.lines, ::testing::UnorderedElementsAre(
                             "Encountered an error in system `wants non-send`: Non-send data not found",
                             "Encountered an error in system `wants a message`: Message not initialized",
                             "Encountered an error in system `fails`: bad thing"));
}

TEST(Resources, MainThreadResourcesStopTheProgramOnAnotherThread) {
  struct Slot {
    int v = 0;
  };
  World w;
  w.insert_non_send(Slot{});
  ASSERT_NE(w.get_non_send<Slot>(), nullptr);
  // A main-thread resource is not visible as an ordinary resource either.
  EXPECT_EQ(w.get_resource<Slot>(), nullptr);
  EXPECT_DEATH(std::thread([&] { w.get_non_send_mut<Slot>(); }).join(), "main-thread resource .*Slot.* touched");
}

TEST(Resources, RemovedMainThreadResourceKeepsItsAddress) {
  struct Big {
    char bytes[4096];
  };
  World w;
  auto owned = std::make_unique<Big>();
  Big* raw = owned.get();
  w.insert_non_send_ptr(std::move(owned));
  auto out = w.remove_non_send<Big>();
  EXPECT_EQ(out.get(), raw);
  EXPECT_EQ(w.get_non_send<Big>(), nullptr);
}

TEST(Messages, EveryReaderHasItsOwnCursor) {
  struct Ping {
    int n;
  };
  struct Seen {
    std::vector<int> a, b;
  };
  App app;
  app.add_message<Ping>();
  app.init_resource<Seen>();
  app.add_systems(Update, chain(system("writer", [](MessageWriter<Ping> w, Local<int> n) { w.write(Ping{(*n)++}); }),
                                system("reader a",
                                       [](MessageReader<Ping> r, ResMut<Seen> s) {
                                         for (auto* p : r.read()) s->a.push_back(p->n);
                                       }),
                                system("reader b", [](MessageReader<Ping> r, ResMut<Seen> s, Local<int> frame) {
                                  // Reads only every other frame: it still gets every message once.
                                  if ((*frame)++ % 2 == 1)
                                    for (auto* p : r.read()) s->b.push_back(p->n);
                                })));
  for (int i = 0; i < 4; ++i) app.update();
  EXPECT_THAT(app.world().get_resource<Seen>()->a, ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(app.world().get_resource<Seen>()->b, ElementsAre(0, 1, 2, 3));
}

TEST(Messages, LiveForTwoFrames) {
  Messages<int> m;
  m.write(1);
  m.update();
  EXPECT_EQ(m.size(), 1u);
  m.write(2);
  m.update();
  MessageCursor<int> late;
  auto seen = late.read(m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(*seen[0], 2);
}

TEST(AppRun, ReturnsTheFirstExitCodeEvenWhenASystemReadsExitMessages) {
  struct Frames {
    int n = 0;
    int exits_seen = 0;
  };
  App app;
  app.init_resource<Frames>();
  app.add_systems(Update, system("exit later", [](ResMut<Frames> f, MessageWriter<AppExit> exit) {
                    if (++f->n == 3) {
                      exit.write(AppExit{7});
                      exit.write(AppExit{9});
                    }
                  }));
  app.add_systems(Last, system("exit watcher", [](MessageReader<AppExit> r, ResMut<Frames> f) {
                    f->exits_seen += static_cast<int>(r.read().size());
                  }));
  EXPECT_EQ(app.run(), 7);
  EXPECT_EQ(app.world().get_resource<Frames>()->n, 3);
  EXPECT_EQ(app.world().get_resource<Frames>()->exits_seen, 2);
}

TEST(AppRun, StartupRunsOnceBeforeTheFirstFrame) {
  App app;
  app.init_resource<Trace>();
  app.add_systems(Startup, step("startup"));
  app.add_systems(First, step("first"));
  app.add_systems(Last, step("last"));
  app.update();
  app.update();
  EXPECT_THAT(app.world().get_resource<Trace>()->steps, ElementsAre("startup", "first", "last", "first", "last"));
}

class RecordingPlugin final : public Plugin {
 public:
  RecordingPlugin(std::string name, std::vector<std::string>* log, int not_ready_polls = 0)
      : name_(std::move(name)), log_(log), not_ready_(not_ready_polls) {}
  std::string name() const override { return name_; }
  void build(App&) override { log_->push_back(name_ + " build"); }
  bool ready(App&) override { return not_ready_-- <= 0; }
  void finish(App&) override { log_->push_back(name_ + " finish"); }
  void cleanup(App&) override { log_->push_back(name_ + " cleanup"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  int not_ready_;
};

TEST(Plugins, LifeCycleGroupsAndUniqueness) {
  std::vector<std::string> log;
  PluginGroup group;
  group.add(std::make_unique<RecordingPlugin>("a", &log, 3));
  group.add(std::make_unique<RecordingPlugin>("b", &log));
  group.add(std::make_unique<RecordingPlugin>("c", &log));
  group.set(std::make_unique<RecordingPlugin>("b", &log));
  group.disable("c");
  App app;
  app.add_plugins(std::move(group));
  EXPECT_TRUE(app.is_plugin_added("a"));
  EXPECT_FALSE(app.is_plugin_added("c"));
  app.update();
  EXPECT_THAT(log, ElementsAre("a build", "b build", "a finish", "b finish", "a cleanup", "b cleanup"));
  EXPECT_DEATH(app.add_plugin(std::make_unique<RecordingPlugin>("a", &log)), "plugin a was already added");
}

TEST(Time, FixedStepAdvancesBySixtiethsWhateverTheClock) {
  App app;
  app.add_plugins(minimal_plugins());
  app.world().get_resource<TimeUpdateStrategy>()->fixed_step = true;
  for (int i = 0; i < 3; ++i) app.update();
  const Time& t = *app.world().get_resource<Time>();
  EXPECT_EQ(t.delta_ns, 16'666'667u);
  EXPECT_EQ(t.elapsed_ns, 3 * 16'666'667u);
  EXPECT_FLOAT_EQ(t.delta_secs(), 0.016666667f);
}

TEST(Time, RealModeFollowsTheClock) {
  RealTime real;
  Time time;
  TimeUpdateStrategy strategy;
  auto t0 = real.startup + std::chrono::milliseconds(5);
  update_time(real, time, strategy, t0);
  EXPECT_EQ(time.delta_ns, 0u);  // the first frame has no previous frame
  update_time(real, time, strategy, t0 + std::chrono::milliseconds(20));
  EXPECT_EQ(time.delta_ns, 20'000'000u);
  EXPECT_EQ(real.elapsed_ns, 25'000'000u);
}

TEST(TaskPools, ThreadsAreNamedAndSized) {
  auto s1 = task_pool_sizes(1);
  EXPECT_EQ(s1.compute, 1u);
  EXPECT_EQ(s1.io, 1u);
  auto s32 = task_pool_sizes(32);
  EXPECT_EQ(s32.io, 4u);
  EXPECT_EQ(s32.async_compute, 4u);
  EXPECT_EQ(s32.compute, 24u);
  TaskPool pool("compute", 2);
  std::string name = pool.spawn([] { return base::current_thread_name(); }).get();
  EXPECT_THAT(name, ::testing::MatchesRegex("compute pool [01]"));
}

TEST(TaskPools, ShutdownFinishesQueuedTasksAndJoinsTheWorkers) {
  std::atomic<int> done{0};
  std::vector<std::future<void>> futures;
  {
    TaskPool pool("io", 1);
    for (int i = 0; i < 20; ++i) {
      futures.push_back(pool.spawn([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done.fetch_add(1);
      }));
    }
  }
  // Joined: every task ran, and no worker of the pool is still registered under its name.
  EXPECT_EQ(done.load(), 20);
  for (auto& f : futures) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  for (const auto& [tid, name] : base::named_threads()) EXPECT_NE(name, "io pool 0");
}

TEST(Executor, SingleThreadedIsTheDefaultAndRunsEverySystemOnTheCallingThread) {
  struct A {
    std::thread::id id;
  };
  struct B {
    std::thread::id id;
  };
  App app;
  app.add_plugins(minimal_plugins());
  app.init_resource<A>().init_resource<B>();
  // Disjoint systems that the multi-threaded executor would run on the pool.
  app.add_systems(Update, system("a", [](ResMut<A> a) { a->id = std::this_thread::get_id(); }));
  app.add_systems(Update, system("b", [](ResMut<B> b) { b->id = std::this_thread::get_id(); }));
  EXPECT_EQ(app.schedule(Update).executor().kind(), ExecutorKind::single_threaded);
  app.update();
  EXPECT_EQ(app.world().get_resource<A>()->id, std::this_thread::get_id());
  EXPECT_EQ(app.world().get_resource<B>()->id, std::this_thread::get_id());

  struct Threads {
    std::vector<std::thread::id> ids;
  };
  app.init_resource<Threads>();
  for (auto name : {"s1", "s2", "s3"}) {
    app.add_systems(
        Update, system(name, [](World& w) { w.get_resource<Threads>()->ids.push_back(std::this_thread::get_id()); }));
  }
  app.update();
  EXPECT_THAT(app.world().get_resource<Threads>()->ids,
              ElementsAre(std::this_thread::get_id(), std::this_thread::get_id(), std::this_thread::get_id()));
}

TEST(Executor, MultiThreadedRunsDisjointSystemsOnThePoolAndExclusiveOnesAlone) {
  struct A {
    std::string thread;
  };
  struct B {
    std::string thread;
  };
  struct Excl {
    std::thread::id id;
  };
  App app;
  app.add_plugins(minimal_plugins());
  app.init_resource<A>().init_resource<B>().init_resource<Excl>();
  app.add_systems(Update, system("a", [](ResMut<A> a) { a->thread = base::current_thread_name(); }));
  app.add_systems(Update, system("b", [](ResMut<B> b) { b->thread = base::current_thread_name(); }));
  app.add_systems(Update,
                  system("whole world", [](World& w) { w.get_resource<Excl>()->id = std::this_thread::get_id(); }));
  app.schedule(Update).set_executor(make_multi_threaded_executor());
  app.update();
  EXPECT_THAT(app.world().get_resource<A>()->thread, ::testing::StartsWith("compute pool"));
  EXPECT_THAT(app.world().get_resource<B>()->thread, ::testing::StartsWith("compute pool"));
  EXPECT_EQ(app.world().get_resource<Excl>()->id, std::this_thread::get_id());
}

}  // namespace
}  // namespace zarvok::engine
