// The statistics sheet's rows against the system Python's CSV writer.
#include <gtest/gtest.h>

#include "base/test_support.hpp"
#include "zarvok/app/host/match_sheet.hpp"

namespace zarvok::app {
namespace {

std::string python_csv(const std::string& rows_json) {
  test_support::ScratchDir dir;
  test_support::write_file(dir / "rows.json", rows_json);
  const std::string command = std::string(ZARVOK_SYSTEM_PYTHON) + " " + ZARVOK_TEST_DATA_DIR + "/csv_oracle.py < '" +
                              (dir / "rows.json").string() + "'";
  test_support::CommandResult result = test_support::run_command(command);
  return result.status == 0 ? std::move(result.output) : std::string();
}

TEST(MatchSheetOracle, SameBytesAsTheStandardWriter) {
  MatchStatistics stats;
  stats[1] = {{10, *base::json_parse(R"({"59": "ana, \"a\"", "5": 7, "30": 0, "8": 123.5, "2": [1, 2]})")},
              {11, *base::json_parse(R"({"59": "linha\nnova", "5": 1, "30": 3, "7": {"a": 1}, "10": "x\ry"})")}};
  stats[4] = {{12, *base::json_parse(R"({"59": "José Ünïcode", "5": 2.5, "30": 2, "7": false})")}};
  const auto sheet = build_match_sheet(stats);
  ASSERT_TRUE(sheet);
  const std::string expected = python_csv(R"([
    ["ID do jogador", "Apelido", "Colocação", "Abates", "Maior distância de abate", "Assistências", "Dano", "Cura",
     "KD da partida", "Mortes da partida"],
    ["10", "ana, \"a\"", "1", "7", "123.5", "[1,2]", "0", "0", "7.0", "0"],
    ["11", "linha\nnova", "1", "1", "0", "0", "{\"a\":1}", "x\ry", "0.3", "3"],
    ["12", "José Ünïcode", "4", "2.5", "0", "0", "False", "0", "1.2", "2"]])");
  ASSERT_FALSE(expected.empty()) << "the Python oracle did not run";
  EXPECT_EQ(*sheet, "\xEF\xBB\xBF" + expected);
}

}  // namespace
}  // namespace zarvok::app
