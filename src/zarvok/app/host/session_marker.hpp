// The crash marker "sessao-aberta.txt" in the user folder tells the next start how the previous session ended:
// "aberta" while running, "saindo" when asked to end well, "erro" after a failure. A good end deletes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvok::app {

inline constexpr std::string_view kSessionMarkerName = "sessao-aberta.txt";
inline constexpr std::string_view kSessionLogName = "registro.log";
inline constexpr std::string_view kSessionLogOldName = "registro.1.log";

inline constexpr std::string_view kMarkerOpen = "aberta";
inline constexpr std::string_view kMarkerLeaving = "saindo";
inline constexpr std::string_view kMarkerError = "erro";

// Exit codes of the game.
inline constexpr std::uint8_t kExitOk = 0;
inline constexpr std::uint8_t kExitFailure = 1;
inline constexpr std::uint8_t kExitGpuLost = 3;
inline constexpr std::uint8_t kExitRelaunch = 4;

// The size of "registro.log" in `folder` when the session begins; 0 when it is missing or unreadable.
std::uint64_t measure_session_log(const std::filesystem::path& folder);

// The session's log offset, written into every state of the marker. Set once by the start-up.
void set_session_log_offset(std::uint64_t offset);
std::uint64_t session_log_offset();

// The user folder the marker lives in; set once, after which the exit watch may write the marker.
bool store_user_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> stored_user_folder();

// Set by the fatal-error report; never cleared.
void set_fatal_error_reported();
bool fatal_error_reported();

// 0 or 4 with no fatal error reported.
bool is_good_end(std::uint8_t exit_code);

// Creates the folder and replaces the marker atomically with "<state> <offset>\n": a write that fails or is cut
// short keeps the previous marker. A marker name that holds something other than a regular file (a pipe, a device,
// a folder, a symbolic link) is left as it is. Failures go to standard error; the game goes on.
void write_session_marker(const std::filesystem::path& folder, std::string_view state);

// A failed end writes "erro"; a good end deletes the marker (a regular file only), ignoring errors.
void end_session_marker(const std::filesystem::path& folder, bool failed);

// The exit watch, given the exit codes asked for since its previous run: the newest decides "saindo" or "erro",
// once the user folder is known.
void watch_app_exit(std::span<const std::uint8_t> exit_codes);

// What the previous session's marker says, when it says something.
struct PreviousSession {
  std::string label;             // "queda" (it died while open) or "erro"
  std::uint64_t log_offset = 0;  // where its lines start in the session log
  std::string log_tail;          // at most the last 49,152 bytes of its lines
};
inline constexpr std::size_t kPreviousLogTail = 49152;

std::optional<PreviousSession> read_previous_session_marker(const std::filesystem::path& folder);

}  // namespace zarvok::app
