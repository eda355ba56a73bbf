// Windows and input: the `Window` component, the window and input messages, and the plugin that keeps real
// windows (SDL2 over X11 here) in step with the components.
//
// A window is an entity with a `Window` (and `PrimaryWindow` for the game's own). The shell creates the native
// window on the next PreUpdate, pumps the system's events into messages every PreUpdate, and applies changes
// made to the component in Last. Positions and sizes in messages are logical pixels (physical ÷ scale factor).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/keys.hpp"

namespace zarvok::engine {

enum class PresentMode : std::uint8_t { auto_vsync, auto_no_vsync, fifo, mailbox, immediate };
enum class WindowMode : std::uint8_t { windowed, borderless_fullscreen, fullscreen };
enum class CursorGrab : std::uint8_t { none, confined, locked };

struct WindowResolution {
  std::uint32_t physical_width = 1280;
  std::uint32_t physical_height = 720;
  std::optional<float> scale_factor_override;
  float base_scale_factor = 1.0f;  // what the system reports
  float scale_factor() const { return scale_factor_override.value_or(base_scale_factor); }
  float width() const { return static_cast<float>(physical_width) / scale_factor(); }
  float height() const { return static_cast<float>(physical_height) / scale_factor(); }
};

struct WindowPosition {
  enum class Kind : std::uint8_t { automatic, centered, at };
  Kind kind = Kind::automatic;
  std::int32_t x = 0, y = 0;
  static WindowPosition at(std::int32_t x, std::int32_t y) { return {Kind::at, x, y}; }
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

struct Window {
  std::string title = "Zarvok";
  WindowResolution resolution;
  PresentMode present_mode = PresentMode::fifo;
  std::uint32_t desired_maximum_frame_latency = 0;  // 0: the GPU layer's default
  WindowPosition position;
  WindowMode mode = WindowMode::windowed;
  bool resizable = true;
  bool visible = true;
  bool cursor_visible = true;
  CursorGrab cursor_grab = CursorGrab::none;
  bool focused = false;    // kept by the shell
  bool maximized = false;  // a request: true maximises the window
};

struct PrimaryWindow {};

// The native window behind a `Window`, set by the shell once the window exists.
struct RawWindowHandle {
  enum class Kind : std::uint8_t { x11 };
  Kind kind = Kind::x11;
  std::uint64_t window = 0;  // the X11 window id
};

// ---- messages ----

enum class ButtonState : std::uint8_t { pressed, released };

struct WindowResized {
  Entity window;
  float width, height;  // logical
};
struct WindowMoved {
  Entity window;
  std::int32_t x, y;  // physical
};
struct WindowCloseRequested {
  Entity window;
};
struct WindowFocused {
  Entity window;
  bool focused;
};
struct CursorMoved {
  Entity window;
  float x, y;  // logical
};

struct MouseButton {
  enum class Kind : std::uint8_t { left, right, middle, back, forward, other };
  Kind kind = Kind::left;
  std::uint16_t number = 0;  // for `other`
  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};
struct MouseButtonInput {
  MouseButton button;
  ButtonState state;
  Entity window;
};

enum class MouseScrollUnit : std::uint8_t { line, pixel };
struct MouseWheel {
  MouseScrollUnit unit;
  float x, y;
  Entity window;
};

struct KeyboardInput {
  KeyCode key_code;  // the physical key
  LogicalKey logical_key;
  ButtonState state;
  std::optional<std::string> text;  // the text the press typed, when it typed any
  bool repeat = false;
  Entity window;
};

// Text committed by the input method that no single key press produced.
struct ImeCommit {
  Entity window;
  std::string text;
};

// Every window message above in the order it arrived, for readers that need the order across kinds.
struct WindowEvent {
  std::variant<WindowResized, WindowMoved, WindowCloseRequested, WindowFocused, CursorMoved, MouseButtonInput,
               MouseWheel, KeyboardInput, ImeCommit>
      event;
};

// Pointer motion and scrolling summed over the frame (reset every PreUpdate).
struct AccumulatedMouseMotion {
  float dx = 0, dy = 0;
};
struct AccumulatedMouseScroll {
  MouseScrollUnit unit = MouseScrollUnit::line;
  float dx = 0, dy = 0;
};

// Window steps in Last: close requests are handled (windows despawned) in this set, native windows follow their
// components after it. Systems that must see a closing window before it goes run before this set.
inline const SystemSet WindowCloseSystems{"window close"};
inline const SystemSet WindowSyncSystems{"window sync"};
// PreUpdate: the system's events become messages here.
inline const SystemSet WindowEventSystems{"window events"};

// Registers the window and input messages (also usable without the shell, e.g. in tests).
void add_window_messages(App& app);

struct WindowPluginOptions {
  std::optional<Window> primary_window = Window{};
  bool close_when_requested = true;  // despawn a window when its close button is used
  bool exit_when_all_closed = true;  // send AppExit{0} when no window is left
};

// The window shell over SDL2. Needs a display (DISPLAY for X11).
class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(WindowPluginOptions options = {}) : options_(std::move(options)) {}
  std::string name() const override { return "window"; }
  void build(App& app) override;

 private:
  WindowPluginOptions options_;
};

// ---- questions and operations on native windows (main thread) ----

// Whether the native window of `window` is in exclusive or borderless full-screen state; nothing when the shell
// has no native window for it.
std::optional<bool> native_window_fullscreen(World& world, Entity window);
// Moves the cursor to a point of the window's client area (physical pixels). False when the shell has no native
// window for it.
bool set_cursor_position(World& world, Entity window, std::int32_t x, std::int32_t y);
// The cursor position in the window's client area (physical pixels), when it can be read.
std::optional<std::pair<std::int32_t, std::int32_t>> cursor_client_position(World& world, Entity window);

// Whether the window has the keyboard focus of the window system (is the foreground window).
bool window_is_foreground(World& world, Entity window);

// ---- pointer motion for the look warp ----

// Pointer motion summed on the thread that pumps the window's events, since it was last taken.
struct RawMotion {
  std::int64_t dx = 0, dy = 0;
  std::int32_t state = -1;  // -1 not collecting; 0 collecting, no motion; 1 motion; 2 absolute reports, unusable
  std::int32_t last_x = 0, last_y = 0;          // screen position of the cursor at the last report that moved
  bool x_reversed = false, y_reversed = false;  // an axis changed direction against its running sum
  std::uint8_t spare = 0;
};
// Adds one motion report (called by the event pump while collecting).
void record_raw_motion(std::int64_t dx, std::int64_t dy, std::int32_t screen_x, std::int32_t screen_y, bool absolute);
// Returns the sums and starts anew (collecting when `enable`, else stopped); nothing when the old state was
// -1 or 2, or when `enable` is false.
std::optional<RawMotion> take_raw_motion(bool enable);

struct ClipEdgeFlags {
  bool x_at_edge = false, y_at_edge = false, in_step = false;
};
// Compares the cursor (client pixels) with the edges of the rectangle it is confined to (the window while the
// cursor is grabbed, else its display), and the raw motion's last point with the cursor.
ClipEdgeFlags clip_edge_flags(World& world, Entity window, std::pair<std::int32_t, std::int32_t> cursor,
                              const RawMotion& raw);

// The system's pointer speed (1…20) and acceleration state (0 off, 1 on, 2 unknown). This window system has
// no such setting: the state is always 2.
struct PointerSpeedSettings {
  std::int32_t speed = 0;
  std::uint8_t accel_state = 2;
};
PointerSpeedSettings pointer_speed_settings();

}  // namespace zarvok::engine
