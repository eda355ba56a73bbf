#include "zarvok/app/host/command.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zarvok::app {
namespace {

HeroCommandContext live() {
  HeroCommandContext c;
  c.active = true;
  c.look_free = true;
  c.turn_factor = 90;
  c.look_factor = 45;
  return c;
}

const CommandPermissions kAllowAll = {1, 1, 1, 1};

TEST(HeroCommands, TurnAndLook) {
  HeroInput in;
  EXPECT_FALSE(apply_hero_command(in, live(), kAllowAll, 0, "turn", 2));  // left for the camera
  EXPECT_EQ(in.turn, 0);
  EXPECT_TRUE(apply_hero_axis_command(in, live(), "turn", 2));
  EXPECT_DOUBLE_EQ(in.turn, std::numbers::pi);

  HeroCommandContext scaled = live();
  scaled.scale = 3;
  EXPECT_TRUE(apply_hero_axis_command(in, scaled, "virtual_turn_right", 1));
  EXPECT_TRUE(apply_hero_axis_command(in, scaled, "turn", 0));
  EXPECT_DOUBLE_EQ(in.turn, 0.03);  // the held rate while the command is zero
  scaled.scale_rates = true;
  EXPECT_TRUE(apply_hero_axis_command(in, scaled, "turn", 0));
  EXPECT_DOUBLE_EQ(in.turn, 0.09);

  HeroCommandContext held = live();
  held.look_free = false;
  held.look_held = true;
  in = HeroInput{};
  EXPECT_TRUE(apply_hero_axis_command(in, held, "look_up", 1));  // refused, still consumed
  EXPECT_TRUE(apply_hero_axis_command(in, held, "gyro_turn", 1));
  EXPECT_EQ(in.look_up, 0);
  EXPECT_EQ(in.turn, 0);
}

TEST(HeroCommands, MovementGates) {
  HeroInput in;
  HeroCommandContext c = live();
  c.moves_locked = true;
  EXPECT_TRUE(apply_hero_command(in, c, kAllowAll, 0, "move_forward", 1));
  EXPECT_EQ(in.move_forward, 0);
  c = live();
  c.active = false;
  EXPECT_TRUE(apply_hero_command(in, c, kAllowAll, 0, "move_forward", 1));
  EXPECT_EQ(in.move_forward, 0);
  c = live();
  c.mode = 1;
  c.mode_flags[1] = {1, 0, 1};  // the mode gate closes
  EXPECT_TRUE(apply_hero_command(in, c, kAllowAll, 0, "dive_up", 1));
  EXPECT_EQ(in.dive, 0);
  c.mode_flags[1] = {1, 0, 0};
  EXPECT_TRUE(apply_hero_command(in, c, kAllowAll, 0, "dive_down", 1));
  EXPECT_EQ(in.dive, -1.0);
  EXPECT_TRUE(apply_hero_command(in, c, kAllowAll, 0, "virtual_move_up", 1));
  EXPECT_EQ(in.move_up, 0.5);
}

TEST(HeroCommands, Sprint) {
  HeroInput in;
  in.move_forward = -1;  // walking backwards
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "sprint", 1));
  EXPECT_EQ(in.sprint, 0);
  in.move_forward = 1;
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "sprint", 1));
  EXPECT_EQ(in.sprint, 1);
  in.move_forward = -1;
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "sprint", 0));
  EXPECT_EQ(in.sprint, 0);
}

TEST(HeroCommands, AutoRun) {
  HeroInput in;
  EXPECT_TRUE(apply_extra_hero_command(in, live(), 1, "toggle_auto_run", 0));
  EXPECT_FALSE(in.auto_run);  // a release in input mode 1
  EXPECT_TRUE(apply_extra_hero_command(in, live(), 1, "toggle_auto_run", 2));
  EXPECT_FALSE(in.auto_run);
  EXPECT_TRUE(apply_extra_hero_command(in, live(), 0, "toggle_auto_run", 0));
  EXPECT_TRUE(in.auto_run);
}

TEST(HeroCommands, PendingActions) {
  HeroInput in;
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "pickup", 12));
  ASSERT_TRUE(in.pending_action);
  EXPECT_EQ(in.pending_action->kind, PendingActionKind::Pickup);
  EXPECT_EQ(in.pending_action->value.as_f64(), 12.0);
  EXPECT_EQ(in.pending_action->window_s, 0.1);
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "open_door", std::numeric_limits<double>::infinity()));
  EXPECT_EQ(in.pending_action->kind, PendingActionKind::Door);
  EXPECT_TRUE(in.pending_action->value.is_null());
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "reload_ex", 5));
  EXPECT_EQ(in.pending_action->kind, PendingActionKind::Reload);
  EXPECT_EQ(in.pending_action->value, base::Json(true));
  EXPECT_EQ(in.pending_action->window_s, 1.0);
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "switch", 2));
  EXPECT_EQ(in.pending_action->kind, PendingActionKind::WeaponSwitch);
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "camera_reset", 1));
  EXPECT_TRUE(in.camera_reset);
}

TEST(HeroCommands, PermissionsAndLeftovers) {
  HeroInput in;
  const CommandPermissions speaker_off = {1, 1, 1, 0};
  EXPECT_TRUE(apply_hero_command(in, live(), speaker_off, 0, "vehicle_speaker", 1));
  EXPECT_FALSE(apply_hero_command(in, live(), kAllowAll, 0, "vehicle_speaker", 1));
  EXPECT_TRUE(command_refused("open_inventory", {0, 1, 1, 1}));
  EXPECT_FALSE(command_refused("open_inventory", kAllowAll));
  EXPECT_FALSE(apply_hero_command(in, live(), kAllowAll, 0, "switch_throw", 0));
  EXPECT_TRUE(apply_hero_command(in, live(), {0, 1, 1, 1}, 0, "switch_throw", 0));
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "switch_throw", 1));
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "slide_acc", 0));
  EXPECT_FALSE(apply_hero_command(in, live(), kAllowAll, 0, "slide_acc", 1));
  EXPECT_TRUE(apply_hero_command(in, live(), kAllowAll, 0, "jump", 1));
  for (const char* unknown : {"dance", "Turn", ""}) {
    EXPECT_FALSE(apply_hero_command(in, live(), kAllowAll, 0, unknown, 1));
    EXPECT_FALSE(apply_hero_axis_command(in, live(), unknown, 1));
    EXPECT_FALSE(apply_extra_hero_command(in, live(), 0, unknown, 1));
    EXPECT_FALSE(command_refused(unknown, {0, 0, 0, 0}));
  }
}

}  // namespace
}  // namespace zarvok::app
