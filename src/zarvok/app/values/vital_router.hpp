// The vital router: the fixed decision, for every listener the scripts had on an entity's vital events
// (health, kneeling, shield, death, revival, help, deletion and a few server-call events), whether native code
// does its work, whether its work has a documented owner elsewhere (reported once), or whether it does not
// apply to this client. Match features count the routes an event would have reached.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zarvok::app {

enum class VitalAction : std::int32_t { native = 0, reported = 1, inactive = 2 };
enum class VitalEntity : std::uint8_t { any = 0, local_hero = 1, others = 2 };

struct VitalRoute {
  VitalAction action;
  std::string_view note;                      // for reported routes the owner named in the report
  std::string_view event;                     // the event name
  std::string_view handler;                   // the script module and function the route stands for
  std::span<const std::uint32_t> scenes;      // scene kinds: 104 battle royale, 114 training; empty when inactive
  std::span<const std::uint64_t> attributes;  // combat attribute indices of "rpc:combat_attr" routes
  bool has_attributes;                        // false: every attribute (and all other events)
  VitalEntity entity;
};

inline constexpr std::size_t kVitalRouteCount = 129;

// VITAL_ROUTES, in route-number order (read from the embedded table "tables/vital_routes.tsv" on first use).
std::span<const VitalRoute> vital_routes();

// The 27 event kinds by number; kinds 10 and 11 share the name "entity_die".
std::string_view vital_event_name(std::uint8_t kind);

struct VitalEvent {
  std::uint8_t kind = 0;
  std::uint64_t attribute = 0;  // read only for kind 2 ("rpc:combat_attr")
};

// Per-route counters and report flags; a new state starts from zero (installed again on login and on scene
// changes).
struct VitalRouterState {
  std::array<std::uint64_t, kVitalRouteCount> counts{};
  std::array<bool, kVitalRouteCount> reported{};
};

// Counts the routes the event reaches: (routes matched, reported routes matched). The first match of each
// reported route writes one line to the log (a warning of "zarvok::values"; standard error by default), or
// appends it with a line feed to `report` when given:
// "vital_router: <event> -> <handler> unavailable (<note>); entity <id>, RPC retained".
std::pair<std::uint64_t, std::uint64_t> count_vital_routes(VitalRouterState& state, VitalEvent event,
                                                           std::uint64_t entity_id, bool is_local_hero,
                                                           std::uint32_t scene_kind, std::string* report = nullptr);

}  // namespace zarvok::app
