// Which native code owns the callbacks that bag, weapon and attachment calls fired in the game's scripted days.
// A call is covered when no matching callback still needs a native owner; the dispatcher counts covered bag calls
// as handled natively, the equipment handler asks about weapon and attachment calls.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

enum class OwnerOutcome : std::uint8_t {
  Covered = 0,     // a native owner does the callback's work
  NeedsOwner = 1,  // nothing native does it yet
  NoEffect = 2,    // the callback would have shown nothing
};

// What the dispatcher knows of the HUD for one bag call: flags 0-6 are yes/no (bag panel open, main panel shown,
// weapon bar, medicine panel, pickup panel, hero dead or spectating, throw panel); flag 7 is the quick-use panel
// state (0, 1, or 2 when there is none).
using BagPanelContext = std::array<std::uint8_t, 8>;

// What a bag call changed, as the bag code describes it.
struct BagEvent {
  std::vector<std::uint32_t> changed_types;  // item type ids whose state changed
  std::vector<std::string> changed_attributes;
  std::optional<std::string> event_name;
  bool full_sync = false;
};

enum class BagMatch : std::uint8_t { EventName, Attribute, Count, FullSync };
enum class BagRule : std::uint8_t {
  rule_pickup_panel,
  rule_guide_only,
  rule_no_effect_tick,
  rule_bag_weight,
  rule_throw_widget,
  rule_medicine,
  rule_quickuse,
  rule_spectate_consumables,
  rule_pc_main_panel,
  rule_bag_panel_live,
  rule_pick_item_native,
};

struct BagOwnerRow {
  BagMatch match;
  std::string_view key;
  std::string_view script_callback;  // an identifier only, never looked up
  BagRule rule;
};

struct BagOwnerMatch {
  const BagOwnerRow* row;
  OwnerOutcome outcome;
};

// Every row matching the event, in table order, with its outcome.
std::vector<BagOwnerMatch> collect_bag_event_owners(const BagEvent& event, const BagPanelContext& context);

// Covered when no matching row needs an owner.
bool bag_event_is_covered(const BagEvent& event, const BagPanelContext& context);

// The dispatcher's question for one bag call: true at once without both vitals records; otherwise the bag code's
// `make_bag_event(call, before, after)` describes the change (its error is passed on with its text, as a BagEvent
// error unless it is a host error already).
template <class Vitals, class MakeBagEvent>
HostResult<bool> bag_event_covered(std::string_view call, const Vitals* before, const Vitals* after,
                                   const BagPanelContext& context, MakeBagEvent&& make_bag_event) {
  if (before == nullptr || after == nullptr) return true;
  auto event = make_bag_event(call, *before, *after);
  if (!event) return std::unexpected(as_host_error(HostError::Kind::BagEvent, std::move(event.error())));
  return bag_event_is_covered(*event, context);
}

// Covered when some row of the call was evaluated and none needs an owner; the four plain equipment calls are
// always covered. `guide` is the newbie-guide flag of the equipment state.
bool weapon_call_covered(std::string_view call, bool guide);

}  // namespace zarvok::app
