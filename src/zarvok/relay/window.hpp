// The window geometry relay: finds the game's own top-level window, describes its geometry as a JSON object and
// carries out one of three named commands on it: "bounds" (only describe), "resize" (give the client area a
// size) and "restore" (move and size the outer window). Every move is first fitted into the work area of the
// monitor that holds the window, and is posted without waiting for the window system to carry it out.
//
// Coordinates are the window system's: pixels, origin at the top-left of the screen, y downward. Window sizes
// are outer sizes (frame included), client sizes exclude the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zarvok::relay {

__extension__ typedef __int128 Int128;

struct WindowGeometry {
  std::int64_t window[4] = {0, 0, 0, 0};     // left, top, width, height (outer)
  std::int64_t monitor[4] = {0, 0, 0, 0};    // left, top, right, bottom
  std::int64_t work_area[4] = {0, 0, 0, 0};  // left, top, right, bottom
  std::int64_t client[2] = {0, 0};           // width, height
};

struct WindowMove {
  enum class Kind : std::uint8_t { none, move_to, invalid };
  Kind kind = Kind::none;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  static WindowMove invalid() { return {Kind::invalid}; }
  static WindowMove to(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return {Kind::move_to, x, y, w, h};
  }
  friend bool operator==(const WindowMove&, const WindowMove&) = default;
};

struct CommandOutcome {
  base::Json answer;
  WindowMove move;
};

// Finds the one visible top-level window of the process (with `match_handle`, the one whose window id is
// `handle`), carries out the command and answers; nothing when there is not exactly one such window, the
// command is invalid, or there is no display.
std::optional<base::Json> relay_window_command(std::uint32_t process_id, bool match_handle, std::uint64_t handle,
                                               std::string_view command, const base::Json& payload);

// The answer and the move a command asks for, for a window of the given geometry.
CommandOutcome apply_window_command(std::string_view command, const base::Json& payload, const WindowGeometry& g);

// The move a command asks for (fitted into the work area), or invalid.
WindowMove parse_window_command(std::string_view command, const base::Json& payload, const WindowGeometry& g);

// {"window", "client_size", "monitor", "work_area", "coordinate_space"}.
base::Json describe_window_geometry(const WindowGeometry& g);

// An integral JSON number as a signed 128-bit value; nothing for other values and for number texts with a ".",
// "e" or "E"; the largest 128-bit value when the text does not read or overflows.
std::optional<Int128> json_integer(const base::Json& value);

// One top-level window found for a process: the window the window system positions (`frame`) and the window the
// process created (`client`); they are the same window when nothing decorates it.
struct ProcessWindow {
  std::uint64_t frame = 0;
  std::uint64_t client = 0;
};
struct WindowCollection {
  std::uint32_t process_id = 0;
  bool match_handle = false;
  std::uint64_t handle = 0;
  std::vector<ProcessWindow> found;
};
// The enumeration step for one top-level window (an X11 `Display*` as `display`); always asks to go on.
bool collect_process_window(void* display, std::uint64_t top_level, WindowCollection& collection);

}  // namespace zarvok::relay
