// The hero's own input commands: named commands with one value each, applied to the hero's input record, swallowed
// when the context forbids them, or left for another consumer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace zarvok::app {

struct HeroCommandContext {
  double scale = 1.0;
  double turn_factor = 0.0;  // degrees per unit of command value
  double look_factor = 0.0;
  std::array<std::array<std::uint8_t, 3>, 2> mode_flags{};  // per mode: (a, b, c)
  bool active = false;
  bool blocked = false;
  std::uint8_t mode = 0;  // 0 or 1
  bool moves_locked = false;
  bool look_free = false;
  bool look_held = false;
  bool scale_rates = false;
  bool blow_mode = false;
  bool blow_held = false;
};

// A byte equal to 1 allows its commands.
using CommandPermissions = std::array<std::uint8_t, 4>;

enum class PendingActionKind : std::uint8_t { Reload = 1, WeaponSwitch = 3, Pickup = 4, Door = 20 };

struct PendingAction {
  PendingActionKind kind = PendingActionKind::Reload;
  base::Json value;       // the command value (null when it was not a finite number), or true for a reload
  double window_s = 0.0;  // how long the action may wait
};

// The fields of the hero's input record that commands write.
struct HeroInput {
  double move_forward = 0, move_right = 0, turn = 0, look_up = 0;
  double held_turn_rate = 0, held_look_rate = 0, move_up = 0;
  double blow = 0, slide = 0, sprint = 0, dive = 0;
  bool auto_run = false, stop_auto_run = false, camera_reset = false;
  std::optional<PendingAction> pending_action;
};

// The whole chain of the match scene; true when the command was consumed.
bool apply_hero_command(HeroInput& input, const HeroCommandContext& context, const CommandPermissions& permissions,
                        int input_mode, std::string_view name, double value);
bool apply_hero_axis_command(HeroInput& input, const HeroCommandContext& context, std::string_view name, double value);
bool apply_extra_hero_command(HeroInput& input, const HeroCommandContext& context, int input_mode,
                              std::string_view name, double value);
// True when the command needs a permission whose byte is not 1.
bool command_refused(std::string_view name, const CommandPermissions& permissions);

}  // namespace zarvok::app
