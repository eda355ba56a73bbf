#include "engine/transform.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace zarvok::engine {
namespace {

using ::testing::ElementsAreArray;

constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;
constexpr float kTolerance = 1e-5f;

void expect_near(Vec3 got, Vec3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kTolerance) << what;
  EXPECT_NEAR(got.y, want.y, kTolerance) << what;
  EXPECT_NEAR(got.z, want.z, kTolerance) << what;
}

TEST(TransformMath, AffineOfALocalTransformAndComposition) {
  // Points mapped by hand: rotate (about the axis, right-handed), then scale is applied first, then translate.
  struct Case {
    const char* name;
    Transform local;
    Vec3 point, expected;
  };
  const std::vector<Case> cases = {
      {"identity", Transform{}, {1, 2, 3}, {1, 2, 3}},
      {"translation", Transform::from_xyz(1, -2, 3), {1, 1, 1}, {2, -1, 4}},
      {"quarter turn about z",
       Transform{{}, Quat::from_axis_angle({0, 0, 1}, kQuarterTurn), {1, 1, 1}},
       {1, 0, 0},
       {0, 1, 0}},
      {"quarter turn about x",
       Transform{{}, Quat::from_axis_angle({1, 0, 0}, kQuarterTurn), {1, 1, 1}},
       {0, 1, 0},
       {0, 0, 1}},
      {"half turn about y",
       Transform{{}, Quat::from_axis_angle({0, 1, 0}, 2 * kQuarterTurn), {1, 1, 1}},
       {1, 0, 1},
       {-1, 0, -1}},
      {"scale, turn and move",
       Transform{{10, 0, 0}, Quat::from_axis_angle({0, 0, 1}, kQuarterTurn), {2, 3, 4}},
       {1, 1, 1},
       {10 - 3, 2, 4}},
  };
  for (const auto& c : cases) {
    expect_near(GlobalTransform::from(c.local).transform_point(c.point), c.expected, c.name);
  }
  // A child under a parent maps a point as the parent applied after the child.
  Transform parent{{1, 2, 3}, Quat::from_axis_angle({0, 0, 1}, kQuarterTurn), {2, 2, 2}};
  Transform child{{1, 0, 0}, Quat::from_axis_angle({1, 0, 0}, kQuarterTurn), {1, 0.5f, 1}};
  GlobalTransform composed = GlobalTransform::from(parent).mul_transform(child);
  for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 2, 3}, Vec3{-4, 0.5f, 2}}) {
    Vec3 twice = GlobalTransform::from(parent).transform_point(GlobalTransform::from(child).transform_point(p));
    expect_near(composed.transform_point(p), twice, "composition");
  }
}

// The entities of the propagation test.
struct Scene {
  Entity root, child, grandchild, other_root, lone;
};
struct ChangedLog {
  std::vector<std::vector<std::uint32_t>> frames;
};

TEST(TransformPropagation, ThreeLevelsWithMovesAndReparenting) {
  App app;
  app.add_plugin(std::make_unique<TransformPlugin>());
  app.init_resource<ChangedLog>();
  // Records, after propagation, which global transforms were written this frame.
  app.add_systems(PostUpdate, system("watch", [](Query<Entity, Changed<GlobalTransform>> q, ResMut<ChangedLog> log) {
                                std::vector<std::uint32_t> written;
                                for (auto [e] : q) written.push_back(e.index);
                                std::sort(written.begin(), written.end());
                                log->frames.push_back(written);
                              }).after(post_update_sets::TransformPropagate));
  World& w = app.world();
  auto spawn = [&](Transform t) { return w.spawn_with(t, GlobalTransform{}); };
  Scene s;
  s.root = spawn(Transform::from_xyz(1, 0, 0));
  s.child = spawn(Transform{{0, 2, 0}, Quat::from_axis_angle({0, 0, 1}, kQuarterTurn), {1, 1, 1}});
  s.grandchild = spawn(Transform{{3, 0, 0}, {}, {2, 2, 2}});
  s.other_root = spawn(Transform::from_xyz(0, 0, 10));
  s.lone = spawn(Transform::from_xyz(7, 7, 7));
  ASSERT_TRUE(w.set_parent(s.child, s.root));
  ASSERT_TRUE(w.set_parent(s.grandchild, s.child));

  // Each frame: a change made before it, then where every entity's origin is and which globals were written.
  struct Frame {
    const char* name;
    std::function<void()> change;
    Vec3 root, child, grandchild;
    std::vector<Entity> written;
  };
  auto move_local = [&](Entity e, Vec3 to) { return [&w, e, to] { w.get_mut<Transform>(e)->translation = to; }; };
  const std::vector<Frame> frames = {
      {"first frame", [] {}, {1, 0, 0}, {1, 2, 0}, {1, 5, 0}, {s.root, s.child, s.grandchild, s.other_root, s.lone}},
      {"nothing moved", [] {}, {1, 0, 0}, {1, 2, 0}, {1, 5, 0}, {}},
      {"the root moves its subtree",
       move_local(s.root, {2, 0, 0}),
       {2, 0, 0},
       {2, 2, 0},
       {2, 5, 0},
       {s.root, s.child, s.grandchild}},
      {"a leaf moves alone", move_local(s.grandchild, {4, 0, 0}), {2, 0, 0}, {2, 2, 0}, {2, 6, 0}, {s.grandchild}},
      {"reparented under another root",
       [&] { ASSERT_TRUE(w.set_parent(s.grandchild, s.other_root)); },
       {2, 0, 0},
       {2, 2, 0},
       {4, 0, 10},
       {s.grandchild}},
      {"detached from its parent",
       [&] { ASSERT_TRUE(w.remove_parent(s.child)); },
       {2, 0, 0},
       {0, 2, 0},
       {4, 0, 10},
       {s.child}},
      {"its parent despawned",
       [&] { ASSERT_TRUE(w.despawn(s.other_root)); },
       {2, 0, 0},
       {0, 2, 0},
       {4, 0, 0},
       {s.grandchild}},
      {"a write that changes nothing", move_local(s.root, {2, 0, 0}), {2, 0, 0}, {0, 2, 0}, {4, 0, 0}, {}},
      {"moved back under a parent",
       [&] { ASSERT_TRUE(w.set_parent(s.grandchild, s.root)); },
       {2, 0, 0},
       {0, 2, 0},
       {6, 0, 0},
       {s.grandchild}},
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE(f.name);
    f.change();
    app.update();
    expect_near(w.get<GlobalTransform>(s.root)->translation, f.root, "root");
    expect_near(w.get<GlobalTransform>(s.child)->translation, f.child, "child");
    expect_near(w.get<GlobalTransform>(s.grandchild)->translation, f.grandchild, "grandchild");
    std::vector<std::uint32_t> written;
    for (Entity e : f.written) written.push_back(e.index);
    std::sort(written.begin(), written.end());
    ASSERT_EQ(w.get_resource<ChangedLog>()->frames.size(), i + 1);
    EXPECT_THAT(w.get_resource<ChangedLog>()->frames[i], ElementsAreArray(written));
  }
  // The linear part follows too: the grandchild under the root alone has its own scale only.
  const GlobalTransform& g = *w.get<GlobalTransform>(s.grandchild);
  expect_near(g.x_axis, {2, 0, 0}, "x axis");
  expect_near(g.y_axis, {0, 2, 0}, "y axis");
  expect_near(w.get<GlobalTransform>(s.lone)->translation, {7, 7, 7}, "lone");
}

TEST(TransformPropagation, ChildrenWithoutTransformsAreSkippedWithTheirSubtree) {
  App app;
  app.add_plugin(std::make_unique<TransformPlugin>());
  World& w = app.world();
  Entity root = w.spawn_with(Transform::from_xyz(1, 1, 1), GlobalTransform{});
  Entity bare = w.spawn();  // no transform of its own
  Entity below = w.spawn_with(Transform::from_xyz(1, 0, 0), GlobalTransform{});
  ASSERT_TRUE(w.set_parent(bare, root));
  ASSERT_TRUE(w.set_parent(below, bare));
  app.update();
  expect_near(w.get<GlobalTransform>(root)->translation, {1, 1, 1}, "root");
  expect_near(w.get<GlobalTransform>(below)->translation, {0, 0, 0}, "left as it was");
}

}  // namespace
}  // namespace zarvok::engine
