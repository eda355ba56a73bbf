#include "zarvok/app/host/game_start.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/log.hpp"
#include "platform/system_info.hpp"
#include "zarvok/app/host/preferences_file.hpp"

namespace zarvok::app {

std::string read_start_config(const std::filesystem::path& path) {
  auto read = read_config_text(path);
  if (read && *read) return std::move(**read);
  std::string_view problem;
  if (!read) {
    problem = read.error().text();
  } else if (std::error_code ec; std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    problem = kLinkToNoFile;
  }
  if (!problem.empty()) {
    base::log_warn("zarvok::app", "{}: {}; the settings start on their defaults", path.string(), problem);
  }
  return {};
}

bool write_default_config(const std::filesystem::path& user_folder) {
  std::error_code ec;
  std::filesystem::create_directories(user_folder, ec);
  const std::filesystem::path path = user_folder / "config.ini";
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) return false;
  return write_file_atomic(path, std::nullopt, kDefaultConfig).has_value();
}

HostResult<GameSession> begin_game_session(std::span<const std::string> args) {
  auto options = parse_boot_options(args);
  if (!options) return std::unexpected(std::move(options.error()));

  GameSession session;
  session.options = std::move(*options);
  session.executable = platform::executable_path();
  std::error_code ec;
  session.user_folder = std::filesystem::absolute(session.options.home, ec);
  if (ec) session.user_folder = session.options.home;
  session.data_folder = std::filesystem::absolute(session.options.asset_location, ec);
  if (ec) session.data_folder = session.options.asset_location;
  session.lobby_endpoint = session.options.online;

  // Temporary files of config.ini editors and marker writers that were killed mid-write.
  remove_dead_writers_files(session.user_folder, kSettingsTemporaryPrefix, kSettingsTemporarySuffix);
  remove_dead_writers_files(session.user_folder, fmt::format("{}.tmp-", kSessionMarkerName), "");

  session.previous = read_previous_session_marker(session.user_folder);
  set_session_log_offset(measure_session_log(session.user_folder));
  store_user_folder(session.user_folder);
  write_session_marker(session.user_folder, kMarkerOpen);

  session.config_created = write_default_config(session.user_folder);
  session.config = ini_parse(read_start_config(session.user_folder / "config.ini"));
  return session;
}

std::uint8_t fail_game_boot(std::string_view error) {
  base::log_line(base::LogLevel::error, "zarvok::app", fmt::format("zarvok: {}", error));
  if (const auto folder = stored_user_folder()) write_session_marker(*folder, kMarkerError);
  return kExitFailure;
}

std::uint8_t end_game_session(const GameSession& session, std::uint8_t exit_code) {
  end_session_marker(session.user_folder, !is_good_end(exit_code));
  return exit_code;
}

}  // namespace zarvok::app
