#include "zarvok/app/host/callback_owners.hpp"

#include <algorithm>

namespace zarvok::app {

namespace {

enum class WeaponRule : std::uint8_t {
  // The HUD's own panels and systems redraw from the synced state each frame.
  rule_weapon_bar_ammo,
  rule_weapon_bar_ammo_view,
  rule_shoot_sight,
  rule_fire_ready,
  rule_equipment_updates,
  rule_camera_scope,
  rule_equipment_attributes,
  rule_track_preload,
  rule_upper_state_reload,
  rule_weapon_items_on_demand,
  rule_spectated_gun_sight,
  rule_attachment_sound,
  rule_weapon_bar_attachment,
  rule_pickup_attachment,
  rule_weapon_core_fx,
  rule_bag_equipment_items,
  rule_bag_equipment_bullets,
  rule_bag_tip_content,
  rule_gameplay_class,
  rule_vitals_ammo_live,
  // Callbacks of panels this client never shows, or that only bound once.
  rule_bag_capacity_bind,
  rule_lobby_weapon_only,
  rule_spectated_only,
  rule_dead_bullet_binding,
  rule_pc_main_panel,
  rule_mobile_guide_only,
  rule_spectator_bind_only,
  // The attachment pickup message has no native owner yet.
  rule_attachment_sound_message,
  // The newbie guide's tutorial hooks: only missing while a guide runs.
  rule_newbie_guide,
};

struct WeaponOwnerRow {
  std::string_view call;
  std::string_view script_callback;
  WeaponRule rule;
};

struct EquipNoteRow {
  std::string_view script_callback;
  OwnerOutcome outcome;
};

const std::array<BagOwnerRow, 45> BagCallbackOwners = {{
    {BagMatch::EventName, "pickup_item", "rizaz/panel/escape/main_panel:_on_pickup_item", BagRule::rule_pc_main_panel},
    {BagMatch::EventName, "pickup_item", "rizaz/panel/item/bag_panel:_on_item_pickup", BagRule::rule_bag_panel_live},
    {BagMatch::EventName, "pickup_item", "rizaz/panel/item_escape/bag_panel:_on_item_pickup",
     BagRule::rule_pc_main_panel},
    {BagMatch::EventName, "pickup_item", "rizaz/panel/main/main_panel:_on_pickup_item", BagRule::rule_pc_main_panel},
    {BagMatch::EventName, "pickup_item", "rizaz/system/basic_guide:_on_pickup_item", BagRule::rule_guide_only},
    {BagMatch::EventName, "pickup_item", "rizaz/system/basic_guide_escape:_on_pickup_item", BagRule::rule_guide_only},
    {BagMatch::EventName, "pickup_item", "rizaz/system/pick_item:_on_pickup_item", BagRule::rule_pick_item_native},
    {BagMatch::EventName, "record_drop_item", "rizaz/panel/item/pick_item_box_panel:_on_record_drop_item",
     BagRule::rule_no_effect_tick},
    {BagMatch::EventName, "record_drop_item", "rizaz/panel/item/pick_item_nearby_panel:_on_record_drop_item",
     BagRule::rule_no_effect_tick},
    {BagMatch::EventName, "record_drop_item", "rizaz/panel/item_escape/escape_pickup_box_panel:_on_record_drop_item",
     BagRule::rule_pc_main_panel},
    {BagMatch::EventName, "record_drop_item", "rizaz/panel/item_escape/escape_pickup_nearby_panel:_on_record_drop_item",
     BagRule::rule_pc_main_panel},
    {BagMatch::EventName, "remove_item", "rizaz/panel/item/bag_panel:_on_item_drop", BagRule::rule_bag_panel_live},
    {BagMatch::EventName, "remove_item", "rizaz/panel/item_escape/bag_panel:_on_item_drop",
     BagRule::rule_pc_main_panel},
    {BagMatch::EventName, "remove_item", "rizaz/system/pick_item:_on_remove_item", BagRule::rule_pick_item_native},
    {BagMatch::EventName, "sync_bag", "rizaz/system/pick_item:_on_sync_bag", BagRule::rule_pick_item_native},
    {BagMatch::EventName, "update_drug_select", "rizaz/system/pick_item:_on_drug_setting_change",
     BagRule::rule_pick_item_native},
    {BagMatch::Attribute, "capacity", "rizaz/panel/item/bag_panel:loaded", BagRule::rule_bag_panel_live},
    {BagMatch::Attribute, "capacity", "rizaz/panel/item/bag_panel:set_equipped_items", BagRule::rule_bag_panel_live},
    {BagMatch::Attribute, "capacity", "rizaz/panel/main/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "capacity", "rizaz/panel/main/main_pc_panel:bind_hero", BagRule::rule_bag_weight},
    {BagMatch::Attribute, "weight", "rizaz/panel/main/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "weight", "rizaz/panel/main/main_pc_panel:bind_hero", BagRule::rule_bag_weight},
    {BagMatch::Attribute, "selected_grenade", "rizaz/panel/escape/main_panel:_bind_entity",
     BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_grenade", "rizaz/panel/escape/main_pc_panel:bind_hero",
     BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_grenade", "rizaz/panel/main/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_grenade", "rizaz/panel/main/main_pc_panel:bind_hero", BagRule::rule_throw_widget},
    {BagMatch::Attribute, "selected_grenade_cnt", "rizaz/panel/escape/main_panel:_bind_entity",
     BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_grenade_cnt", "rizaz/panel/escape/main_pc_panel:bind_hero",
     BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_grenade_cnt", "rizaz/panel/main/main_panel:_bind_entity",
     BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_grenade_cnt", "rizaz/panel/main/main_pc_panel:bind_hero",
     BagRule::rule_throw_widget},
    {BagMatch::Attribute, "selected_drug", "rizaz/panel/escape/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_drug", "rizaz/panel/escape/main_pc_panel:bind_hero", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_drug", "rizaz/panel/main/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "selected_drug", "rizaz/panel/main/main_pc_panel:bind_hero", BagRule::rule_medicine},
    {BagMatch::Attribute, "using_drug_guid", "rizaz/panel/escape/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "using_drug_guid", "rizaz/panel/escape/main_pc_panel:bind_hero", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "using_drug_guid", "rizaz/panel/main/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Attribute, "using_drug_guid", "rizaz/panel/main/main_pc_panel:bind_hero", BagRule::rule_medicine},
    {BagMatch::Count, "", "ui/widget/widget_node_spectate_weapons:bind_entity", BagRule::rule_spectate_consumables},
    {BagMatch::Count, "", "rizaz/panel/escape/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::Count, "", "rizaz/panel/item/bag_panel:_set_weapon_state", BagRule::rule_bag_panel_live},
    {BagMatch::Count, "", "rizaz/panel/main/main_drug_quickuse:bind_hero", BagRule::rule_quickuse},
    {BagMatch::Count, "", "rizaz/panel/main/main_panel:_bind_entity", BagRule::rule_pc_main_panel},
    {BagMatch::FullSync, "", "rizaz/panel/item/bag_panel:loaded", BagRule::rule_bag_panel_live},
    {BagMatch::FullSync, "", "rizaz/panel/item/pick_item_base_panel:bind_hero", BagRule::rule_pickup_panel},
}};
const std::array<WeaponOwnerRow, 115> WeaponCallbackOwners = {{
    {"c_sync_bullet_loaded", "rizaz/panel/item/bag_panel:_set_weapon_state", WeaponRule::rule_bag_equipment_bullets},
    {"c_sync_bullet_loaded", "rizaz/panel/main/main_pc_panel:_weapon_change", WeaponRule::rule_weapon_bar_ammo},
    {"c_sync_bullet_loaded", "rizaz/panel/main/main_hp_panel:_on_weapon_switch", WeaponRule::rule_vitals_ammo_live},
    {"c_sync_bullet_loaded", "rizaz/panel/main/main_hp_panel:_spectate_weapon_change",
     WeaponRule::rule_spectator_bind_only},
    {"c_sync_bullet_loaded", "rizaz/panel/main/main_panel:_weapon_change", WeaponRule::rule_pc_main_panel},
    {"c_sync_bullet_loaded", "rizaz/system/upper_state:on_weapon_changed", WeaponRule::rule_fire_ready},
    {"c_sync_bullet_loaded", "rizaz/system/weapon_effect:on_weapon_change", WeaponRule::rule_dead_bullet_binding},
    {"c_sync_bullet_loaded", "rizaz/module/guides/guide_combat:init_events", WeaponRule::rule_newbie_guide},
    {"c_sync_bullet_loaded", "rizaz/module/guides/guide_match:init_events", WeaponRule::rule_newbie_guide},
    {"c_sync_bullet_loaded", "rizaz/module/guides/guide_plane:init_events", WeaponRule::rule_newbie_guide},
    {"c_equip_reload_weapon_hero", "rizaz/panel/item/bag_panel:_set_weapon_state",
     WeaponRule::rule_bag_equipment_bullets},
    {"c_equip_reload_weapon_hero", "rizaz/panel/main/main_pc_panel:_weapon_change", WeaponRule::rule_weapon_bar_ammo},
    {"c_equip_reload_weapon_hero", "rizaz/panel/main/main_hp_panel:_on_weapon_switch",
     WeaponRule::rule_vitals_ammo_live},
    {"c_equip_reload_weapon_hero", "rizaz/panel/main/main_hp_panel:_spectate_weapon_change",
     WeaponRule::rule_spectator_bind_only},
    {"c_equip_reload_weapon_hero", "rizaz/panel/main/main_panel:_weapon_change", WeaponRule::rule_pc_main_panel},
    {"c_equip_reload_weapon_hero", "rizaz/system/upper_state:on_weapon_changed", WeaponRule::rule_fire_ready},
    {"c_equip_reload_weapon_hero", "rizaz/system/weapon_effect:on_weapon_change", WeaponRule::rule_dead_bullet_binding},
    {"c_equip_reload_weapon_hero", "rizaz/module/guides/guide_combat:init_events", WeaponRule::rule_newbie_guide},
    {"c_equip_reload_weapon_hero", "rizaz/module/guides/guide_match:init_events", WeaponRule::rule_newbie_guide},
    {"c_equip_reload_weapon_hero", "rizaz/module/guides/guide_plane:init_events", WeaponRule::rule_newbie_guide},
    {"c_equip_reload_weapon_hero", "rizaz/system/upper_state:System", WeaponRule::rule_upper_state_reload},
    {"c_equip_reload_weapon_hero", "rizaz/panel/main/main_panel:Panel", WeaponRule::rule_pc_main_panel},
    {"c_sync_weapon_attr", "rizaz/system/equip:System", WeaponRule::rule_equipment_attributes},
    {"c_sync_weapon_attr", "rizaz/system/lobby_weapon:System", WeaponRule::rule_lobby_weapon_only},
    {"c_sync_weapon_attr", "rizaz/panel/main/main_pc_panel:_weapon_change", WeaponRule::rule_weapon_bar_ammo_view},
    {"c_sync_weapon_attr", "rizaz/system/upper_state:on_weapon_changed", WeaponRule::rule_fire_ready},
    {"c_sync_weapon_attr", "rizaz/panel/main/main_panel:_weapon_change", WeaponRule::rule_pc_main_panel},
    {"c_sync_weapon_attr", "rizaz/panel/main/main_panel:_bind_entity", WeaponRule::rule_pc_main_panel},
    {"c_sync_weapon_attr", "rizaz/panel/main/main_pc_panel:bind_hero", WeaponRule::rule_bag_capacity_bind},
    {"c_sync_weapon_attr", "rizaz/panel/item/bag_panel:loaded", WeaponRule::rule_bag_capacity_bind},
    {"c_sync_weapon_attr", "rizaz/panel/item/bag_panel:set_equipped_items", WeaponRule::rule_bag_capacity_bind},
    {"c_unequip_attachment", "rizaz/panel/item/bag_panel:_weapon_change", WeaponRule::rule_bag_equipment_items},
    {"c_unequip_attachment", "rizaz/panel/item/bag_panel:do_set_weapon", WeaponRule::rule_bag_equipment_items},
    {"c_unequip_attachment", "rizaz/panel/item/bag_tips_panel:_do_set_weapon_tips", WeaponRule::rule_bag_tip_content},
    {"c_unequip_attachment", "rizaz/panel/main/main_panel:_on_weapon_and_scope_changed",
     WeaponRule::rule_pc_main_panel},
    {"c_unequip_attachment", "rizaz/panel/main/main_panel:_weapon_change", WeaponRule::rule_pc_main_panel},
    {"c_unequip_attachment", "rizaz/panel/main/main_pc_panel:_weapon_change", WeaponRule::rule_weapon_bar_attachment},
    {"c_unequip_attachment", "rizaz/system/bullet:_on_weapon_change", WeaponRule::rule_track_preload},
    {"c_unequip_attachment", "rizaz/system/load_sfx:_on_weapon_update", WeaponRule::rule_weapon_core_fx},
    {"c_unequip_attachment", "ui/widget/widget_node_spectate_weapons:_weapon_change", WeaponRule::rule_spectated_only},
    {"c_unequip_attachment", "rizaz/basis/item:update_attr_for_perspective_mode",
     WeaponRule::rule_weapon_items_on_demand},
    {"c_unequip_attachment", "rizaz/component/component_shoot:__init__", WeaponRule::rule_shoot_sight},
    {"c_unequip_attachment", "rizaz/component/component_shoot:after_weapon_change", WeaponRule::rule_shoot_sight},
    {"c_unequip_attachment", "rizaz/component/component_shoot_spectate:after_weapon_change",
     WeaponRule::rule_spectated_only},
    {"c_unequip_attachment", "rizaz/panel/main/main_aim_panel:_cur_weapon_change", WeaponRule::rule_gameplay_class},
    {"c_unequip_attachment", "rizaz/system/camera:on_spectate_obj_created", WeaponRule::rule_spectated_only},
    {"c_unequip_attachment", "rizaz/system/spectated:__add_to_system__", WeaponRule::rule_spectated_gun_sight},
    {"c_unequip_attachment", "rizaz/system/spectated_target:__add_to_system__", WeaponRule::rule_spectated_gun_sight},
    {"c_unequip_attachment", "rizaz/system/upper_state:on_weapon_changed", WeaponRule::rule_fire_ready},
    {"c_unequip_attachment", "rizaz/panel/main/main_panel:_bind_entity", WeaponRule::rule_pc_main_panel},
    {"c_unequip_attachment", "rizaz/panel/main/main_pc_panel:bind_hero", WeaponRule::rule_bag_capacity_bind},
    {"c_unequip_attachment", "rizaz/panel/item/bag_panel:loaded", WeaponRule::rule_bag_capacity_bind},
    {"c_unequip_attachment", "rizaz/panel/item/bag_panel:set_equipped_items", WeaponRule::rule_bag_capacity_bind},
    {"c_unequip_attachment", "rizaz/system/equip:System", WeaponRule::rule_equipment_updates},
    {"c_unequip_attachment", "rizaz/system/lobby_weapon:System", WeaponRule::rule_lobby_weapon_only},
    {"c_unequip_attachment", "rizaz/system/aiming_camera:System", WeaponRule::rule_camera_scope},
    {"c_unequip_attachment", "rizaz/panel/item/bag_panel:Panel", WeaponRule::rule_bag_equipment_items},
    {"c_unequip_attachment", "rizaz/system/game_guide:System", WeaponRule::rule_mobile_guide_only},
    {"c_unequip_attachment", "rizaz/system/pick_item:System", WeaponRule::rule_attachment_sound},
    {"c_sync_attachment", "rizaz/panel/item/bag_panel:_weapon_change", WeaponRule::rule_bag_equipment_items},
    {"c_sync_attachment", "rizaz/panel/item/bag_panel:do_set_weapon", WeaponRule::rule_bag_equipment_items},
    {"c_sync_attachment", "rizaz/panel/item/bag_tips_panel:_do_set_weapon_tips", WeaponRule::rule_bag_tip_content},
    {"c_sync_attachment", "rizaz/panel/main/main_panel:_on_weapon_and_scope_changed", WeaponRule::rule_pc_main_panel},
    {"c_sync_attachment", "rizaz/panel/main/main_panel:_weapon_change", WeaponRule::rule_pc_main_panel},
    {"c_sync_attachment", "rizaz/panel/main/main_pc_panel:_weapon_change", WeaponRule::rule_weapon_bar_attachment},
    {"c_sync_attachment", "rizaz/system/bullet:_on_weapon_change", WeaponRule::rule_track_preload},
    {"c_sync_attachment", "rizaz/system/load_sfx:_on_weapon_update", WeaponRule::rule_weapon_core_fx},
    {"c_sync_attachment", "ui/widget/widget_node_spectate_weapons:_weapon_change", WeaponRule::rule_spectated_only},
    {"c_sync_attachment", "rizaz/basis/item:update_attr_for_perspective_mode", WeaponRule::rule_weapon_items_on_demand},
    {"c_sync_attachment", "rizaz/component/component_shoot:__init__", WeaponRule::rule_shoot_sight},
    {"c_sync_attachment", "rizaz/component/component_shoot:after_weapon_change", WeaponRule::rule_shoot_sight},
    {"c_sync_attachment", "rizaz/component/component_shoot_spectate:after_weapon_change",
     WeaponRule::rule_spectated_only},
    {"c_sync_attachment", "rizaz/panel/main/main_aim_panel:_cur_weapon_change", WeaponRule::rule_gameplay_class},
    {"c_sync_attachment", "rizaz/system/camera:on_spectate_obj_created", WeaponRule::rule_spectated_only},
    {"c_sync_attachment", "rizaz/system/spectated:__add_to_system__", WeaponRule::rule_spectated_gun_sight},
    {"c_sync_attachment", "rizaz/system/spectated_target:__add_to_system__", WeaponRule::rule_spectated_gun_sight},
    {"c_sync_attachment", "rizaz/system/upper_state:on_weapon_changed", WeaponRule::rule_fire_ready},
    {"c_sync_attachment", "rizaz/panel/main/main_panel:_bind_entity", WeaponRule::rule_pc_main_panel},
    {"c_sync_attachment", "rizaz/panel/main/main_pc_panel:bind_hero", WeaponRule::rule_bag_capacity_bind},
    {"c_sync_attachment", "rizaz/panel/item/bag_panel:loaded", WeaponRule::rule_bag_capacity_bind},
    {"c_sync_attachment", "rizaz/panel/item/bag_panel:set_equipped_items", WeaponRule::rule_bag_capacity_bind},
    {"c_sync_attachment", "rizaz/system/equip:System", WeaponRule::rule_equipment_updates},
    {"c_sync_attachment", "rizaz/system/lobby_weapon:System", WeaponRule::rule_lobby_weapon_only},
    {"c_sync_attachment", "rizaz/system/aiming_camera:System", WeaponRule::rule_camera_scope},
    {"c_equip_attachment", "rizaz/panel/item/bag_panel:_weapon_change", WeaponRule::rule_bag_equipment_items},
    {"c_equip_attachment", "rizaz/panel/item/bag_panel:do_set_weapon", WeaponRule::rule_bag_equipment_items},
    {"c_equip_attachment", "rizaz/panel/item/bag_tips_panel:_do_set_weapon_tips", WeaponRule::rule_bag_tip_content},
    {"c_equip_attachment", "rizaz/panel/main/main_panel:_on_weapon_and_scope_changed", WeaponRule::rule_pc_main_panel},
    {"c_equip_attachment", "rizaz/panel/main/main_panel:_weapon_change", WeaponRule::rule_pc_main_panel},
    {"c_equip_attachment", "rizaz/panel/main/main_pc_panel:_weapon_change", WeaponRule::rule_weapon_bar_attachment},
    {"c_equip_attachment", "rizaz/system/bullet:_on_weapon_change", WeaponRule::rule_track_preload},
    {"c_equip_attachment", "rizaz/system/load_sfx:_on_weapon_update", WeaponRule::rule_weapon_core_fx},
    {"c_equip_attachment", "ui/widget/widget_node_spectate_weapons:_weapon_change", WeaponRule::rule_spectated_only},
    {"c_equip_attachment", "rizaz/basis/item:update_attr_for_perspective_mode",
     WeaponRule::rule_weapon_items_on_demand},
    {"c_equip_attachment", "rizaz/component/component_shoot:__init__", WeaponRule::rule_shoot_sight},
    {"c_equip_attachment", "rizaz/component/component_shoot:after_weapon_change", WeaponRule::rule_shoot_sight},
    {"c_equip_attachment", "rizaz/component/component_shoot_spectate:after_weapon_change",
     WeaponRule::rule_spectated_only},
    {"c_equip_attachment", "rizaz/panel/main/main_aim_panel:_cur_weapon_change", WeaponRule::rule_gameplay_class},
    {"c_equip_attachment", "rizaz/system/camera:on_spectate_obj_created", WeaponRule::rule_spectated_only},
    {"c_equip_attachment", "rizaz/system/spectated:__add_to_system__", WeaponRule::rule_spectated_gun_sight},
    {"c_equip_attachment", "rizaz/system/spectated_target:__add_to_system__", WeaponRule::rule_spectated_gun_sight},
    {"c_equip_attachment", "rizaz/system/upper_state:on_weapon_changed", WeaponRule::rule_fire_ready},
    {"c_equip_attachment", "rizaz/panel/main/main_panel:_bind_entity", WeaponRule::rule_pc_main_panel},
    {"c_equip_attachment", "rizaz/panel/main/main_pc_panel:bind_hero", WeaponRule::rule_bag_capacity_bind},
    {"c_equip_attachment", "rizaz/panel/item/bag_panel:loaded", WeaponRule::rule_bag_capacity_bind},
    {"c_equip_attachment", "rizaz/panel/item/bag_panel:set_equipped_items", WeaponRule::rule_bag_capacity_bind},
    {"c_equip_attachment", "rizaz/system/equip:System", WeaponRule::rule_equipment_updates},
    {"c_equip_attachment", "rizaz/system/lobby_weapon:System", WeaponRule::rule_lobby_weapon_only},
    {"c_equip_attachment", "rizaz/system/aiming_camera:System", WeaponRule::rule_camera_scope},
    {"c_equip_attachment", "rizaz/panel/item/bag_panel:Panel", WeaponRule::rule_bag_equipment_items},
    {"c_equip_attachment", "rizaz/panel/item/pick_item_box_panel:Panel", WeaponRule::rule_pickup_attachment},
    {"c_equip_attachment", "rizaz/panel/item/pick_item_nearby_panel:Panel", WeaponRule::rule_pickup_attachment},
    {"c_equip_attachment", "rizaz/panel/main/main_panel:Panel", WeaponRule::rule_pc_main_panel},
    {"c_equip_attachment", "rizaz/system/game_guide:System", WeaponRule::rule_mobile_guide_only},
    {"c_equip_attachment", "rizaz/system/pick_item:System", WeaponRule::rule_attachment_sound_message},
}};
const std::array<EquipNoteRow, 72> EquipCallbackNotes = {{
    {"rizaz/component/component_equip:__init__", OwnerOutcome::Covered},
    {"rizaz/panel/item/bag_panel:_set_weapon", OwnerOutcome::Covered},
    {"rizaz/system/equip:__add_to_system__", OwnerOutcome::Covered},
    {"rizaz/system/equip:_on_cur_weapon_change", OwnerOutcome::Covered},
    {"rizaz/system/upper_state:__add_to_system__", OwnerOutcome::Covered},
    {"rizaz/component/component_shoot:__init__", OwnerOutcome::Covered},
    {"rizaz/component/component_shoot:after_weapon_change", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_aim_panel:_cur_weapon_change", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_aim_panel:bind_hero", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_hp_panel:_on_upper_state_change", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_pc_panel:bind_hero", OwnerOutcome::Covered},
    {"rizaz/system/aim:__add_to_system__", OwnerOutcome::Covered},
    {"rizaz/system/aim:on_weapon_changed", OwnerOutcome::Covered},
    {"rizaz/system/animator:on_model_loaded", OwnerOutcome::Covered},
    {"rizaz/system/hooklock:_on_hero_created", OwnerOutcome::Covered},
    {"rizaz/system/load_sfx:_on_weapon_update", OwnerOutcome::Covered},
    {"rizaz/system/shoot_shake:__add_to_system__", OwnerOutcome::Covered},
    {"rizaz/system/weapon_effect:on_weapon_loaded", OwnerOutcome::Covered},
    {"rizaz/panel/item/bag_panel:bind_hero", OwnerOutcome::Covered},
    {"rizaz/panel/item/bag_panel:do_set_weapon", OwnerOutcome::Covered},
    {"rizaz/panel/item/bag_panel:loaded", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_hp_panel:_on_weapon_switch", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_hp_panel:bind_hero", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_pc_panel:_weapon_change", OwnerOutcome::Covered},
    {"rizaz/system/bullet:on_hero_created", OwnerOutcome::Covered},
    {"rizaz/system/equip:_on_cur_index_change", OwnerOutcome::Covered},
    {"rizaz/system/load_sfx:_on_model_loaded", OwnerOutcome::Covered},
    {"rizaz/panel/item/pick_item_box_panel:Panel", OwnerOutcome::Covered},
    {"rizaz/panel/item/pick_item_nearby_panel:Panel", OwnerOutcome::Covered},
    {"rizaz/system/pick_item:System", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_hp_panel:Panel", OwnerOutcome::Covered},
    {"rizaz/system/upper_state:System", OwnerOutcome::Covered},
    {"rizaz/system/aiming_camera:System", OwnerOutcome::Covered},
    {"rizaz/system/load_model:System", OwnerOutcome::Covered},
    {"rizaz/system/load_sfx:System", OwnerOutcome::Covered},
    {"rizaz/system/weapon_effect:System", OwnerOutcome::Covered},
    {"rizaz/system/hooklock:System", OwnerOutcome::Covered},
    {"rizaz/system/custom_sfx:System", OwnerOutcome::Covered},
    {"rizaz/panel/main/main_hp_panel:bind_spectator", OwnerOutcome::NoEffect},
    {"rizaz/panel/main/main_panel:_bind_entity", OwnerOutcome::NoEffect},
    {"rizaz/panel/main/main_panel:loaded", OwnerOutcome::NoEffect},
    {"rizaz/panel/main/main_panel:_weapon_change", OwnerOutcome::NoEffect},
    {"rizaz/component/component_shoot_spectate:__init__", OwnerOutcome::NoEffect},
    {"rizaz/component/component_shoot_spectate:after_weapon_change", OwnerOutcome::NoEffect},
    {"rizaz/panel/main/input_mobile_drive_panel:on_vehicle_aboard", OwnerOutcome::NoEffect},
    {"rizaz/panel/main/input_mobile_panel:_on_ui_state_change", OwnerOutcome::NoEffect},
    {"rizaz/panel/main/input_mobile_panel:bind_hero", OwnerOutcome::NoEffect},
    {"rizaz/system/space_info:_on_aim_mode", OwnerOutcome::NoEffect},
    {"ui/widget/widget_node_spectate_weapons:bind_entity", OwnerOutcome::NoEffect},
    {"rizaz/system/aim:System", OwnerOutcome::NoEffect},
    {"rizaz/system/airdrop:System", OwnerOutcome::NoEffect},
    {"rizaz/system/building:System", OwnerOutcome::NoEffect},
    {"rizaz/system/physics_optimize:System", OwnerOutcome::NoEffect},
    {"rizaz/system/player_slide:System", OwnerOutcome::NoEffect},
    {"rizaz/system/space_info:System", OwnerOutcome::NoEffect},
    {"rizaz/system/sprite:System", OwnerOutcome::NoEffect},
    {"common/loading_panel:on_hide", OwnerOutcome::NoEffect},
    {"common/loading_panel:on_show", OwnerOutcome::NoEffect},
    {"common/loading_panel:set_progress", OwnerOutcome::NoEffect},
    {"rizaz/system/check_cheating:System", OwnerOutcome::NoEffect},
    {"rizaz/system/combine_mesh:System", OwnerOutcome::NoEffect},
    {"rizaz/system/target_detect:System", OwnerOutcome::NoEffect},
    {"rizaz/system/headdress_sfx:System", OwnerOutcome::NoEffect},
    {"ui/panel_base:hide_notify", OwnerOutcome::NoEffect},
    {"ui/panel_base:show_notify", OwnerOutcome::NoEffect},
    {"ui/widget/widget_node_judge_spectate_list:destroy", OwnerOutcome::NoEffect},
    {"ui/widget/widget_node_judge_spectate_list:on_PanelLocalAoi_click", OwnerOutcome::NoEffect},
    {"ui/widget/widget_node_judge_spectate_list:select_btn_tabs", OwnerOutcome::NoEffect},
    {"rizaz/panel/graffiti/graffiti_panel:Panel", OwnerOutcome::NoEffect},
    {"rizaz/system/competition:System", OwnerOutcome::NoEffect},
    {"rizaz/system/dead_camera_mgr:System", OwnerOutcome::NoEffect},
    {"rizaz/system/vehicle:System", OwnerOutcome::NoEffect},
}};

bool flag(const BagPanelContext& c, int i) { return c[static_cast<std::size_t>(i)] != 0; }

// Panels that only show on the main panel: nothing to do while it is hidden (in the aircraft).
OwnerOutcome main_panel_widget(const BagPanelContext& c, int widget_flag) {
  if (!flag(c, 1)) return OwnerOutcome::NoEffect;
  return flag(c, widget_flag) ? OwnerOutcome::Covered : OwnerOutcome::NeedsOwner;
}

OwnerOutcome evaluate(BagRule rule, const BagPanelContext& c, const BagEvent& event) {
  switch (rule) {
    case BagRule::rule_pickup_panel:
      return flag(c, 4) ? OwnerOutcome::Covered : OwnerOutcome::NeedsOwner;
    case BagRule::rule_guide_only:
      return OwnerOutcome::NoEffect;
    case BagRule::rule_no_effect_tick:
      return OwnerOutcome::Covered;
    case BagRule::rule_bag_weight:
      return main_panel_widget(c, 2);
    case BagRule::rule_throw_widget:
      return main_panel_widget(c, 6);
    case BagRule::rule_medicine:
      return main_panel_widget(c, 3);
    case BagRule::rule_quickuse: {
      constexpr std::array<std::uint32_t, 5> kQuickUseTypes = {1330, 5000, 5001, 5102, 7000};
      const bool quick_use_item = std::any_of(event.changed_types.begin(), event.changed_types.end(), [&](auto t) {
        return std::find(kQuickUseTypes.begin(), kQuickUseTypes.end(), t) != kQuickUseTypes.end();
      });
      if (!quick_use_item) return OwnerOutcome::NoEffect;
      if (c[7] == 0) return OwnerOutcome::NoEffect;
      return c[7] == 2 ? OwnerOutcome::NeedsOwner : OwnerOutcome::Covered;
    }
    case BagRule::rule_spectate_consumables:
      return flag(c, 5) ? OwnerOutcome::NeedsOwner : OwnerOutcome::NoEffect;
    case BagRule::rule_pc_main_panel:
      return OwnerOutcome::NoEffect;
    case BagRule::rule_bag_panel_live:
      return flag(c, 0) ? OwnerOutcome::Covered : OwnerOutcome::NoEffect;
    case BagRule::rule_pick_item_native:
      return OwnerOutcome::Covered;
  }
  return OwnerOutcome::NeedsOwner;
}

OwnerOutcome evaluate(WeaponRule rule, bool guide) {
  switch (rule) {
    case WeaponRule::rule_attachment_sound_message:
      return OwnerOutcome::NeedsOwner;
    case WeaponRule::rule_newbie_guide:
      return guide ? OwnerOutcome::NeedsOwner : OwnerOutcome::NoEffect;
    case WeaponRule::rule_bag_capacity_bind:
    case WeaponRule::rule_lobby_weapon_only:
    case WeaponRule::rule_spectated_only:
    case WeaponRule::rule_dead_bullet_binding:
    case WeaponRule::rule_pc_main_panel:
    case WeaponRule::rule_mobile_guide_only:
    case WeaponRule::rule_spectator_bind_only:
      return OwnerOutcome::NoEffect;
    default:
      return OwnerOutcome::Covered;
  }
}

bool matches(const BagOwnerRow& row, const BagEvent& event) {
  switch (row.match) {
    case BagMatch::EventName:
      return event.event_name && *event.event_name == row.key;
    case BagMatch::Attribute:
      return std::find(event.changed_attributes.begin(), event.changed_attributes.end(), row.key) !=
             event.changed_attributes.end();
    case BagMatch::Count:
      return !event.changed_types.empty();
    case BagMatch::FullSync:
      return event.full_sync;
  }
  return false;
}

}  // namespace

std::vector<BagOwnerMatch> collect_bag_event_owners(const BagEvent& event, const BagPanelContext& context) {
  std::vector<BagOwnerMatch> owners;
  for (const BagOwnerRow& row : BagCallbackOwners) {
    if (matches(row, event)) owners.push_back({&row, evaluate(row.rule, context, event)});
  }
  return owners;
}

bool bag_event_is_covered(const BagEvent& event, const BagPanelContext& context) {
  const auto owners = collect_bag_event_owners(event, context);
  return std::none_of(owners.begin(), owners.end(),
                      [](const BagOwnerMatch& m) { return m.outcome == OwnerOutcome::NeedsOwner; });
}

bool weapon_call_covered(std::string_view call, bool guide) {
  if (call == "c_equip_item" || call == "c_equip_sync" || call == "c_remove_equip" || call == "c_set_current_weapon") {
    // Their callbacks are all covered or without effect (EquipCallbackNotes).
    return std::none_of(EquipCallbackNotes.begin(), EquipCallbackNotes.end(),
                        [](const EquipNoteRow& r) { return r.outcome == OwnerOutcome::NeedsOwner; });
  }
  bool matched = false;
  for (const WeaponOwnerRow& row : WeaponCallbackOwners) {
    if (row.call != call) continue;
    matched = true;
    if (evaluate(row.rule, guide) == OwnerOutcome::NeedsOwner) return false;
  }
  return matched;
}

}  // namespace zarvok::app
