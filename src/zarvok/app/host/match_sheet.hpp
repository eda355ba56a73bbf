// The match statistics sheet: at the end of a match every player's final statistics become one row of a
// comma-separated file "obdata{N}.csv" in the game's installation folder, written beside the frame on its own
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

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
std::expected<std::filesystem::path, std::string> write_numbered_obdata(const std::filesystem::path& folder,
                                                                        std::string_view sheet);

// Writes the sheet into the game's installation folder and reports on standard error.
void write_obdata_to_game_folder(const std::string& sheet);

// Builds the sheet and hands it to a writer thread; the frame never waits for the disk.
void export_match_sheet(const MatchStatistics& statistics);

}  // namespace zarvok::app
