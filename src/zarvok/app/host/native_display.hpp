// The display host: keeps the game window where the player left it.
//
// After start-up it gives the window the client size that was asked for, or moves it back to the rectangle
// stored when the game last ran; it checks again until a size change has settled, and stores the window
// rectangle in config.ini (section zarvok_display) whenever it changed, just before the game goes full screen,
// and when the window is closed or the game exits. In a full-screen mode it stays passive. Every question and
// move goes through the window geometry relay.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "engine/app.hpp"
#include "engine/window.hpp"
#include "zarvok/app/host/boot_options.hpp"
#include "zarvok/app/host/host_error.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {

inline constexpr double kDisplayCheckDelay = 0.35;  // seconds: first check and every re-check

struct Display {
  std::uint32_t state = 1;  // 0 idle; 1 a check is due at `due`
  double due = kDisplayCheckDelay;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pending_size;  // client width, height to apply once
  std::optional<std::array<std::int64_t, 4>> saved_rect;                // left, top, width, height (outer)
  std::optional<base::Json> last_bounds;                                // the relay's last answer
  std::uint64_t mode = 0;                                               // 0 windowed; else full screen
  bool restore_pending = true;
  std::filesystem::path config_path;
};

struct DisplayContext {
  bool window_exists = false;
  std::optional<std::uint64_t> native_handle;
  std::filesystem::path config_path;
};

// The record start-up builds: armed for the first check; the pending size from the command line, else from
// graphic_setting window_width/window_height within 720…7680 × 405…4320; the saved rectangle from the four
// zarvok_display keys when each lies within ±131,072 and the size within 64…32,768; windowed exactly when
// `display_mode_pc` is 0.
Display initial_display(const BootOptions& boot, const IniDocument& config, std::int64_t display_mode_pc,
                        std::filesystem::path config_path);

// Whether the primary window is full screen: true without a primary window; the native window's state when
// there is one; else whether the window's requested mode is other than windowed.
bool query_window_state(engine::World& world);
// The primary window's native handle, when it has one.
std::optional<std::uint64_t> query_window_state_alt(engine::World& world);
DisplayContext display_context(engine::World& world, const Display& display);

// A named relay command about the primary window; errors: "primary window not created", "invalid display
// payload", "owned display window unavailable".
HostResult<base::Json> call_window_relay(const DisplayContext& context, std::string_view command,
                                         const base::Json& payload);

// Stores the relay's answer in config.ini when it describes a settled windowed rectangle that differs from the
// saved one.
HostResult<void> remember_window_geometry(Display& display, bool full_screen, const base::Json& answer,
                                          const DisplayContext& context);
// Asks "bounds" and remembers the answer, when windowed; errors are dropped.
void snapshot_window_geometry(Display& display, bool full_screen, const DisplayContext& context);

// The scheduled check (a system, main thread, late in the frame).
void update_display_host(engine::World& world);
// Stores the geometry when the game is about to exit or the primary window is being closed (a system; runs
// before the window-close step so the window is still there).
void save_display_on_close(engine::World& world,
                           engine::Local<engine::MessageCursor<engine::WindowCloseRequested>> seen);

// What the frame does with a display-mode change request: stores the windowed rectangle first when going full
// screen, then switches the host's mode and arms a check.
void apply_display_mode_change(engine::World& world, std::uint64_t new_mode);

// Inserts `display` and registers both systems in Last.
void add_display_host(engine::App& app, Display display);

}  // namespace zarvok::app
