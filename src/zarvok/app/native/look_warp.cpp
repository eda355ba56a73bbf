#include "zarvok/app/native/look_warp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/env.hpp"

namespace zarvok::app {

namespace {

bool same_sign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

std::int32_t round_to_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

void stop_collecting() { engine::take_raw_motion(false); }

}  // namespace

void correct_look_offset(LookWarp& warp, const engine::ClipEdgeFlags& edges, std::int64_t dx, std::int64_t dy,
                         bool x_reversed, bool y_reversed, bool in_step, std::int32_t speed, std::uint8_t accel_state) {
  const bool speed_in_range = speed >= 1 && speed <= 20;
  const bool table_valid = accel_state != 2 && speed_in_range;
  const double multiplier = speed_in_range ? kPointerSpeedMultipliers[speed - 1] : 0.0;
  const double sx = static_cast<double>(dx), sy = static_cast<double>(dy);
  std::optional<double> m;

  if (in_step) {
    auto qualifies = [](bool at_edge, bool reversed, double sum, double offset) {
      return !at_edge && !reversed && std::abs(sum) >= 16 && std::abs(offset) >= 4 && same_sign(offset, sum);
    };
    const bool qx = qualifies(edges.x_at_edge, x_reversed, sx, warp.offset[0]);
    const bool qy = qualifies(edges.y_at_edge, y_reversed, sy, warp.offset[1]);
    if (qx || qy) {
      const bool use_y = qx && qy ? std::abs(sy) >= std::abs(sx) : qy;
      const double o = use_y ? warp.offset[1] : warp.offset[0];
      const double s = use_y ? sy : sx;
      if (accel_state == 0) {
        if (!speed_in_range) {
          if (!warp.scale_known) return;
          m = warp.scale;
        } else if (std::abs(o - s * multiplier) <= 1) {
          warp.scale_known = true;
          warp.scale = multiplier;
        }
      } else {
        warp.scale_known = true;
        warp.scale = o / s;
      }
    }
  }
  if (!m) {
    if (accel_state == 1) {
      m = warp.scale_known ? warp.scale : static_cast<double>(speed) / 10.0;
    } else if (warp.scale_known) {
      m = warp.scale;
    } else if (table_valid) {
      m = multiplier;
    } else {
      return;
    }
  }
  auto rebuild = [&](bool at_edge, bool reversed, double sum, double& offset) {
    if (!at_edge || reversed) return;
    const double r = sum * *m;
    if (same_sign(r, offset) && std::abs(r) > std::abs(offset)) offset = r;
  };
  rebuild(edges.x_at_edge, x_reversed, sx, warp.offset[0]);
  rebuild(edges.y_at_edge, y_reversed, sy, warp.offset[1]);
}

void update_look_warp(engine::World& world) {
  LookWarp& warp = world.init_resource<LookWarp>();
  engine::InputFeed& queue = world.init_resource<engine::InputFeed>();

  // 1. Exactly one window.
  auto windows = world.entities_with<engine::Window>();
  if (windows.size() != 1) {
    stop_collecting();
    warp.requested = false;
    warp.last_target.reset();
    warp.offset = {0, 0};
    return;
  }
  const engine::Entity window = windows.front();
  const engine::Window& w = *world.get<engine::Window>(window);

  // 2. Whether a warp is allowed.
  const bool allowed = warp.requested && w.focused && !base::env_switch("ZARVOK_NO_CURSOR_WARP").present;

  // 3. The cursor and the motion summed since the last run, in the foreground only.
  std::optional<std::pair<std::int32_t, std::int32_t>> cursor;
  std::optional<engine::RawMotion> raw;
  if (allowed && engine::window_is_foreground(world, window)) {
    cursor = engine::cursor_client_position(world, window);
    const bool focus_event = std::any_of(queue.events.begin(), queue.events.end(), [](const engine::FeedEvent& e) {
      return std::holds_alternative<engine::FeedFocus>(e);
    });
    raw = engine::take_raw_motion(!focus_event);
  } else {
    stop_collecting();
  }

  // 4. Without motion, forget the settings and the scale.
  if (!raw) {
    warp.accel_state = 2;
    warp.scale_known = false;
  }

  // 5.
  warp.last_target.reset();
  warp.offset = {0, 0};
  const std::array<double, 2> target = warp.target;
  const bool requested = std::exchange(warp.requested, false);
  if (!allowed || !requested) return;

  // 6 and 7.
  const std::int32_t rx = round_to_i32(target[0]), ry = round_to_i32(target[1]);
  const bool on_target =
      cursor && ((cursor->first == rx && cursor->second == ry) ||
                 (static_cast<double>(cursor->first) == target[0] && static_cast<double>(cursor->second) == target[1]));
  if (!cursor || on_target) {
    warp.last_target = target;
  } else {
    if (!engine::set_cursor_position(world, window, rx, ry)) return;
    warp.offset = {static_cast<double>(cursor->first) - rx, static_cast<double>(cursor->second) - ry};
    warp.last_target = target;
    // 8. Rebuild axes stopped at the edge.
    if (raw && (raw->dx != 0 || raw->dy != 0) && (warp.offset[0] != 0 || warp.offset[1] != 0)) {
      if (warp.accel_state == 2) {
        auto settings = engine::pointer_speed_settings();
        warp.mouse_speed = settings.speed;
        warp.accel_state = settings.accel_state;
      }
      auto edges = engine::clip_edge_flags(world, window, *cursor, *raw);
      correct_look_offset(warp, edges, raw->dx, raw->dy, raw->x_reversed, raw->y_reversed, edges.in_step,
                          warp.mouse_speed, warp.accel_state);
    }
  }

  // 9. One smooth move in place of the frame's cursor moves.
  const std::array<double, 2> base = warp.last_target.value_or(std::array<double, 2>{0, 0});
  std::vector<engine::FeedEvent> rewritten;
  rewritten.reserve(queue.events.size() + 1);
  if (warp.offset[0] != 0 || warp.offset[1] != 0) {
    rewritten.emplace_back(std::in_place_type<engine::FeedCursor>, static_cast<float>(base[0] + warp.offset[0]),
                           static_cast<float>(base[1] + warp.offset[1]));
  }
  for (auto& e : queue.events) {
    if (!std::holds_alternative<engine::FeedCursor>(e)) rewritten.push_back(std::move(e));
  }
  queue.events = std::move(rewritten);
  queue.last_cursor[0] = static_cast<float>(base[0]);
  queue.last_cursor[1] = static_cast<float>(base[1]);
}

}  // namespace zarvok::app
