// The match statistics sheet: at the end of a match every player's final statistics become one row of a
// comma-separated file "obdata{N}.csv" in the game's installation folder, written beside the frame on its own
// thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

// Placement -> the players who finished there: (player id, settlement statistics keyed by decimal texts).
using MatchStatistics = std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, base::Json>>>;

// The text of a statistic: "0" when missing, "None" for null, "True"/"False", a text as itself, anything else as
// its JSON text.
std::string stat_cell_text(const base::Json* value);

// Appends ten cells joined by "," and ended by CR LF; a cell holding a comma, a double quote, CR or LF goes in
// double quotes with inner quotes doubled. A cell that a spreadsheet would run as a formula (starting with "=",
// "+", "-" or "@" and not a plain number) is written behind a single quote.
void write_csv_row(std::string& out, const std::array<std::string, 10>& cells);

// The number of a sheet file name ("obdata7.csv", any letter case, optional "+"), or none.
std::optional<std::uint64_t> obdata_file_number(std::string_view name);

// The sheet: byte order mark, header row, one row per player (placements ascending, players in order, id 0
// skipped). None for an empty map.
std::optional<std::string> build_match_sheet(const MatchStatistics& statistics);

// Writes the sheet as the next free "obdata{N}.csv" in `folder` (never over an existing file); the new path.
HostResult<std::filesystem::path> write_numbered_obdata(const std::filesystem::path& folder, std::string_view sheet);

// Writes the sheet into the game's installation folder and reports on standard error.
void write_obdata_to_game_folder(const std::string& sheet);

// The exports of one game: each sheet is written by a thread of its own, so the frame never waits for the disk,
// and several may run at once (the exclusive creation keeps their numbers apart). When the exporter ends it waits
// for every sheet still being written: a match that ended is never left without its sheet. Thread-safe.
class MatchSheetExporter {
 public:
  // Writes one sheet and reports the outcome; runs on the export thread.
  using Writer = std::function<void(const std::string& sheet)>;

  explicit MatchSheetExporter(Writer writer = write_obdata_to_game_folder);
  MatchSheetExporter(const MatchSheetExporter&) = delete;
  MatchSheetExporter& operator=(const MatchSheetExporter&) = delete;
  ~MatchSheetExporter();

  // Builds the sheet on the calling thread and hands it to a new "obdata export" thread; nothing for an empty
  // map. A thread that cannot start is reported on standard error and the sheet is dropped.
  void export_match_sheet(const MatchStatistics& statistics);

  // Waits until every sheet handed over so far is written.
  void wait();

 private:
  struct Export {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  // Joins the exports that have ended; `mutex_` is held.
  void forget_finished();

  Writer writer_;
  std::mutex mutex_;
  std::list<Export> exports_;
};

}  // namespace zarvok::app
