#include "engine/transform.hpp"

#include <cmath>

namespace zarvok::engine {

namespace {

// The linear part applied to a vector.
Vec3 apply_linear(const GlobalTransform& g, Vec3 v) { return g.x_axis * v.x + g.y_axis * v.y + g.z_axis * v.z; }

// Writes `value` only when it differs, so an unchanged transform keeps its change tick.
void store_if_different(const Mut<GlobalTransform>& global, const GlobalTransform& value) {
  if (!(global.get() == value)) *global = value;
}

void push_children(std::vector<PendingChild>& pending, const Children* children, const GlobalTransform& parent,
                   bool changed) {
  if (children == nullptr) return;
  // Last first, so the first child is taken first.
  for (auto it = children->entities.rbegin(); it != children->entities.rend(); ++it) {
    pending.push_back(PendingChild{parent, *it, changed});
  }
}

}  // namespace

Quat Quat::from_axis_angle(Vec3 axis, float radians) {
  float s = std::sin(radians / 2);
  return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

GlobalTransform GlobalTransform::from(const Transform& local) {
  const Quat& q = local.rotation;
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
  const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  GlobalTransform g;
  g.x_axis = Vec3{1 - (yy + zz), xy + wz, xz - wy} * local.scale.x;
  g.y_axis = Vec3{xy - wz, 1 - (xx + zz), yz + wx} * local.scale.y;
  g.z_axis = Vec3{xz + wy, yz - wx, 1 - (xx + yy)} * local.scale.z;
  g.translation = local.translation;
  return g;
}

GlobalTransform GlobalTransform::mul_transform(const Transform& local) const {
  GlobalTransform l = from(local);
  GlobalTransform out;
  out.x_axis = apply_linear(*this, l.x_axis);
  out.y_axis = apply_linear(*this, l.y_axis);
  out.z_axis = apply_linear(*this, l.z_axis);
  out.translation = apply_linear(*this, l.translation) + translation;
  return out;
}

void propagate_transforms(Query<Entity, Ref<Transform>, Mut<GlobalTransform>, const Children*, Without<Parent>> roots,
                          Query<Ref<Transform>, Mut<GlobalTransform>, Ref<Parent>, const Children*> nodes,
                          RemovedComponents<Parent> orphaned, Local<std::vector<PendingChild>> pending) {
  // Entities that lost their parent are roots now, whether or not their own transform moved.
  for (Entity e : orphaned.read()) {
    if (auto root = roots.get(e)) {
      auto& [entity, local, global, children] = *root;
      store_if_different(global, GlobalTransform::from(*local));
    }
  }
  std::vector<PendingChild>& stack = *pending;
  for (auto [entity, local, global, children] : roots) {
    if (local.is_changed() || global.is_changed()) store_if_different(global, GlobalTransform::from(*local));
    push_children(stack, children, global.get(), global.is_changed());
    while (!stack.empty()) {
      PendingChild item = stack.back();
      stack.pop_back();
      auto node = nodes.get(item.child);
      if (!node) continue;
      auto& [child_local, child_global, parent, grandchildren] = *node;
      if (item.parent_changed || child_local.is_changed() || parent.is_changed() || child_global.is_changed()) {
        store_if_different(child_global, item.parent.mul_transform(*child_local));
      }
      push_children(stack, grandchildren, child_global.get(), child_global.is_changed());
    }
  }
}

void TransformPlugin::build(App& app) {
  app.add_systems(PostUpdate,
                  system("propagate_transforms", propagate_transforms).in_set(post_update_sets::TransformPropagate));
}

}  // namespace zarvok::engine
