#include "engine/window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "base/log.hpp"
#include "engine/input_feed.hpp"

namespace zarvok::engine {
namespace {

struct NativeWindow {
  SDL_Window* sdl = nullptr;
  Window applied;  // the component as the native window last reflected it
};

// The SDL side of the shell: main thread only.
struct SdlShell {
  std::unordered_map<std::uint64_t, NativeWindow> windows;  // by entity bits
  std::unordered_map<std::uint32_t, Entity> by_sdl_id;
  bool video = false;

  SdlShell() = default;
  SdlShell(SdlShell&& o) noexcept
      : windows(std::move(o.windows)), by_sdl_id(std::move(o.by_sdl_id)), video(std::exchange(o.video, false)) {}
  SdlShell& operator=(SdlShell&&) = delete;
  ~SdlShell() {
    for (auto& [bits, w] : windows) SDL_DestroyWindow(w.sdl);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  NativeWindow* find(Entity e) {
    auto it = windows.find(e.bits());
    return it == windows.end() ? nullptr : &it->second;
  }
};

// Sizes and positions for SDL, which takes int: saturated rather than wrapped.
int to_int(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

template <class T>
void emit(World& world, T message) {
  if (auto* store = world.get_resource_mut<Messages<T>>()) store->write(message);
  if (auto* all = world.get_resource_mut<Messages<WindowEvent>>()) all->write(WindowEvent{std::move(message)});
}

std::uint32_t fullscreen_flags(WindowMode mode) {
  switch (mode) {
    case WindowMode::windowed:
      return 0;
    case WindowMode::borderless_fullscreen:
      return SDL_WINDOW_FULLSCREEN_DESKTOP;
    case WindowMode::fullscreen:
      return SDL_WINDOW_FULLSCREEN;
  }
  return 0;
}

int sdl_position(const WindowPosition& p, bool x_axis) {
  switch (p.kind) {
    case WindowPosition::Kind::automatic:
      return SDL_WINDOWPOS_UNDEFINED;
    case WindowPosition::Kind::centered:
      return SDL_WINDOWPOS_CENTERED;
    case WindowPosition::Kind::at:
      return x_axis ? p.x : p.y;
  }
  return SDL_WINDOWPOS_UNDEFINED;
}

void apply_cursor(SDL_Window* sdl, const Window& w) {
  SDL_ShowCursor(w.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
  SDL_SetWindowGrab(sdl, w.cursor_grab == CursorGrab::none ? SDL_FALSE : SDL_TRUE);
  SDL_SetRelativeMouseMode(w.cursor_grab == CursorGrab::locked ? SDL_TRUE : SDL_FALSE);
}

void create_native_window(World& world, SdlShell& shell, Entity e, Window& w) {
  std::uint32_t flags = fullscreen_flags(w.mode);
  if (w.resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= w.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (w.maximized) flags |= SDL_WINDOW_MAXIMIZED;
  SDL_Window* sdl = SDL_CreateWindow(w.title.c_str(), sdl_position(w.position, true), sdl_position(w.position, false),
                                     to_int(w.resolution.physical_width), to_int(w.resolution.physical_height), flags);
  if (!sdl) {
    base::log_error("zarvok_engine::window", "cannot create window: {}", SDL_GetError());
    return;
  }
  apply_cursor(sdl, w);
  shell.windows[e.bits()] = NativeWindow{sdl, w};
  shell.by_sdl_id[SDL_GetWindowID(sdl)] = e;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
    world.insert(e, RawWindowHandle{RawWindowHandle::Kind::x11, static_cast<std::uint64_t>(info.info.x11.window)});
  }
}

void destroy_native_window(SdlShell& shell, std::uint64_t bits) {
  auto it = shell.windows.find(bits);
  if (it == shell.windows.end()) return;
  shell.by_sdl_id.erase(SDL_GetWindowID(it->second.sdl));
  SDL_DestroyWindow(it->second.sdl);
  shell.windows.erase(it);
}

// Native windows for new Window entities; gone entities lose theirs.
void create_and_destroy(World& world, SdlShell& shell) {
  std::vector<std::uint64_t> stale;
  for (auto& [bits, native] : shell.windows) {
    Entity e{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    if (!world.alive(e) || !world.get<Window>(e)) stale.push_back(bits);
  }
  for (auto bits : stale) destroy_native_window(shell, bits);
  for (auto [e, w] : world.query<Window>()) {
    if (!shell.find(e)) create_native_window(world, shell, e, *w);
  }
}

MouseButton mouse_button_of(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return {MouseButton::Kind::left, 0};
    case SDL_BUTTON_RIGHT:
      return {MouseButton::Kind::right, 0};
    case SDL_BUTTON_MIDDLE:
      return {MouseButton::Kind::middle, 0};
    case SDL_BUTTON_X1:
      return {MouseButton::Kind::back, 0};
    case SDL_BUTTON_X2:
      return {MouseButton::Kind::forward, 0};
    default:
      return {MouseButton::Kind::other, sdl_button};
  }
}

LogicalKey logical_key_of(const SDL_Keysym& keysym) {
  switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return LogicalKey::named(NamedKey::Enter);
    case SDLK_SPACE:
      return LogicalKey::named(NamedKey::Space);
    case SDLK_BACKSPACE:
      return LogicalKey::named(NamedKey::Backspace);
    case SDLK_TAB:
      return LogicalKey::named(NamedKey::Tab);
    case SDLK_ESCAPE:
      return LogicalKey::named(NamedKey::Escape);
    case SDLK_AC_BACK:
      return LogicalKey::named(NamedKey::BrowserBack);
    case SDLK_UNKNOWN:
      return LogicalKey{};
    default:
      break;
  }
  if (keysym.sym >= 0x21 && keysym.sym < 0x7f)
    return LogicalKey::character(std::string(1, static_cast<char>(keysym.sym)));
  return LogicalKey::named(NamedKey::Other);
}

float scale_of(World& world, Entity e) {
  const Window* w = world.get<Window>(e);
  return w ? w->resolution.scale_factor() : 1.0f;
}

void pump_window_events(World& world) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  if (!shell || !shell->video) return;
  create_and_destroy(world, *shell);
  auto& motion = world.init_resource<AccumulatedMouseMotion>();
  motion = {};
  auto& scroll = world.init_resource<AccumulatedMouseScroll>();
  scroll = {};

  std::vector<SDL_Event> events;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) events.push_back(ev);

  auto entity_of = [&](std::uint32_t sdl_id) -> std::optional<Entity> {
    auto it = shell->by_sdl_id.find(sdl_id);
    if (it == shell->by_sdl_id.end()) return std::nullopt;
    return it->second;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SDL_Event& e = events[i];
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        auto entity = entity_of(e.window.windowID);
        if (!entity) break;
        Window* w = world.get<Window>(*entity);
        NativeWindow* native = shell->find(*entity);
        if (!w || !native) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int pw = 0, ph = 0;
            SDL_GetWindowSizeInPixels(native->sdl, &pw, &ph);
            w->resolution.physical_width = native->applied.resolution.physical_width = static_cast<std::uint32_t>(pw);
            w->resolution.physical_height = native->applied.resolution.physical_height = static_cast<std::uint32_t>(ph);
            emit(world, WindowResized{*entity, w->resolution.width(), w->resolution.height()});
            break;
          }
          case SDL_WINDOWEVENT_MOVED:
            w->position = native->applied.position = WindowPosition::at(e.window.data1, e.window.data2);
            emit(world, WindowMoved{*entity, e.window.data1, e.window.data2});
            break;
          case SDL_WINDOWEVENT_CLOSE:
            emit(world, WindowCloseRequested{*entity});
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            bool focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            w->focused = native->applied.focused = focused;
            emit(world, WindowFocused{*entity, focused});
            break;
          }
          case SDL_WINDOWEVENT_MAXIMIZED:
            w->maximized = native->applied.maximized = true;
            break;
          case SDL_WINDOWEVENT_RESTORED:
            w->maximized = native->applied.maximized = false;
            break;
          default:
            break;
        }
        break;
      }
      case SDL_MOUSEMOTION: {
        motion.dx += static_cast<float>(e.motion.xrel);
        motion.dy += static_cast<float>(e.motion.yrel);
        if (auto entity = entity_of(e.motion.windowID)) {
          int wx = 0, wy = 0;
          SDL_GetWindowPosition(shell->find(*entity)->sdl, &wx, &wy);
          record_raw_motion(e.motion.xrel, e.motion.yrel, wx + e.motion.x, wy + e.motion.y, false);
        }
        if (auto entity = entity_of(e.motion.windowID)) {
          float s = scale_of(world, *entity);
          emit(world, CursorMoved{*entity, static_cast<float>(e.motion.x) / s, static_cast<float>(e.motion.y) / s});
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        auto entity = entity_of(e.button.windowID);
        emit(world, MouseButtonInput{mouse_button_of(e.button.button),
                                     e.type == SDL_MOUSEBUTTONDOWN ? ButtonState::pressed : ButtonState::released,
                                     entity.value_or(Entity{})});
        break;
      }
      case SDL_MOUSEWHEEL: {
        float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        float x = e.wheel.preciseX * flip, y = e.wheel.preciseY * flip;
        scroll.dx += x;
        scroll.dy += y;
        emit(world, MouseWheel{MouseScrollUnit::line, x, y, entity_of(e.wheel.windowID).value_or(Entity{})});
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        KeyboardInput input;
        input.key_code = key_code_from_sdl_scancode(e.key.keysym.scancode);
        input.logical_key = logical_key_of(e.key.keysym);
        input.state = e.type == SDL_KEYDOWN ? ButtonState::pressed : ButtonState::released;
        input.repeat = e.key.repeat != 0;
        input.window = entity_of(e.key.windowID).value_or(Entity{});
        // The text a press typed arrives as the next event; it belongs to this press, not to a message of its own.
        if (e.type == SDL_KEYDOWN && i + 1 < events.size() && events[i + 1].type == SDL_TEXTINPUT) {
          std::string text = events[i + 1].text.text;
          input.logical_key = LogicalKey::character(text);
          input.text = std::move(text);
          ++i;
        }
        emit(world, std::move(input));
        break;
      }
      case SDL_TEXTINPUT:
        emit(world, ImeCommit{entity_of(e.text.windowID).value_or(Entity{}), std::string(e.text.text)});
        break;
      default:
        break;
    }
  }
}

void sync_windows(World& world) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  if (!shell || !shell->video) return;
  std::vector<std::uint64_t> stale;
  for (auto& [bits, native] : shell->windows) {
    Entity e{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    const Window* w = world.alive(e) ? world.get<Window>(e) : nullptr;
    if (!w) {
      stale.push_back(bits);
      continue;
    }
    Window& a = native.applied;
    SDL_Window* sdl = native.sdl;
    if (w->title != a.title) SDL_SetWindowTitle(sdl, w->title.c_str());
    if (w->mode != a.mode) SDL_SetWindowFullscreen(sdl, fullscreen_flags(w->mode));
    if (w->resolution.physical_width != a.resolution.physical_width ||
        w->resolution.physical_height != a.resolution.physical_height) {
      SDL_SetWindowSize(sdl, to_int(w->resolution.physical_width), to_int(w->resolution.physical_height));
    }
    if (w->position != a.position && w->position.kind != WindowPosition::Kind::automatic) {
      SDL_SetWindowPosition(sdl, sdl_position(w->position, true), sdl_position(w->position, false));
    }
    if (w->resizable != a.resizable) SDL_SetWindowResizable(sdl, w->resizable ? SDL_TRUE : SDL_FALSE);
    if (w->visible != a.visible) (w->visible ? SDL_ShowWindow : SDL_HideWindow)(sdl);
    if (w->maximized != a.maximized) (w->maximized ? SDL_MaximizeWindow : SDL_RestoreWindow)(sdl);
    if (w->cursor_visible != a.cursor_visible || w->cursor_grab != a.cursor_grab) apply_cursor(sdl, *w);
    a = *w;
  }
  for (auto bits : stale) destroy_native_window(*shell, bits);
}

}  // namespace

void add_window_messages(App& app) {
  app.add_message<WindowResized>()
      .add_message<WindowMoved>()
      .add_message<WindowCloseRequested>()
      .add_message<WindowFocused>()
      .add_message<CursorMoved>()
      .add_message<MouseButtonInput>()
      .add_message<MouseWheel>()
      .add_message<KeyboardInput>()
      .add_message<ImeCommit>()
      .add_message<WindowEvent>();
  app.init_resource<AccumulatedMouseMotion>();
  app.init_resource<AccumulatedMouseScroll>();
}

void WindowPlugin::build(App& app) {
  add_window_messages(app);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The click that activates a window reaches it, as on the game's home platform.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SdlShell shell;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    shell.video = true;

    SDL_StartTextInput();
  } else {
    base::log_error("zarvok_engine::window", "no window system: {}", SDL_GetError());
  }
  const bool video = shell.video;
  app.insert_non_send(std::move(shell));
  if (!video) {
    // Without a window system there is nothing to show: the app ends at once with a failure.
    app.add_systems(Startup, system("no_window_system", [](MessageWriter<AppExit> exit) { exit.write(AppExit{1}); }));
  }
  if (options_.primary_window) app.world().spawn_with(*options_.primary_window, PrimaryWindow{});

  app.configure_set(PreUpdate, WindowEventSystems, {});
  app.add_systems(PreUpdate, system("pump_window_events", pump_window_events).in_set(WindowEventSystems));
  app.schedule(Last).chain_sets({WindowCloseSystems, WindowSyncSystems});
  if (options_.close_when_requested) {
    app.add_systems(Last,
                    system("close_when_requested", [](World& world, Local<MessageCursor<WindowCloseRequested>> cursor) {
                      auto* requests = world.get_resource<Messages<WindowCloseRequested>>();
                      for (auto* r : cursor->read(*requests)) world.despawn(r->window);
                    }).in_set(WindowCloseSystems));
  }
  if (options_.exit_when_all_closed) {
    app.add_systems(Last, system("exit_when_all_closed",
                                 [](World& world) {
                                   if (world.entities_with<Window>().empty()) {
                                     world.get_resource_mut<Messages<AppExit>>()->write(AppExit{0});
                                   }
                                 })
                              .in_set(WindowCloseSystems)
                              .after("close_when_requested"));
  }
  app.add_systems(Last, system("sync_windows", sync_windows).in_set(WindowSyncSystems));
}

std::optional<bool> native_window_fullscreen(World& world, Entity window) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  NativeWindow* native = shell ? shell->find(window) : nullptr;
  if (!native) return std::nullopt;
  return (SDL_GetWindowFlags(native->sdl) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

bool set_cursor_position(World& world, Entity window, std::int32_t x, std::int32_t y) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  NativeWindow* native = shell ? shell->find(window) : nullptr;
  if (!native) return false;
  SDL_WarpMouseInWindow(native->sdl, x, y);
  return true;
}

std::optional<std::pair<std::int32_t, std::int32_t>> cursor_client_position(World& world, Entity window) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  NativeWindow* native = shell ? shell->find(window) : nullptr;
  if (!native) return std::nullopt;
  // Asked of the window system itself: SDL's own global position is refreshed only by some event kinds.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native->sdl, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask)) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

bool window_is_foreground(World& world, Entity window) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  NativeWindow* native = shell ? shell->find(window) : nullptr;
  return native && SDL_GetKeyboardFocus() == native->sdl;
}

namespace {
thread_local RawMotion raw_motion;
}  // namespace

void record_raw_motion(std::int64_t dx, std::int64_t dy, std::int32_t screen_x, std::int32_t screen_y, bool absolute) {
  RawMotion& r = raw_motion;
  if (r.state != 0 && r.state != 1) return;
  if (absolute) {
    r.state = 2;
    return;
  }
  if (dx != 0 && r.dx != 0 && (dx < 0) != (r.dx < 0)) r.x_reversed = true;
  if (dy != 0 && r.dy != 0 && (dy < 0) != (r.dy < 0)) r.y_reversed = true;
  r.dx += dx;
  r.dy += dy;
  if (dx != 0 || dy != 0) {
    r.state = 1;
    r.last_x = screen_x;
    r.last_y = screen_y;
  }
}

std::optional<RawMotion> take_raw_motion(bool enable) {
  RawMotion old = raw_motion;
  raw_motion.dx = raw_motion.dy = 0;
  raw_motion.x_reversed = raw_motion.y_reversed = false;
  raw_motion.state = enable ? 0 : -1;
  if (!enable || old.state == -1 || old.state == 2) return std::nullopt;
  return old;
}

ClipEdgeFlags clip_edge_flags(World& world, Entity window, std::pair<std::int32_t, std::int32_t> cursor,
                              const RawMotion& raw) {
  SdlShell* shell = world.get_non_send_mut<SdlShell>();
  NativeWindow* native = shell ? shell->find(window) : nullptr;
  if (!native) return {};
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(native->sdl, &wx, &wy);
  SDL_Rect clip{};
  if (SDL_GetWindowGrab(native->sdl)) {
    int w = 0, h = 0;
    SDL_GetWindowSize(native->sdl, &w, &h);
    clip = SDL_Rect{wx, wy, w, h};
  } else {
    int index = SDL_GetWindowDisplayIndex(native->sdl);
    if (index < 0 || SDL_GetDisplayBounds(index, &clip) != 0) return {};
  }
  // Corners in client coordinates: the top-left one and the bottom-right one less a pixel on each axis.
  const int left = clip.x - wx, top = clip.y - wy;
  const int right = clip.x + clip.w - 1 - wx, bottom = clip.y + clip.h - 1 - wy;
  ClipEdgeFlags flags;
  flags.x_at_edge = cursor.first == left || cursor.first == right;
  flags.y_at_edge = cursor.second == top || cursor.second == bottom;
  flags.in_step = raw.state == 1 && raw.last_x - wx == cursor.first && raw.last_y - wy == cursor.second;
  return flags;
}

PointerSpeedSettings pointer_speed_settings() { return PointerSpeedSettings{0, 2}; }

}  // namespace zarvok::engine
