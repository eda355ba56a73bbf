#include "zarvok/app/host/command.hpp"

#include <numbers>

namespace zarvok::app {

namespace {

bool mode_gate(const HeroCommandContext& c) {
  const auto& t = c.mode_flags[c.mode & 1];
  return !(t[0] != 0 && (t[1] != 0 || t[2] != 0));
}

bool look_refused(const HeroCommandContext& c) { return !c.look_free && c.look_held; }

void set_pending(HeroInput& input, PendingActionKind kind, base::Json value, double window) {
  input.pending_action = PendingAction{kind, std::move(value), window};
}

// Turning and looking: the command's degrees, or the held rate when the command is zero.
double camera_rate(const HeroCommandContext& c, double value, double factor, double held_rate) {
  double r = value * factor * std::numbers::pi / 180.0;
  if (r == 0.0) r = held_rate;
  if (c.scale_rates) r *= c.scale;
  return r;
}

}  // namespace

bool apply_hero_axis_command(HeroInput& in, const HeroCommandContext& c, std::string_view name, double value) {
  const bool a = c.active;
  const bool b = c.active && !c.blocked && mode_gate(c);
  if (name == "move_forward") {
    if (b && !c.moves_locked) in.move_forward = value;
  } else if (name == "move_right") {
    if (b && !c.moves_locked) in.move_right = value;
  } else if (name == "turn") {
    if (a && !look_refused(c)) in.turn = camera_rate(c, value, c.turn_factor, in.held_turn_rate);
  } else if (name == "look_up") {
    if (a && !look_refused(c)) in.look_up = camera_rate(c, value, c.look_factor, in.held_look_rate);
  } else if (name == "gyro_turn") {
    if (a && !look_refused(c)) in.turn += value;
  } else if (name == "gyro_look_up") {
    if (a && !look_refused(c)) in.look_up += value;
  } else if (name == "virtual_turn_left" || name == "virtual_turn_right") {
    if (a) {
      const double r = value == 0 ? 0.0 : (name == "virtual_turn_left" ? -0.01 : 0.01) * c.scale;
      in.held_turn_rate = r;
      in.turn = r;
    }
  } else if (name == "virtual_look_up" || name == "virtual_look_down") {
    if (a) {
      const double r = value == 0 ? 0.0 : (name == "virtual_look_up" ? -0.01 : 0.01) * c.scale;
      in.held_look_rate = r;
      in.look_up = r;
    }
  } else if (name == "virtual_move_up" || name == "virtual_move_down") {
    if (a) in.move_up = value == 0 ? 0.0 : (name == "virtual_move_up" ? 0.5 : -0.5);
  } else if (name == "stop_auto_run") {
    if (a) in.stop_auto_run = value != 0;
  } else if (name == "slide") {
    if (a) in.slide = value;
  } else if (name == "blow") {
    if (a && !(c.blow_mode && c.blow_held)) in.blow = value;
  } else if (name == "dive") {
    if (b) in.dive = value;
  } else if (name == "dive_up" || name == "dive_down") {
    if (b) in.dive = value == 0 ? 0.0 : (name == "dive_up" ? 1.0 : -1.0);
  } else if (name == "pickup") {
    if (b) set_pending(in, PendingActionKind::Pickup, base::Json(value), 0.1);
  } else if (name == "open_door") {
    if (b) set_pending(in, PendingActionKind::Door, base::Json(value), 0.1);
  } else {
    return false;
  }
  return true;
}

bool apply_extra_hero_command(HeroInput& in, const HeroCommandContext& c, int input_mode, std::string_view name,
                              double value) {
  if (name == "roll" || name == "quick_throw" || name == "do_graffiti" || name == "sprite_skill" ||
      name == "quick_medicine" || name == "quick_behavior" || name == "weapon_switch_pri" ||
      name == "weapon_switch_sec" || name == "quick_weapon_switch" || name == "zarvok_weapon_toggle") {
    return true;
  }
  if (name == "sprint") {
    if (c.active && !c.blocked && mode_gate(c) && (value == 0 || in.move_forward >= 0)) in.sprint = value;
    return true;
  }
  if (name == "toggle_auto_run") {
    const auto& t = c.mode_flags[c.mode & 1];
    if (c.active && !c.blocked && !(value == 2 || (value == 0 && input_mode == 1)) && !(t[0] != 0 && t[1] != 0)) {
      in.auto_run = true;
    }
    return true;
  }
  return false;
}

bool command_refused(std::string_view name, const CommandPermissions& p) {
  int byte = -1;
  if (name == "share_cloths" || name == "weapon_skill" || name == "switch_cloths" || name == "open_inventory" ||
      name == "switch_medicine" || name == "equip_sprite_skill") {
    byte = 0;
  } else if (name == "change_seat" || name == "vehicle_call" || name == "vehicle_skill") {
    byte = 2;
  } else if (name == "vehicle_speaker") {
    byte = 3;
  }
  return byte >= 0 && p[static_cast<std::size_t>(byte)] != 1;
}

bool apply_hero_command(HeroInput& in, const HeroCommandContext& c, const CommandPermissions& p, int input_mode,
                        std::string_view name, double value) {
  if (name == "look_up" || name == "turn") return false;  // left for the camera
  if (apply_hero_axis_command(in, c, name, value)) return true;
  if (apply_extra_hero_command(in, c, input_mode, name, value)) return true;
  if (command_refused(name, p)) return true;
  if (name == "aim" || name == "fire" || name == "jump" || name == "aim_mode" || name == "camera_free" ||
      name == "toggle_crouch") {
    return true;
  }
  if (name == "switch") {
    set_pending(in, PendingActionKind::WeaponSwitch, base::Json(value), 0.1);
    return true;
  }
  if (name == "reload_ex") {
    if (!c.blocked && mode_gate(c)) set_pending(in, PendingActionKind::Reload, base::Json(true), 1.0);
    return true;
  }
  if (name == "camera_reset") {
    in.camera_reset = true;
    return true;
  }
  if (name == "switch_throw") return value != 0 || p[0] != 1;
  if (name == "slide_acc" || name == "cancel_follow") return value == 0 || p[1] != 1;
  return false;
}

}  // namespace zarvok::app
