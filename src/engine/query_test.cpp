#include "engine/query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/system.hpp"

namespace zarvok::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct A {
  int v = 0;
};
struct B {
  int v = 0;
};
struct C {};

template <class... Terms>
std::vector<std::uint32_t> matches(World& w) {
  std::vector<std::uint32_t> out;
  for (auto item : Query<Terms...>(w)) {
    if constexpr (std::is_same_v<std::tuple_element_t<0, decltype(item)>, Entity>)
      out.push_back(std::get<0>(item).index);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Query, FiltersSelectTheRightEntities) {
  // Entity i has: A on 0-5, B on 1, 3, 5, 6, C on 2, 3.
  World w;
  for (std::uint32_t i = 0; i < 7; ++i) {
    Entity e = w.spawn();
    if (i <= 5) w.insert(e, A{static_cast<int>(i)});
    if (i == 1 || i == 3 || i == 5 || i == 6) w.insert(e, B{static_cast<int>(i)});
    if (i == 2 || i == 3) w.insert(e, C{});
  }
  struct Case {
    const char* name;
    std::function<std::vector<std::uint32_t>(World&)> run;
    std::vector<std::uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"one component", matches<Entity, const A&>, {0, 1, 2, 3, 4, 5}},
      {"two components (the smaller store drives)", matches<Entity, const A&, const B&>, {1, 3, 5}},
      {"the larger store second", matches<Entity, const B&, Ref<A>>, {1, 3, 5}},
      {"With", matches<Entity, const A&, With<C>>, {2, 3}},
      {"Without", matches<Entity, const A&, Without<B>>, {0, 2, 4}},
      {"With and Without", matches<Entity, Mut<A>, With<B>, Without<C>>, {1, 5}},
      {"an optional term does not restrict", matches<Entity, const B&, const A*>, {1, 3, 5, 6}},
      {"a component nobody has", matches<Entity, const A&, With<std::string>>, {}},
      {"Without a component nobody has", matches<Entity, const B&, Without<std::string>>, {1, 3, 5, 6}},
  };
  for (const auto& c : cases) EXPECT_THAT(c.run(w), ElementsAreArray(c.expected)) << c.name;

  // The items themselves: values, optional presence, lookups by entity.
  int sum = 0, with_a = 0;
  for (auto [e, b, a] : Query<Entity, const B&, const A*>(w)) {
    EXPECT_EQ(static_cast<std::uint32_t>(b.v), e.index);
    if (a != nullptr) {
      EXPECT_EQ(a->v, b.v);
      ++with_a;
    }
    sum += b.v;
  }
  EXPECT_EQ(sum, 1 + 3 + 5 + 6);
  EXPECT_EQ(with_a, 3);
  Query<const A&, Without<B>> lonely(w);
  EXPECT_TRUE(lonely.contains(Entity{2, 0}));
  EXPECT_FALSE(lonely.contains(Entity{3, 0}));
  EXPECT_FALSE(lonely.contains(Entity{2, 1}));  // stale generation
  ASSERT_TRUE(lonely.get(Entity{4, 0}).has_value());
  EXPECT_EQ(std::get<0>(*lonely.get(Entity{4, 0})).v, 4);
  EXPECT_FALSE(lonely.single().has_value());  // three match
  auto only = Query<Entity, const B&, Without<A>>(w).single();
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(std::get<0>(*only).index, 6u);
  EXPECT_TRUE((Query<const A&, With<std::string>>(w).empty()));
}

TEST(Query, ChangeTicksAsEachSystemSeesThem) {
  // Frame by frame: what happens (outside the schedule before the frame, or by the writer system), what the
  // writer sees as changed before it acts, and what a watcher that runs after it sees as added and changed.
  // Entities 0 and 1 get A and B, entity 2 only A; the watcher's Changed query also asks for B.
  struct Step {
    const char* action;  // "spawn" and "replace" happen outside; "write", "write other", "read" in the writer
    std::vector<std::uint32_t> writer_sees, added, changed;
  };
  const std::vector<Step> steps = {
      {"spawn", {0, 1, 2}, {0, 1, 2}, {0, 1}},  // new components count as added and changed
      {"none", {}, {}, {}},                     // seen once, then old
      {"write", {}, {}, {0}},                   // written through Mut
      {"read", {}, {}, {}},                     // Mut::get reads without marking; the writer's own write is old
      {"write other", {}, {}, {1}},             // only the written entity
      {"replace", {0}, {}, {0}},                // inserting over a component changes it, does not add it
      {"none", {}, {}, {}},
  };
  struct Log {
    std::vector<std::vector<std::uint32_t>> writer_sees, added, changed;
  };
  auto sorted = [](std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  App app;
  app.init_resource<Log>();
  app.add_systems(Update,
                  chain(system("writer",
                               [&steps, sorted](Query<Entity, Mut<A>> q, Local<std::size_t> frame, ResMut<Log> log) {
                                 std::string action = steps[(*frame)++].action;
                                 std::vector<std::uint32_t> sees;
                                 for (auto [e, a] : q) {
                                   if (a.is_changed()) sees.push_back(e.index);
                                 }
                                 log->writer_sees.push_back(sorted(sees));
                                 for (auto [e, a] : q) {
                                   if (action == "write" && e.index == 0) a->v += 1;
                                   if (action == "write other" && e.index == 1) (*a).v += 1;
                                   if (action == "read") {
                                     EXPECT_GE(a.get().v, 0);
                                   }
                                 }
                               }),
                        system("watcher", [sorted](Query<Entity, Added<A>> added,
                                                   Query<Entity, Changed<A>, With<B>> changed, ResMut<Log> log) {
                          std::vector<std::uint32_t> a, ch;
                          for (auto [e] : added) a.push_back(e.index);
                          for (auto [e] : changed) ch.push_back(e.index);
                          log->added.push_back(sorted(a));
                          log->changed.push_back(sorted(ch));
                        })));
  World& w = app.world();
  for (const Step& step : steps) {
    std::string action = step.action;
    if (action == "spawn") {
      w.spawn_with(A{}, B{});
      w.spawn_with(A{}, B{});
      w.spawn_with(A{});
    }
    if (action == "replace") w.insert(Entity{0, 0}, A{5});
    app.update();
  }
  const Log& log = *w.get_resource<Log>();
  ASSERT_EQ(log.added.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(std::string(steps[i].action) + " at " + std::to_string(i));
    EXPECT_THAT(log.writer_sees[i], ElementsAreArray(steps[i].writer_sees));
    EXPECT_THAT(log.added[i], ElementsAreArray(steps[i].added));
    EXPECT_THAT(log.changed[i], ElementsAreArray(steps[i].changed));
  }
  EXPECT_EQ(w.get<A>(Entity{0, 0})->v, 5);
  EXPECT_EQ(w.get<A>(Entity{1, 0})->v, 1);
}

TEST(Query, ChangesAppliedAfterASystemRanAreNewToItsNextRun) {
  // The last system of a schedule sees, on its next run, what the commands of the systems before it added and
  // what was written between frames.
  struct Seen {
    std::vector<std::vector<std::uint32_t>> added;
  };
  App app;
  app.init_resource<Seen>();
  app.add_systems(Update, chain(system("spawner",
                                       [](Commands c, Local<int> frame) {
                                         if ((*frame)++ == 0) c.spawn(A{});
                                       }),
                                system("last", [](Query<Entity, Added<A>> q, ResMut<Seen> s) {
                                  std::vector<std::uint32_t> seen;
                                  for (auto [e] : q) seen.push_back(e.index);
                                  s->added.push_back(seen);
                                })));
  app.update();
  app.update();
  app.world().spawn_with(A{});
  app.update();
  app.update();
  using V = std::vector<std::uint32_t>;
  EXPECT_THAT(app.world().get_resource<Seen>()->added, ElementsAre(V{}, V{0}, V{1}, V{}));
}

TEST(Query, AccessConflictsFollowWrites) {
  auto access_of = [](auto f) { return make_system("s", f)->access(); };
  Access read_a = access_of([](Query<const A&>) {});
  Access read_a_too = access_of([](Query<Ref<A>, With<B>>) {});
  Access write_a = access_of([](Query<Mut<A>>) {});
  Access write_b = access_of([](Query<Mut<B>, Without<A>>) {});
  Access removals_a = access_of([](RemovedComponents<A>) {});
  EXPECT_FALSE(read_a.conflicts_with(read_a_too));
  EXPECT_TRUE(read_a.conflicts_with(write_a));
  EXPECT_TRUE(write_a.conflicts_with(write_a));
  EXPECT_TRUE(write_b.conflicts_with(read_a_too));  // reads B through With<B>
  EXPECT_TRUE(write_a.conflicts_with(write_b));     // Without<A> reads A's store
  EXPECT_FALSE(removals_a.conflicts_with(read_a));
}

}  // namespace
}  // namespace zarvok::engine
