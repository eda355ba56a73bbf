#include "zarvok/app/values/lazy_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zarvok::app {
namespace {

using base::Json;

std::atomic<int> g_loads{0};

std::expected<int, std::string> slow_loader() {
  g_loads.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 42;
}

TEST(LazyTable, FirstReadersShareOneLoad) {
  static LazyTable<int> table(&slow_loader);
  EXPECT_EQ(g_loads.load(), 0);
  std::vector<const int*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &table.get(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_loads.load(), 1);
  for (const int* p : seen) {
    ASSERT_EQ(p, seen[0]);
    EXPECT_EQ(*p, 42);
  }
  force_lazy_table(table);
  EXPECT_EQ(g_loads.load(), 1);
}

TEST(LazyTable, DocumentEndsWithWhiteSpaceOnly) {
  auto ok = parse_table_document("compiled scope UI", "{\"a\": 1} \t\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*table_get(*ok, "a").as_number(), base::JsonNumber{"1"});
  auto trailing = parse_table_document("compiled scope UI", "{\"a\": 1} x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().kind, ValuesError::Kind::Table);
  EXPECT_TRUE(trailing.error().message.starts_with("compiled scope UI: trailing characters at line 1 column "))
      << trailing.error().message;
  EXPECT_NE(trailing.error().message.find(" at line 1 column "), std::string::npos) << trailing.error().message;
  EXPECT_FALSE(load_embedded_table("compiled nothing", "tables/does-not-exist.json"));
}

std::expected<int, std::string> failing_loader() { return std::unexpected(std::string("compiled task ids: broken")); }

TEST(LazyTableDeathTest, FailedLoaderStopsTheProgram) {
  static LazyTable<int> table(&failing_loader);
  EXPECT_DEATH(table.get(), "compiled task ids: broken");
}

TEST(TableReads, MissingPathsReadAsNull) {
  auto doc = base::json_parse(R"({"items": {"0": {"quality": 3}, "4294967295": {"quality": 1.5}}, "s": "x", "n": 1})");
  ASSERT_TRUE(doc);
  const Json& items = table_get(*doc, "items");
  EXPECT_EQ(table_i64(table_get(table_row_by_id(items, 0), "quality")), 3);
  const Json& big = table_row_by_id(items, 4294967295u);
  EXPECT_EQ(table_i64(table_get(big, "quality")), std::nullopt);  // "1.5" is not an integer
  EXPECT_EQ(table_f64(table_get(big, "quality")), 1.5);
  EXPECT_TRUE(table_get(table_get(*doc, "missing"), "row").is_null());
  for (const char* key : {"s", "n"}) EXPECT_TRUE(table_get(table_get(*doc, key), "x").is_null());
  EXPECT_TRUE(table_get(Json(base::JsonArray{Json(1)}), "0").is_null());
  EXPECT_EQ(table_text(table_get(*doc, "s")), "x");
  EXPECT_EQ(table_text(table_get(*doc, "n")), std::nullopt);
}

TEST(TableReads, TypedNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i;
    std::optional<std::uint64_t> u;
  };
  for (const Case& c : std::vector<Case>{{"12", 12, 12u},
                                         {"-3", -3, std::nullopt},
                                         {"1.5", std::nullopt, std::nullopt},
                                         {"1e2", std::nullopt, std::nullopt},
                                         {"18446744073709551615", std::nullopt, 18446744073709551615u},
                                         {"18446744073709551616", std::nullopt, std::nullopt}}) {
    const Json n = *Json::number_from_text(c.text);
    EXPECT_EQ(table_i64(n), c.i) << c.text;
    EXPECT_EQ(table_u64(n), c.u) << c.text;
  }
  EXPECT_EQ(table_bool(Json(true)), true);
  EXPECT_EQ(table_bool(Json(1)), std::nullopt);
}

TEST(JsonTable, IndexedLookupsSurviveMoves) {
  Json items = Json::object();
  for (int i = 0; i < 1000; ++i) items.set(std::to_string(i * 7), Json(i));
  Json root = Json::object();
  root.set("items", std::move(items));
  JsonTable built(std::move(root));
  JsonTable table(std::move(built));
  const Json& section = table.get("items");
  EXPECT_EQ(table_i64(table.row_by_id(section, 700)), 100);
  EXPECT_EQ(table_i64(table.row_by_id(section, 0)), 0);
  EXPECT_TRUE(table.row_by_id(section, 701).is_null());
  EXPECT_TRUE(table.get("nothing").is_null());
  EXPECT_TRUE(table.get(table.get("nothing"), "x").is_null());
}

TEST(EmbeddedRows, CommentsAreSkippedAndTheFirstRowErrorNamesItsLine) {
  const auto missing = for_each_embedded_row("routes", "tables/none.tsv",
                                             [](std::string_view) { return std::expected<void, std::string>{}; });
  EXPECT_EQ(missing.error(), "routes: tables/none.tsv is not embedded");

  // The routes table opens with ten comment lines: its first row is line 11, and no row starts with '#'.
  std::size_t rows = 0;
  const auto failed = for_each_embedded_row("routes", "tables/vital_routes.tsv",
                                            [&rows](std::string_view line) -> std::expected<void, std::string> {
                                              EXPECT_FALSE(line.starts_with('#'));
                                              if (++rows == 3) return std::unexpected("bad cell");
                                              return {};
                                            });
  EXPECT_EQ(failed.error(), "routes: tables/vital_routes.tsv line 13: bad cell");
}

}  // namespace
}  // namespace zarvok::app
