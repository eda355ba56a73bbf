#include "zarvok/app/host/shared_services.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/env.hpp"
#include "base/test_json.hpp"
#include "zarvok/app/host/conversions.hpp"
#include "zarvok/app/host/id_maps.hpp"
#include "zarvok/app/host/present_mode.hpp"

namespace zarvok::app {
namespace {

using zarvok::test_support::parse_json;

TEST(PresentMode, OverrideAndVsync) {
  EXPECT_EQ(present_mode_setting(1, std::nullopt), PresentMode::AutoVsync);
  EXPECT_EQ(present_mode_setting(2, std::nullopt), PresentMode::AutoNoVsync);
  EXPECT_EQ(present_mode_setting(0, std::nullopt), PresentMode::Mailbox);
  EXPECT_EQ(present_mode_setting(7, std::nullopt), PresentMode::Mailbox);
  EXPECT_EQ(present_mode_setting(1, "immediate"), PresentMode::Immediate);
  EXPECT_EQ(present_mode_setting(1, "fifo"), PresentMode::Fifo);
  EXPECT_EQ(present_mode_setting(1, "mailbox"), PresentMode::Mailbox);
  EXPECT_EQ(present_mode_setting(1, "FIFO"), PresentMode::AutoVsync);
  EXPECT_EQ(present_mode_setting(2, " fifo"), PresentMode::AutoNoVsync);
}

TEST(Switches, ReadOnceAndKept) {
  ::setenv("ZARVOK_DUMP_CRACK", "1", 1);
  ::setenv("ZARVOK_KEEP_PARKED", "", 1);
  base::env_reset_cache_for_tests();
  EXPECT_TRUE(dump_crack_enabled());
  EXPECT_TRUE(keep_parked_enabled());
  ::setenv("ZARVOK_DUMP_CRACK", "0", 1);
  ::unsetenv("ZARVOK_KEEP_PARKED");
  base::env_reset_cache_for_tests();
  EXPECT_TRUE(dump_crack_enabled());  // the first reading stays for the run
  EXPECT_TRUE(keep_parked_enabled());
  ::unsetenv("ZARVOK_DUMP_CRACK");
}

TEST(SpawnSfx, OnlyPlainNonZeroWholeNumbers) {
  const base::Json table = parse_json(
      R"({"templates": {"a": {"spawn_sfx": 0}, "b": {"spawn_sfx": 7}, "c": {"spawn_sfx": -3},
          "d": {"spawn_sfx": 2.5}, "e": {"spawn_sfx": 1e3}, "f": {"spawn_sfx": "9"}, "g": 5, "h": {},
          "i": {"spawn_sfx": 18446744073709551615}, "j": {"spawn_sfx": 18446744073709551616}}})");
  SpawnSfxCursor cursor(table);
  std::vector<std::uint64_t> ids;
  while (const auto id = next_spawn_sfx(cursor)) ids.push_back(*id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{7, 18446744073709551615ull}));
  EXPECT_TRUE(cursor.empty());
  SpawnSfxCursor none(parse_json(R"({"templates": [1, 2]})"));
  EXPECT_FALSE(next_spawn_sfx(none));
}

TEST(QuickMessage, HitRules) {
  // Nodes are ids here; visibility comes from a table.
  QuickMessageNodes<int> nodes{1, 2, 3, 4};
  bool shown[6] = {false, true, true, true, true, true};
  const auto visible = [&](int node) { return shown[node]; };
  EXPECT_EQ(quick_message_hit(nodes, 3, 2, visible), (QuickMessageHit{true, true}));
  EXPECT_EQ(quick_message_hit(nodes, 4, 1, visible), (QuickMessageHit{true, false}));
  EXPECT_EQ(quick_message_hit(nodes, 5, 2, visible), (QuickMessageHit{false, false}));
  shown[2] = false;  // second container hidden
  EXPECT_EQ(quick_message_hit(nodes, 3, 2, visible), (QuickMessageHit{false, false}));
  shown[2] = true;
  shown[3] = false;  // the touched button is hidden
  EXPECT_EQ(quick_message_hit(nodes, 3, 2, visible), (QuickMessageHit{false, false}));
}

TEST(Conversions, ValueListToInts) {
  EXPECT_EQ(value_list_to_ints(parse_json(R"([1, "2", -3, 4.0, 4294967301, 1e2, 18446744073709551616, 0])")),
            (std::vector<std::uint32_t>{1, 5, 0}));
  EXPECT_TRUE(value_list_to_ints(parse_json(R"({"a": 1})")).empty());
}

TEST(Conversions, IdListLookup) {
  struct Entry {
    std::int32_t kind;
  };
  const std::map<std::uint32_t, std::map<std::uint64_t, Entry>> groups = {{1, {{9, {5}}}}, {2, {{7, {5}}, {9, {6}}}}};
  const std::vector<std::uint64_t> ids = {7, 7, 9, 11};
  EXPECT_EQ(id_list_lookup(5, groups, ids), (std::vector<std::uint64_t>{7, 7}));
  EXPECT_TRUE(id_list_lookup(5, std::map<std::uint32_t, std::map<std::uint64_t, Entry>>{{1, {{7, {5}}}}}, ids).empty());
}

TEST(Conversions, CallIntegers) {
  using quandel::codec::WireValue;
  EXPECT_EQ(inventory_value_to_u32(WireValue::UInt(4294967295u)), 4294967295u);
  EXPECT_EQ(inventory_value_to_u32(WireValue::UInt(4294967296u)).error().message, "inventory integer exceeds u32");
  EXPECT_EQ(inventory_value_to_u32(WireValue::Int(-1)).error().message, "negative inventory integer");
  EXPECT_EQ(inventory_value_to_u32(WireValue::Float(3.0)).error().message, "inventory value must be an integer");
  EXPECT_EQ(profile_guid_from_value(WireValue::Int(-1)).error(),
            (HostError{HostError::Kind::Conversion, "negative profile guid"}));
  EXPECT_EQ(profile_guid_from_value(WireValue::UInt(UINT64_MAX)), UINT64_MAX);
  EXPECT_EQ(profile_guid_from_value(WireValue::Int(42)), 42u);
  EXPECT_EQ(profile_guid_from_value(WireValue::Text("1")).error(),
            (HostError{HostError::Kind::Conversion, "profile guid must be an integer"}));
}

TEST(Conversions, WallClock) {
  EXPECT_DOUBLE_EQ(unix_seconds_from({1, 500000000}), 1.5);
  EXPECT_DOUBLE_EQ(unix_seconds_from({-5, 0}), 0.0);
  EXPECT_GT(now_unix_seconds(), 1.6e9);
}

TEST(IdMaps, HashesOfTheKeyKinds) {
  EXPECT_EQ(PyU64Key::hash(0), 0u);
  EXPECT_EQ(PyU64Key::hash(4294967295ull), 0xFFFFFFFEu);
  EXPECT_EQ(PyU64Key::hash(8589934590ull), 0xFFFFFFFEu);
  EXPECT_EQ(PyU64Key::hash(4294967296ull), 1u);
  EXPECT_EQ(PyTextKey::hash(""), 0u);
  EXPECT_EQ(PyTextKey::hash("a"), 0xE40DB1E0u);
  EXPECT_EQ(PyOptTextKey::hash(std::nullopt), 0u);
  EXPECT_EQ(PyOptTextKey::hash(std::string_view("")), 0u);
  OptTextSet texts;
  pyset_add_opt_text(texts, std::nullopt);
  pyset_add_opt_text(texts, std::string());
  EXPECT_EQ(texts.len(), 2u);  // absent and empty are different keys
}

TEST(IdMaps, GrowthAndReplacement) {
  IdSet ids;
  for (std::uint64_t id = 1; id <= 5; ++id) pyset_add_guid(ids, id);
  EXPECT_EQ(ids.slot_count(), 8u);
  pyset_add_guid(ids, 5);  // present: no growth
  EXPECT_EQ(ids.slot_count(), 8u);
  pyset_add_entity_id(ids, 6);
  EXPECT_EQ(ids.slot_count(), 32u);
  EXPECT_EQ(ids.fill(), 6u);

  StrDict names;
  pydict_set_str(names, "k", "old");
  pydict_set_str(names, "k", "new");
  EXPECT_EQ(names.len(), 1u);
  EXPECT_EQ(*names.get("k"), "new");

  // Iteration follows the slots: ids 9 and 1 land in slots 1 and 1+probe, 8 in slot 0.
  U32Dict levels;
  for (std::uint32_t key : {9u, 1u, 8u}) pydict_set_u32_u32(levels, key, key * 10);
  std::vector<std::uint32_t> order;
  for (const auto& entry : levels) order.push_back(entry.first);
  EXPECT_EQ(order.front(), 8u);
}

}  // namespace
}  // namespace zarvok::app
