// Transforms: where an entity is relative to its parent (`Transform`) and in the world (`GlobalTransform`).
//
// `propagate_transforms` (one system, on the thread that runs it) walks every hierarchy from its roots, the
// entities with a Transform and a GlobalTransform but no Parent, and sets each GlobalTransform to the parent's
// global transform composed with the entity's own Transform. It recomputes an entity only when something it
// depends on may have moved (its Transform, its Parent link, its parent's global transform, or a global
// transform written elsewhere since its last run), and writes a global transform only when its value differs,
// so unchanged ones keep their change ticks. An entity that lost its parent is recomputed as a root that frame.
// A child without Transform or GlobalTransform is skipped with its subtree.
#pragma once

#include <vector>

#include "engine/app.hpp"
#include "engine/system.hpp"
#include "engine/world.hpp"

namespace zarvok::engine {

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
};

// A rotation as a unit quaternion.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;
  // The rotation by `radians` about the unit vector `axis`.
  static Quat from_axis_angle(Vec3 axis, float radians);
};

struct Transform {
  Vec3 translation;
  Quat rotation;
  Vec3 scale{1, 1, 1};
  friend bool operator==(const Transform&, const Transform&) = default;
  static Transform from_xyz(float x, float y, float z) { return Transform{{x, y, z}, {}, {1, 1, 1}}; }
};

// An affine transform: the three columns of the linear part and the translation.
struct GlobalTransform {
  Vec3 x_axis{1, 0, 0};
  Vec3 y_axis{0, 1, 0};
  Vec3 z_axis{0, 0, 1};
  Vec3 translation;
  friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;

  // The rotation's matrix with its columns scaled, and the translation.
  static GlobalTransform from(const Transform& local);
  // The global transform of a child whose local transform is `local`, under a parent with this one: linear
  // part = this linear part x the local one; translation = this linear part x the local translation + this
  // translation.
  GlobalTransform mul_transform(const Transform& local) const;
  Vec3 transform_point(Vec3 p) const { return x_axis * p.x + y_axis * p.y + z_axis * p.z + translation; }
};

// A child waiting to be visited: its parent's global transform and whether that changed this frame.
struct PendingChild {
  GlobalTransform parent;
  Entity child;
  bool parent_changed = false;
};

void propagate_transforms(Query<Entity, Ref<Transform>, Mut<GlobalTransform>, const Children*, Without<Parent>> roots,
                          Query<Ref<Transform>, Mut<GlobalTransform>, Ref<Parent>, const Children*> nodes,
                          RemovedComponents<Parent> orphaned, Local<std::vector<PendingChild>> pending);

// Runs `propagate_transforms` in PostUpdate, in the transform-propagation set.
class TransformPlugin final : public Plugin {
 public:
  std::string name() const override { return "transform"; }
  void build(App& app) override;
};

}  // namespace zarvok::engine
