// The opening and closing of a game session as far as the host services own it: the command line, the folders,
// the crash marker and config.ini. The boot of the game state, the window and the engine's application come after
// `begin_game_session` and before `end_game_session`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zarvok/app/host/boot_options.hpp"
#include "zarvok/app/host/host_error.hpp"
#include "zarvok/app/host/session_marker.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {

struct GameSession {
  BootOptions options;
  std::filesystem::path executable;   // the running program
  std::filesystem::path user_folder;  // writable: config.ini, crash marker, session log
  std::filesystem::path data_folder;  // the game's assets
  std::string lobby_endpoint;
  std::optional<PreviousSession> previous;  // how the previous session ended, when it ended badly
  bool config_created = false;              // this start wrote the default config.ini
  IniDocument config;
};

// The default config.ini of a new installation, written only when the file does not exist.
inline constexpr std::string_view kDefaultConfig =
    "[graphic_setting]\ngraphic_quality=0\ngraphic_quality_show=0\nzarvok_grass=1\n";
// Writes it (creating the home folder); true when this call created the file. Failures are not reported.
bool write_default_config(const std::filesystem::path& user_folder);

// The text of config.ini for the start. A file that cannot be read (not a regular file, too large, no rights, a
// link to nothing) gives the empty text, so the settings start on their defaults, and one warning; it is left as
// it is.
std::string read_start_config(const std::filesystem::path& path);

// Parses the command line, resolves the folders, removes the temporary files of writers killed mid-write, reads the
// previous crash marker and marks this session open, writes the default config.ini when there is none, reads it and
// sets the light mode. The error is the command line's; the caller prints it as "zarvok: {}" and ends with exit code 1.
HostResult<GameSession> begin_game_session(std::span<const std::string> args);

// A failed boot: "zarvok: {}" on standard error, the marker at "erro", exit code 1.
std::uint8_t fail_game_boot(std::string_view error);

// After the application returned: the marker goes away for a good end and stays "erro" otherwise.
std::uint8_t end_game_session(const GameSession& session, std::uint8_t exit_code);

}  // namespace zarvok::app
