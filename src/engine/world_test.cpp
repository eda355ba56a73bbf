#include "engine/world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/system.hpp"

namespace zarvok::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct Pair {
  std::uint32_t index, generation;
  friend bool operator==(const Pair&, const Pair&) = default;
};
Pair pair_of(Entity e) { return {e.index, e.generation}; }
void PrintTo(const Pair& p, std::ostream* os) { *os << "(" << p.index << ", " << p.generation << ")"; }

TEST(Entities, RecyclingAndGenerations) {
  // Steps: 's' spawn, 'r' reserve, 'f' flush, 'd' despawn the n-th entity made so far (spawned or reserved).
  struct Step {
    char op;
    int n = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Pair> made;     // ids of the spawned and reserved entities, in order
    std::vector<bool> alive;    // of each made entity at the end
    std::vector<bool> despawn;  // what each despawn returned
  };
  const std::vector<Case> cases = {
      {"fresh indexes", {{'s'}, {'s'}, {'s'}}, {{0, 0}, {1, 0}, {2, 0}}, {true, true, true}, {}},
      {"a despawned index comes back with the next generation",
       {{'s'}, {'s'}, {'d', 0}, {'s'}},
       {{0, 0}, {1, 0}, {0, 1}},
       {false, true, true},
       {true}},
      {"freed indexes are reused last freed first",
       {{'s'}, {'s'}, {'s'}, {'d', 0}, {'d', 2}, {'s'}, {'s'}},
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}},
       {false, true, false, true, true},
       {true, true}},
      {"a second despawn of the same id does nothing", {{'s'}, {'d', 0}, {'d', 0}}, {{0, 0}}, {false}, {true, false}},
      {"a stale id does not despawn the entity that reuses its index",
       {{'s'}, {'d', 0}, {'s'}, {'d', 0}},
       {{0, 0}, {0, 1}},
       {false, true},
       {true, false}},
      {"reservations take freed indexes first, then new ones, and live after a flush",
       {{'s'}, {'s'}, {'d', 0}, {'d', 1}, {'r'}, {'r'}, {'r'}, {'f'}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}},
       {false, false, true, true, true},
       {true, true}},
      {"a reserved entity is not alive before the flush", {{'s'}, {'r'}}, {{0, 0}, {1, 0}}, {true, false}, {}},
      {"spawning flushes reservations first", {{'r'}, {'s'}}, {{0, 0}, {1, 0}}, {true, true}, {}},
      {"a flush with a freed index partly reserved",
       {{'s'}, {'s'}, {'d', 0}, {'d', 1}, {'r'}, {'f'}, {'s'}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
       {false, false, true, true},
       {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    std::vector<Entity> made;
    std::vector<bool> despawned;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case 's':
          made.push_back(w.spawn());
          break;
        case 'r':
          made.push_back(w.reserve_entity());
          break;
        case 'f':
          w.flush_entities();
          break;
        case 'd':
          despawned.push_back(w.despawn(made.at(static_cast<std::size_t>(s.n))));
          break;
      }
    }
    std::vector<Pair> ids;
    std::vector<bool> alive;
    for (Entity e : made) {
      ids.push_back(pair_of(e));
      alive.push_back(w.alive(e));
    }
    EXPECT_THAT(ids, ElementsAreArray(c.made));
    EXPECT_EQ(alive, c.alive);
    EXPECT_EQ(despawned, c.despawn);
    EXPECT_EQ(w.entity_count(), static_cast<std::size_t>(std::count(alive.begin(), alive.end(), true)));
  }
}

struct Value {
  int v = 0;
};
struct Other {};
struct Marker {};

TEST(Components, SwapRemoveKeepsEveryOtherEntityOnItsOwnValue) {
  struct Case {
    std::vector<int> remove;           // entities (by spawn order) that lose their Value, in this order
    std::vector<std::uint32_t> order;  // the store's order afterwards, by entity index
  };
  const std::vector<Case> cases = {
      {{1}, {0, 4, 2, 3}},   {{4}, {0, 1, 2, 3}},
      {{0, 3}, {4, 1, 2}},   {{2, 2}, {0, 1, 4, 3}},  // the second removal finds nothing
      {{0, 1, 2, 3, 4}, {}},
  };
  for (const auto& c : cases) {
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 5; ++i) es.push_back(w.spawn_with(Value{i * 10}));
    for (int r : c.remove) w.remove<Value>(es[static_cast<std::size_t>(r)]);
    std::vector<std::uint32_t> order;
    for (Entity e : w.entities_with<Value>()) order.push_back(e.index);
    EXPECT_EQ(order, c.order);
    for (int i = 0; i < 5; ++i) {
      Entity e = es[static_cast<std::size_t>(i)];
      bool removed = std::find(c.remove.begin(), c.remove.end(), i) != c.remove.end();
      const Value* v = w.get<Value>(e);
      if (removed) {
        EXPECT_EQ(v, nullptr) << i;
      } else {
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->v, i * 10);
      }
    }
  }
}

TEST(Components, AStaleIdSeesNothingOfTheEntityThatReusedItsIndex) {
  World w;
  Entity old = w.spawn_with(Value{1});
  w.despawn(old);
  Entity reused = w.spawn_with(Value{2});
  ASSERT_EQ(reused.index, old.index);
  EXPECT_EQ(w.get<Value>(old), nullptr);
  EXPECT_FALSE(w.remove<Value>(old));
  w.insert(old, Value{3});  // ignored: not alive
  EXPECT_EQ(w.get<Value>(reused)->v, 2);
}

TEST(Components, ReplacingMarksChangedButKeepsTheAddedTick) {
  World w;
  Entity e = w.spawn_with(Value{1});
  auto [added, changed] = *w.component_ticks<Value>(e);
  EXPECT_EQ(added, changed);
  w.increment_change_tick();
  w.insert(e, Value{2});
  auto [added2, changed2] = *w.component_ticks<Value>(e);
  EXPECT_EQ(added2, added);
  EXPECT_GT(changed2, changed);
  w.increment_change_tick();
  w.get_mut<Value>(e)->v = 3;
  EXPECT_GT(w.component_ticks<Value>(e)->second, changed2);
  EXPECT_FALSE(w.component_ticks<Other>(e).has_value());
}

// Records, per frame, which entities a reader saw removed.
struct Seen {
  std::vector<std::vector<std::uint32_t>> every_frame, late, other;
};

TEST(RemovalReaders, EachReaderSeesEachRemovalOnceForTwoFrames) {
  struct Targets {
    Entity loses_marker, despawned, replaced;
  };
  App app;
  World& w = app.world();
  Targets t{w.spawn_with(Marker{}), w.spawn_with(Marker{}, Other{}), w.spawn_with(Marker{})};
  w.spawn_with(Marker{});  // keeps its marker throughout
  app.insert_resource(t);
  app.init_resource<Seen>();
  app.add_systems(Update, system("remover", [](Res<Targets> t, Commands c, Local<int> frame) {
                    if ((*frame)++ != 0) return;
                    c.remove<Marker>(t->loses_marker);
                    c.despawn(t->despawned);
                    c.insert(t->replaced, Marker{});  // replacing is not removing
                  }));
  auto indexes = [](std::span<const Entity> es) {
    std::vector<std::uint32_t> out;
    for (Entity e : es) out.push_back(e.index);
    return out;
  };
  app.add_systems(Last, system("every frame", [=](RemovedComponents<Marker> r, ResMut<Seen> s) {
                    s->every_frame.push_back(indexes(r.read()));
                  }));
  app.add_systems(Last, system("late", [=](RemovedComponents<Marker> r, ResMut<Seen> s, Local<int> frame) {
                    // Looks only in the frame after the removals, then three frames later.
                    int f = (*frame)++;
                    if (f == 1 || f == 3) s->late.push_back(indexes(r.read()));
                  }));
  app.add_systems(Last, system("other", [=](RemovedComponents<Other> r, ResMut<Seen> s) {
                    s->other.push_back(indexes(r.read()));
                  }));
  for (int i = 0; i < 4; ++i) app.update();
  const Seen& s = *w.get_resource<Seen>();
  using V = std::vector<std::uint32_t>;
  EXPECT_THAT(s.every_frame, ElementsAre(UnorderedElementsAre(t.loses_marker.index, t.despawned.index), IsEmpty(),
                                         IsEmpty(), IsEmpty()));
  EXPECT_THAT(s.late, ElementsAre(UnorderedElementsAre(t.loses_marker.index, t.despawned.index), IsEmpty()));
  EXPECT_THAT(s.other, ElementsAre(V{t.despawned.index}, V{}, V{}, V{}));

  // A reader that starts two frames after the removals no longer finds them.
  std::uint64_t fresh = 0;
  EXPECT_TRUE(w.removed<Marker>(fresh).empty());
}

TEST(Commands, SpawnReturnsTheIdTheEntityLivesUnder) {
  struct Made {
    std::vector<Entity> entities;
  };
  App app;
  app.init_resource<Made>();
  Entity stale = app.world().spawn();
  app.world().despawn(stale);
  app.add_systems(Update, system("spawner", [stale](Commands c, ResMut<Made> m, Local<int> frame) {
                    switch ((*frame)++) {
                      case 0:
                        m->entities.push_back(c.spawn(Value{7}, Marker{}));
                        m->entities.push_back(c.spawn());
                        c.insert(stale, Value{1});  // gone: nothing happens
                        break;
                      case 1:
                        c.insert(m->entities[1], Value{8});
                        c.remove<Marker>(m->entities[0]);
                        break;
                      case 2:
                        c.despawn(m->entities[0]);
                        c.set_parent(m->entities[1], m->entities[0]);  // parent gone by then: refused
                        break;
                    }
                  }));
  app.update();
  World& w = app.world();
  auto& made = w.get_resource<Made>()->entities;
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(pair_of(made[0]), (Pair{0, 1}));  // the freed index, next generation
  EXPECT_TRUE(w.alive(made[0]));
  EXPECT_TRUE(w.alive(made[1]));
  EXPECT_EQ(w.get<Value>(made[0])->v, 7);
  EXPECT_NE(w.get<Marker>(made[0]), nullptr);
  EXPECT_EQ(w.get<Value>(made[1]), nullptr);
  app.update();
  EXPECT_EQ(w.get<Value>(made[1])->v, 8);
  EXPECT_EQ(w.get<Marker>(made[0]), nullptr);
  app.update();
  EXPECT_FALSE(w.alive(made[0]));
  EXPECT_EQ(w.get<Parent>(made[1]), nullptr);
  EXPECT_EQ(w.entity_count(), 1u);
}

std::vector<std::uint32_t> children_of(World& w, Entity e) {
  std::vector<std::uint32_t> out;
  if (const Children* c = w.get<Children>(e)) {
    for (Entity child : c->entities) out.push_back(child.index);
  }
  return out;
}

TEST(Hierarchy, LinksStayConsistentOnBothSides) {
  World w;
  Entity a = w.spawn(), b = w.spawn(), c = w.spawn(), d = w.spawn();
  ASSERT_TRUE(w.set_parent(b, a));
  ASSERT_TRUE(w.set_parent(c, a));
  ASSERT_TRUE(w.set_parent(d, b));
  EXPECT_THAT(children_of(w, a), ElementsAre(b.index, c.index));
  EXPECT_EQ(w.get<Parent>(d)->entity, b);

  // Cycles and dead entities are refused without a change.
  EXPECT_FALSE(w.set_parent(a, d));
  EXPECT_FALSE(w.set_parent(a, a));
  EXPECT_EQ(w.get<Parent>(a), nullptr);

  // Reparenting moves the child from one list to the end of the other; an emptied list goes.
  ASSERT_TRUE(w.set_parent(d, c));
  EXPECT_EQ(w.get<Children>(b), nullptr);
  EXPECT_THAT(children_of(w, c), ElementsAre(d.index));
  ASSERT_TRUE(w.set_parent(b, c));
  EXPECT_THAT(children_of(w, a), ElementsAre(c.index));
  EXPECT_THAT(children_of(w, c), ElementsAre(d.index, b.index));

  // Despawning a child takes it out of its parent's list; despawning a parent leaves its children as roots.
  std::uint64_t cursor = 0;
  (void)w.removed<Parent>(cursor);
  ASSERT_TRUE(w.despawn(d));
  EXPECT_THAT(children_of(w, c), ElementsAre(b.index));
  ASSERT_TRUE(w.despawn(c));
  EXPECT_EQ(w.get<Parent>(b), nullptr);
  EXPECT_EQ(w.get<Children>(a), nullptr);
  std::vector<std::uint32_t> lost;
  for (Entity e : w.removed<Parent>(cursor)) lost.push_back(e.index);
  EXPECT_THAT(lost, UnorderedElementsAre(d.index, b.index, c.index));

  EXPECT_FALSE(w.remove_parent(b));
  ASSERT_TRUE(w.set_parent(b, a));
  EXPECT_TRUE(w.remove_parent(b));
  EXPECT_EQ(w.get<Children>(a), nullptr);
  EXPECT_FALSE(w.set_parent(b, d));  // d is gone
}

}  // namespace
}  // namespace zarvok::engine
