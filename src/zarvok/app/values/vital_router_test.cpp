#include "zarvok/app/values/vital_router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace zarvok::app {
namespace {

constexpr std::uint32_t kBattleRoyale = 104;
constexpr std::uint32_t kTraining = 114;
using Counts = std::pair<std::uint64_t, std::uint64_t>;

// The route numbers an event reaches, from the counters it raised.
std::vector<std::size_t> reached(const VitalRouterState& before, const VitalRouterState& after) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kVitalRouteCount; ++i) {
    if (after.counts[i] != before.counts[i]) out.push_back(i);
  }
  return out;
}

// Rules every route of the table keeps: only inactive routes apply in no scene, only combat attribute routes
// pick attributes, and only reported routes name an owner.
TEST(VitalRouter, RoutesKeepTheTableRules) {
  for (const VitalRoute& r : vital_routes()) {
    EXPECT_EQ(r.action == VitalAction::inactive, r.scenes.empty()) << r.handler;
    EXPECT_FALSE(r.has_attributes && r.event != "rpc:combat_attr") << r.handler;
    EXPECT_EQ(r.has_attributes, !r.attributes.empty()) << r.handler;
    EXPECT_EQ(r.action == VitalAction::reported, !r.note.empty()) << r.handler;
  }
}

TEST(VitalRouter, LocalHeroCreation) {
  VitalRouterState state;
  std::string report;
  const VitalRouterState before = state;
  EXPECT_EQ(count_vital_routes(state, {0, 0}, 7, true, kBattleRoyale, &report), Counts(1, 0));
  EXPECT_EQ(reached(before, state), (std::vector<std::size_t>{117}));
  EXPECT_TRUE(report.empty());
}

TEST(VitalRouter, DeathOfTheLocalHeroReportsOnce) {
  for (std::uint8_t kind : {10, 11}) {
    VitalRouterState state;
    std::string report;
    const VitalRouterState before = state;
    EXPECT_EQ(count_vital_routes(state, {kind, 0}, 42, true, kTraining, &report), Counts(11, 7));
    EXPECT_EQ(reached(before, state), (std::vector<std::size_t>{23, 26, 27, 29, 30, 31, 32, 34, 35, 37, 38}));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7);
    EXPECT_NE(report.find("vital_router: entity_die -> rizaz/panel/item/bag_panel:_on_entity_die unavailable (bag "
                          "owner); entity 42, RPC retained\n"),
              std::string::npos)
        << report;
    report.clear();
    EXPECT_EQ(count_vital_routes(state, {kind, 0}, 42, true, kTraining, &report), Counts(11, 7));
    EXPECT_TRUE(report.empty());
    EXPECT_EQ(state.counts[26], 2u);
  }
}

TEST(VitalRouter, ReportGoesToTheLogWithoutAReport) {
  std::vector<std::string> lines;
  const base::LogSink previous = base::set_log_sink([&](const base::LogRecord& record) {
    if (record.target == "zarvok::values") lines.push_back(base::format_log_record(record));
  });
  VitalRouterState state;
  EXPECT_EQ(count_vital_routes(state, {3, 0}, 9, false, kTraining), Counts(4, 1));
  EXPECT_EQ(count_vital_routes(state, {3, 0}, 9, false, kTraining), Counts(4, 1));
  base::set_log_sink(previous);
  EXPECT_EQ(lines, (std::vector<std::string>{"vital_router: hp_change -> rizaz/panel/main/main_hp_panel:on_hp_change "
                                             "unavailable (vitals owner: AnimHit for every entity); entity 9, RPC "
                                             "retained"}));
}

TEST(VitalRouter, CombatAttributesFilterRoutes) {
  VitalRouterState state;
  std::string report;
  VitalRouterState before = state;
  EXPECT_EQ(count_vital_routes(state, {2, 8}, 1, true, kBattleRoyale, &report), Counts(2, 1));
  EXPECT_EQ(reached(before, state), (std::vector<std::size_t>{108, 109}));
  before = state;
  EXPECT_EQ(count_vital_routes(state, {2, 8}, 2, false, kBattleRoyale, &report), Counts(0, 0));
  before = state;
  EXPECT_EQ(count_vital_routes(state, {2, 4}, 1, true, kTraining, &report), Counts(2, 0));
  EXPECT_EQ(reached(before, state), (std::vector<std::size_t>{105, 106}));
}

TEST(VitalRouter, HpChangeOfAnotherEntity) {
  VitalRouterState state;
  std::string report;
  const VitalRouterState before = state;
  EXPECT_EQ(count_vital_routes(state, {3, 0}, 9, false, kTraining, &report), Counts(4, 1));
  EXPECT_EQ(reached(before, state), (std::vector<std::size_t>{1, 2, 6, 8}));
  EXPECT_EQ(report,
            "vital_router: hp_change -> rizaz/panel/main/main_hp_panel:on_hp_change unavailable (vitals owner: "
            "AnimHit for every entity); entity 9, RPC retained\n");
}

TEST(VitalRouter, OtherScenesAndSaturation) {
  VitalRouterState state;
  std::string report;
  for (std::uint8_t kind = 0; kind < 27; ++kind) {
    EXPECT_EQ(count_vital_routes(state, {kind, 0}, 1, true, 'e', &report), Counts(0, 0));
  }
  EXPECT_EQ(count_vital_routes(state, {200, 0}, 1, true, kTraining, &report), Counts(0, 0));
  state.counts[117] = ~0ull;
  count_vital_routes(state, {0, 0}, 1, true, kTraining, &report);
  EXPECT_EQ(state.counts[117], ~0ull);
}

}  // namespace
}  // namespace zarvok::app
