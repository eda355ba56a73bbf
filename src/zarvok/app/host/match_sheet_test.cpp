#include "zarvok/app/host/match_sheet.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/test_json.hpp"
#include "base/test_support.hpp"

namespace zarvok::app {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;
using zarvok::test_support::parse_json;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kHeaderRow =
    "ID do jogador,Apelido,Colocação,Abates,Maior distância de abate,Assistências,Dano,Cura,KD da partida,"
    "Mortes da partida\r\n";

TEST(MatchSheet, RowsAndCells) {
  MatchStatistics stats;
  stats[3] = {{30, parse_json(R"({"59": "c, d", "5": 5, "30": 2})")},
              {0, parse_json(R"({"59": "nobody"})")},
              {31, parse_json(R"({"59": "say \"hi\"", "5": "x", "30": 0})")}};
  stats[1] = {{10, parse_json(R"({"59": "ana", "5": 7, "30": 0, "8": 123.5, "2": [1, 2], "7": true, "10": null})")},
              {11, parse_json(R"({"59": null})")}};
  const auto sheet = build_match_sheet(stats);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(*sheet, kBom + kHeaderRow +
                        "10,ana,1,7,123.5,\"[1,2]\",True,None,7.0,0\r\n"
                        "11,Alvo desconhecido,1,0,0,0,0,0,0.0,0\r\n"
                        "30,\"c, d\",3,5,0,0,0,0,2.5,2\r\n"
                        "31,\"say \"\"hi\"\"\",3,x,0,0,0,0,0.0,0\r\n");
  EXPECT_FALSE(build_match_sheet({}));
  // A name without the key is an empty cell.
  EXPECT_EQ(*build_match_sheet({{1, {{5, parse_json("{}")}}}}), kBom + kHeaderRow + "5,,1,0,0,0,0,0,0.0,0\r\n");
}

TEST(MatchSheet, FormulasAreNotRunBySpreadsheets) {
  std::string row;
  write_csv_row(row, {"=1+2", "+cmd", "-2+3", "@SUM(A1)", "-5", "-1.5e3", "a=b", "", "=x,y", "ok"});
  EXPECT_EQ(row, "'=1+2,'+cmd,'-2+3,'@SUM(A1),-5,-1.5e3,a=b,,\"'=x,y\",ok\r\n");
}

TEST(MatchSheet, FileNumbers) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> names = {
      {"obdata7.csv", 7},
      {"OBDATA7.CSV", 7},
      {"obdata+3.csv", 3},
      {"obdata.csv", std::nullopt},
      {"obdata-3.csv", std::nullopt},
      {"obdata18446744073709551615.csv", UINT64_MAX},
      {"obdata18446744073709551616.csv", std::nullopt},
      {"obdata+.csv", std::nullopt},
      {"xobdata1.csv", std::nullopt}};
  for (const auto& [name, number] : names) EXPECT_EQ(obdata_file_number(name), number) << name;
}

TEST(MatchSheet, NumberedFiles) {
  ScratchDir dir;
  for (const char* name : {"obdata.csv", "OBDATA7.CSV", "obdata+3.csv", "notes.txt"}) write_file(dir / name, "x");
  auto path = write_numbered_obdata(dir.path(), "sheet");
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(path->filename(), "obdata8.csv");
  EXPECT_EQ(read_file(*path), "sheet");
  EXPECT_EQ(write_numbered_obdata(dir.path(), "next")->filename(), "obdata9.csv");

  // A file named at the top of the number range: no wrap to 0 and no overwrite.
  write_file(dir / "obdata18446744073709551615.csv", "last");
  auto full = write_numbered_obdata(dir.path(), "sheet");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), (HostError{HostError::Kind::MatchSheet, "no free obdata file number"}));
  EXPECT_EQ(read_file(dir / "obdata18446744073709551615.csv"), "last");

  // A folder that does not exist (or cannot be written) is an error at once.
  auto missing = write_numbered_obdata(dir / "missing", "sheet");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (HostError{HostError::Kind::MatchSheet, "No such file or directory"}));
}

// One finished match: a player with 7 kills and 0 deaths.
MatchStatistics one_player() { return {{1, {{10, parse_json(R"({"59": "ana", "5": 7, "30": 0})")}}}}; }

TEST(MatchSheetExporter, EndingWaitsForTheSheetsInFlight) {
  ScratchDir dir;
  std::atomic<int> started{0};
  {
    MatchSheetExporter exporter([&](const std::string& sheet) {
      ++started;
      // A slow disk: the game ends while the sheets are still being written.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ASSERT_TRUE(write_numbered_obdata(dir.path(), sheet));
    });
    for (int i = 0; i < 3; ++i) exporter.export_match_sheet(one_player());
    exporter.export_match_sheet({});  // nothing to write, no thread
  }
  EXPECT_EQ(started.load(), 3);
  const std::string sheet = *build_match_sheet(one_player());
  // Written side by side, each under a number of its own.
  for (const char* name : {"obdata1.csv", "obdata2.csv", "obdata3.csv"})
    EXPECT_EQ(read_file(dir / name), sheet) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "obdata4.csv"));
}

TEST(MatchSheetExporter, TheCallerDoesNotWaitForTheDisk) {
  std::mutex disk;
  std::unique_lock blocked(disk);  // the writer cannot finish until the test lets it
  std::atomic<int> written{0};
  MatchSheetExporter exporter([&](const std::string&) {
    std::lock_guard wait_for_disk(disk);
    ++written;
  });
  exporter.export_match_sheet(one_player());
  exporter.export_match_sheet(one_player());
  EXPECT_EQ(written.load(), 0);
  blocked.unlock();
  exporter.wait();
  EXPECT_EQ(written.load(), 2);
  // Finished exports are let go, and the exporter keeps working after a wait.
  exporter.export_match_sheet(one_player());
  exporter.wait();
  EXPECT_EQ(written.load(), 3);
}

}  // namespace
}  // namespace zarvok::app
