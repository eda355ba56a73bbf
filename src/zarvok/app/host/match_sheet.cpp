#include "zarvok/app/host/match_sheet.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/thread_name.hpp"
#include "platform/file_io.hpp"
#include "platform/system_info.hpp"

namespace zarvok::app {

namespace {

constexpr std::array<std::string_view, 10> kHeader = {
    "ID do jogador", "Apelido", "Colocação", "Abates",        "Maior distância de abate",
    "Assistências",  "Dano",    "Cura",      "KD da partida", "Mortes da partida"};

constexpr std::string_view kLogTarget = "zarvok::app::match_sheet";

// Bounds the search for a free number when names keep appearing under our feet.
constexpr int kCreateAttempts = 1000;

bool plain_number(std::string_view cell) { return base::Json::number_from_text(cell).has_value(); }

bool needs_quotes(std::string_view cell) { return cell.find_first_of(",\"\r\n") != std::string_view::npos; }

double finite_number(const base::Json* value) {
  if (value == nullptr || !value->is_number()) return 0.0;
  const auto number = value->as_f64();
  return number && std::isfinite(*number) ? *number : 0.0;
}

}  // namespace

std::string stat_cell_text(const base::Json* value) {
  if (value == nullptr) return "0";
  if (value->is_null()) return "None";
  if (const bool* b = value->as_bool()) return *b ? "True" : "False";
  if (const std::string* s = value->as_string()) return *s;
  return base::json_write(*value);
}

void write_csv_row(std::string& out, const std::array<std::string, 10>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(',');
    std::string cell = cells[i];
    if (!cell.empty() && std::string_view("=+-@").find(cell[0]) != std::string_view::npos && !plain_number(cell)) {
      cell.insert(cell.begin(), '\'');
    }
    if (!needs_quotes(cell)) {
      out.append(cell);
      continue;
    }
    out.push_back('"');
    for (const char c : cell) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.append("\r\n");
}

std::optional<std::uint64_t> obdata_file_number(std::string_view name) {
  if (name.size() < 10) return std::nullopt;
  if (!base::ascii_iequals(name.substr(0, 6), "obdata") || !base::ascii_iequals(name.substr(name.size() - 4), ".csv")) {
    return std::nullopt;
  }
  std::string_view digits = name.substr(6, name.size() - 10);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  return base::parse_uint<std::uint64_t>(digits);
}

std::optional<std::string> build_match_sheet(const MatchStatistics& statistics) {
  if (statistics.empty()) return std::nullopt;
  std::string sheet = "\xEF\xBB\xBF";
  std::array<std::string, 10> header;
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = kHeader[i];
  write_csv_row(sheet, header);
  for (const auto& [placement, players] : statistics) {
    for (const auto& [player, stats] : players) {
      if (player == 0) continue;
      const auto stat = [&](std::string_view key) { return stats.find(key); };
      std::string name;
      if (const base::Json* value = stat("59")) name = value->is_null() ? "Alvo desconhecido" : stat_cell_text(value);
      const double kills = finite_number(stat("5"));
      const double deaths = finite_number(stat("30"));
      write_csv_row(sheet, {std::to_string(player), name, std::to_string(placement), stat_cell_text(stat("5")),
                            stat_cell_text(stat("8")), stat_cell_text(stat("2")), stat_cell_text(stat("7")),
                            stat_cell_text(stat("10")), fmt::format("{:.1f}", kills / (deaths == 0 ? 1 : deaths)),
                            stat_cell_text(stat("30"))});
    }
  }
  return sheet;
}

HostResult<std::filesystem::path> write_numbered_obdata(const std::filesystem::path& folder, std::string_view sheet) {
  std::optional<std::uint64_t> largest;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (const auto n = obdata_file_number(entry.path().filename().string())) {
      largest = std::max(largest.value_or(0), *n);
    }
  }
  if (largest == UINT64_MAX) return host_error(HostError::Kind::MatchSheet, "no free obdata file number");
  std::uint64_t number = largest ? *largest + 1 : 1;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::filesystem::path path = folder / fmt::format("obdata{}.csv", number);
    auto file = platform::open_new_file(path, 0644);
    if (!file) {
      if (file.error() != EEXIST) return host_error(HostError::Kind::MatchSheet, file.error().text());
      if (number == UINT64_MAX) return host_error(HostError::Kind::MatchSheet, "no free obdata file number");
      ++number;
      continue;
    }
    auto written = platform::write_fully(file->get(), sheet);
    const auto closed = file->reset();
    if (!written || !closed) {
      ::unlink(path.c_str());  // a half-written sheet would only mislead
      return host_error(HostError::Kind::MatchSheet, !written ? written.error().text() : closed.error().text());
    }
    return path;
  }
  return host_error(HostError::Kind::MatchSheet, "no free obdata file number");
}

void write_obdata_to_game_folder(const std::string& sheet) {
  const std::filesystem::path folder = platform::executable_path().parent_path();
  if (folder.empty()) {
    base::log_line(base::LogLevel::error, kLogTarget, "obdata: no game folder");
    return;
  }
  auto written = write_numbered_obdata(folder, sheet);
  if (written) {
    base::log_line(base::LogLevel::info, kLogTarget, fmt::format("obdata: {}", written->string()));
  } else {
    base::log_line(base::LogLevel::error, kLogTarget, fmt::format("obdata: {}: {}", folder.string(), written.error()));
  }
}

MatchSheetExporter::MatchSheetExporter(Writer writer) : writer_(std::move(writer)) {}

MatchSheetExporter::~MatchSheetExporter() { wait(); }

void MatchSheetExporter::forget_finished() {
  // A finished export's thread has nothing left to run, so joining it here does not block.
  std::erase_if(exports_, [](const Export& e) { return e.done->load(std::memory_order_acquire); });
}

void MatchSheetExporter::export_match_sheet(const MatchStatistics& statistics) {
  auto sheet = build_match_sheet(statistics);
  if (!sheet) return;
  std::lock_guard lock(mutex_);
  forget_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // The worker does not look at its stop token: a sheet being written is finished, never cut short.
    std::jthread thread = base::spawn_worker("obdata export", [writer = writer_, sheet = std::move(*sheet), done] {
      writer(sheet);
      done->store(true, std::memory_order_release);
    });
    exports_.push_back(Export{std::move(done), std::move(thread)});
  } catch (const std::system_error& e) {
    base::log_line(base::LogLevel::error, kLogTarget, fmt::format("obdata: cannot start the export: {}", e.what()));
  }
}

void MatchSheetExporter::wait() {
  std::list<Export> running;
  {
    std::lock_guard lock(mutex_);
    running.swap(exports_);
  }
  for (Export& e : running) e.thread.join();
}

}  // namespace zarvok::app
