// The look warp: while the camera follows the mouse, the cursor is put back at the window centre every frame and
// the distance it had moved (the look offset) is handed to the game. When the cursor was stopped at the edge of
// its confinement during the frame, that axis is rebuilt from the pointer motion the event pump summed, scaled by
// the pixels-per-count factor of the pointer settings (calibrated from earlier frames when unknown). The frame's
// cursor-move events are rewritten so that gameplay sees one smooth move instead of the jump of the warp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/input_feed.hpp"
#include "engine/window.hpp"

namespace zarvok::app {

// The gameplay input queue the look warp rewrites is the window input feed: its pointer events carry their kind as
// the variant index (1 a cursor move, 5 a focus change) and it keeps the current cursor position.
using InputQueue = engine::InputFeed;

struct LookWarp {
  bool requested = false;                            // set by the frame while mouse look is on; cleared every run
  std::array<double, 2> target{0, 0};                // where the cursor belongs, client pixels
  std::optional<std::array<double, 2>> last_target;  // the target in force after the last run
  bool scale_known = false;
  double scale = 0;  // screen pixels per motion count
  std::int32_t mouse_speed = 0;
  std::uint8_t accel_state = 2;        // 0 acceleration off; 1 on; 2 settings not read or unusable
  std::array<double, 2> offset{0, 0};  // measured at the last warp; taken (and zeroed) by the frame
};

// Pixels per count for pointer speeds 1…20 with acceleration off.
inline constexpr double kPointerSpeedMultipliers[20] = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 3.0 / 8, 1.0 / 2, 5.0 / 8,
                                                        3.0 / 4,  7.0 / 8,  1.0,     1.25,    1.5,     1.75,    2.0,
                                                        2.25,     2.5,      2.75,    3.0,     3.25,    3.5};

// Calibrates `scale` from an axis that moved freely and rebuilds the offset of an axis stopped at the edge.
void correct_look_offset(LookWarp& warp, const engine::ClipEdgeFlags& edges, std::int64_t dx, std::int64_t dy,
                         bool x_reversed, bool y_reversed, bool in_step, std::int32_t speed, std::uint8_t accel_state);

// The system (main thread, before the frame). ZARVOK_NO_CURSOR_WARP, present with any value, turns the warp off for
// the run.
void update_look_warp(engine::World& world);

}  // namespace zarvok::app
