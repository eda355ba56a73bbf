#include "zarvok/app/values/vital_router.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <limits>
#include <memory>
#include <vector>

#include "base/embedded.hpp"
#include "base/lazy.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "zarvok/app/values/lazy_table.hpp"

namespace zarvok::app {
namespace {

constexpr std::string_view kEventNames[] = {
    "rpc:create",       "entity_del",          "rpc:combat_attr",  "hp_change",       "hp_kneel_change",
    "hp_pool_change",   "shield_change",       "rpc:combat_sync",  "rpc:camera_free", "entity_die_imm",
    "entity_die",       "entity_die",          "rpc:rookie_guide", "rpc:hide_title",  "rpc:lower_state",
    "entity_kneel",     "entity_revive",       "rpc:die_sfx",      "rpc:collider",    "rpc:model_visible",
    "rpc:kill_info",    "rpc:revive_sfx",      "rpc:after_revive", "entity_help",     "combat_help_start",
    "combat_help_stop", "combat_help_progress"};

// The routes, read from the embedded table once. Texts point into the embedded file, which is kept for the run.
struct RouteTable {
  std::vector<VitalRoute> routes;
  // What the routes' spans point at; each vector is filled before any span is taken, and never changes after.
  std::vector<std::unique_ptr<std::vector<std::uint32_t>>> scenes;
  std::vector<std::unique_ptr<std::vector<std::uint64_t>>> attributes;
};

template <std::unsigned_integral T>
std::expected<std::unique_ptr<std::vector<T>>, std::string> read_numbers(std::string_view cell) {
  auto numbers = std::make_unique<std::vector<T>>();
  if (cell == "-") return numbers;
  for (std::string_view item : base::split(cell, ' ')) {
    const auto n = base::parse_uint<T>(item);
    if (!n) return std::unexpected(fmt::format("bad number \"{}\"", item));
    numbers->push_back(*n);
  }
  return numbers;
}

std::expected<VitalRoute, std::string> read_route(std::string_view line, RouteTable& table) {
  const std::vector<std::string_view> cells = base::split(line, '\t');
  if (cells.size() != 7) return std::unexpected(fmt::format("{} columns, expected 7", cells.size()));
  VitalRoute route{};
  if (cells[0] == "native") {
    route.action = VitalAction::native;
  } else if (cells[0] == "reported") {
    route.action = VitalAction::reported;
  } else if (cells[0] == "inactive") {
    route.action = VitalAction::inactive;
  } else {
    return std::unexpected(fmt::format("unknown action \"{}\"", cells[0]));
  }
  if (cells[1] == "any") {
    route.entity = VitalEntity::any;
  } else if (cells[1] == "local_hero") {
    route.entity = VitalEntity::local_hero;
  } else if (cells[1] == "others") {
    route.entity = VitalEntity::others;
  } else {
    return std::unexpected(fmt::format("unknown entity \"{}\"", cells[1]));
  }
  route.event = cells[2];
  if (std::find(std::begin(kEventNames), std::end(kEventNames), route.event) == std::end(kEventNames))
    return std::unexpected(fmt::format("unknown event \"{}\"", route.event));
  route.handler = cells[3];
  ZK_TRY(scenes, read_numbers<std::uint32_t>(cells[4]));
  route.scenes = *table.scenes.emplace_back(std::move(*scenes));
  route.has_attributes = cells[5] != "*";
  if (route.has_attributes) {
    ZK_TRY(attributes, read_numbers<std::uint64_t>(cells[5]));
    route.attributes = *table.attributes.emplace_back(std::move(*attributes));
  }
  route.note = cells[6];
  return route;
}

std::expected<RouteTable, std::string> load_routes() {
  RouteTable table;
  auto read = for_each_embedded_row("vital routes", "tables/vital_routes.tsv",
                                    [&table](std::string_view line) -> std::expected<void, std::string> {
                                      auto route = read_route(line, table);
                                      if (!route) return std::unexpected(std::move(route.error()));
                                      table.routes.push_back(*route);
                                      return {};
                                    });
  if (!read) return std::unexpected(std::move(read.error()));
  if (table.routes.size() != kVitalRouteCount)
    return std::unexpected(fmt::format("vital routes: {} routes, expected {}", table.routes.size(), kVitalRouteCount));
  return table;
}

base::Lazy<RouteTable> route_table(load_routes);

bool route_matches(const VitalRoute& route, VitalEvent event, std::string_view name, bool is_local,
                   std::uint32_t scene_kind) {
  if (route.entity == VitalEntity::local_hero && !is_local) return false;
  if (route.entity == VitalEntity::others && is_local) return false;
  if (route.event != name) return false;
  if (event.kind == 2 && route.has_attributes &&
      std::find(route.attributes.begin(), route.attributes.end(), event.attribute) == route.attributes.end()) {
    return false;
  }
  return std::find(route.scenes.begin(), route.scenes.end(), scene_kind) != route.scenes.end();
}

}  // namespace

std::span<const VitalRoute> vital_routes() { return route_table->routes; }

std::string_view vital_event_name(std::uint8_t kind) {
  return kind < std::size(kEventNames) ? kEventNames[kind] : std::string_view();
}

std::pair<std::uint64_t, std::uint64_t> count_vital_routes(VitalRouterState& state, VitalEvent event,
                                                           std::uint64_t entity_id, bool is_local_hero,
                                                           std::uint32_t scene_kind, std::string* report) {
  const std::string_view name = vital_event_name(event.kind);
  std::pair<std::uint64_t, std::uint64_t> matched{0, 0};
  if (name.empty()) return matched;
  const std::span<const VitalRoute> routes = vital_routes();
  for (std::size_t i = 0; i < kVitalRouteCount; ++i) {
    const VitalRoute& route = routes[i];
    if (!route_matches(route, event, name, is_local_hero, scene_kind)) continue;
    if (state.counts[i] != std::numeric_limits<std::uint64_t>::max()) ++state.counts[i];
    ++matched.first;
    if (route.action != VitalAction::reported) continue;
    ++matched.second;
    if (state.reported[i]) continue;
    state.reported[i] = true;
    const std::string line = fmt::format("vital_router: {} -> {} unavailable ({}); entity {}, RPC retained", name,
                                         route.handler, route.note, entity_id);
    if (report) {
      *report += line;
      *report += '\n';
    } else {
      base::log_line(base::LogLevel::warn, "zarvok::values", line);
    }
  }
  return matched;
}

}  // namespace zarvok::app
