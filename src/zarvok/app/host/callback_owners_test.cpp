#include "zarvok/app/host/callback_owners.hpp"

#include <gtest/gtest.h>

namespace zarvok::app {
namespace {

// Flags: 0 bag open, 1 main panel shown, 2 weapon bar, 3 medicine, 4 pickup, 5 dead/spectating, 6 throw, 7 quick use.
BagPanelContext context(std::initializer_list<int> set, std::uint8_t quick_use = 1) {
  BagPanelContext c{};
  for (int i : set) c[static_cast<std::size_t>(i)] = 1;
  c[7] = quick_use;
  return c;
}

TEST(BagOwners, FullSyncNeedsThePickupPanel) {
  BagEvent sync;
  sync.event_name = "sync_bag";
  sync.full_sync = true;
  const auto owners = collect_bag_event_owners(sync, context({1}));
  ASSERT_EQ(owners.size(), 3u);  // the sync_bag row and the two full-sync rows
  EXPECT_EQ(owners[0].row->script_callback, "rizaz/system/pick_item:_on_sync_bag");
  EXPECT_EQ(owners[1].outcome, OwnerOutcome::NoEffect);    // bag panel closed
  EXPECT_EQ(owners[2].outcome, OwnerOutcome::NeedsOwner);  // no pickup panel
  EXPECT_FALSE(bag_event_is_covered(sync, context({1})));
  EXPECT_TRUE(bag_event_is_covered(sync, context({1, 4})));
}

TEST(BagOwners, AttributesAndCounts) {
  BagEvent weight;
  weight.changed_attributes = {"weight"};
  EXPECT_TRUE(bag_event_is_covered(weight, context({})));  // main panel hidden in the aircraft
  EXPECT_FALSE(bag_event_is_covered(weight, context({1})));
  EXPECT_TRUE(bag_event_is_covered(weight, context({1, 2})));

  BagEvent quick;
  quick.changed_types = {5000};
  EXPECT_FALSE(bag_event_is_covered(quick, context({}, 2)));
  EXPECT_TRUE(bag_event_is_covered(quick, context({}, 1)));
  EXPECT_TRUE(bag_event_is_covered(quick, context({}, 0)));
  EXPECT_FALSE(bag_event_is_covered(quick, context({5}, 1)));  // spectating consumables need an owner
  quick.changed_types = {42};
  EXPECT_TRUE(bag_event_is_covered(quick, context({}, 2)));
}

TEST(BagOwners, CallerHandsTheVitalsToTheBagCode) {
  struct Vitals {
    int bag = 0;
  };
  const Vitals before, after;
  const auto make = [](std::string_view call, const Vitals&, const Vitals&) -> std::expected<BagEvent, std::string> {
    if (call != "c_item_add") return std::unexpected(std::string(call) + " is not a normal bag RPC");
    BagEvent e;
    e.event_name = "pickup_item";
    return e;
  };
  EXPECT_EQ(bag_event_covered<Vitals>("c_item_add", nullptr, &after, context({}), make), true);
  EXPECT_EQ(bag_event_covered("c_item_add", &before, &after, context({0}), make), true);
  EXPECT_EQ(bag_event_covered("c_other", &before, &after, context({}), make).error(),
            (HostError{HostError::Kind::BagEvent, "c_other is not a normal bag RPC"}));
}

TEST(WeaponOwners, Calls) {
  EXPECT_TRUE(weapon_call_covered("c_sync_weapon_attr", true));
  EXPECT_TRUE(weapon_call_covered("c_unequip_attachment", true));
  EXPECT_TRUE(weapon_call_covered("c_sync_attachment", false));
  EXPECT_FALSE(weapon_call_covered("c_equip_attachment", false));
  EXPECT_TRUE(weapon_call_covered("c_sync_bullet_loaded", false));
  EXPECT_FALSE(weapon_call_covered("c_sync_bullet_loaded", true));
  EXPECT_TRUE(weapon_call_covered("c_equip_reload_weapon_hero", false));
  EXPECT_FALSE(weapon_call_covered("c_equip_reload_weapon_hero", true));
  for (const char* plain : {"c_equip_item", "c_equip_sync", "c_remove_equip", "c_set_current_weapon"}) {
    EXPECT_TRUE(weapon_call_covered(plain, true)) << plain;
  }
  EXPECT_FALSE(weapon_call_covered("c_no_rows", false));
}

}  // namespace
}  // namespace zarvok::app
