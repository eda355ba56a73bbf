#include "zarvok/app/host/native_display.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "base/check.hpp"
#include "base/log.hpp"
#include "engine/time.hpp"
#include "zarvok/app/host/preferences_file.hpp"
#include "zarvok/relay/window.hpp"

namespace zarvok::app {

using base::Json;

namespace {

constexpr const char* kLogTarget = "zarvok_app::native::display_host";

bool in_range(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

std::optional<engine::Entity> primary_window(engine::World& world) {
  auto found = world.entities_with<engine::PrimaryWindow>();
  for (auto e : found) {
    if (world.get<engine::Window>(e)) return e;
  }
  return std::nullopt;
}

double real_now(engine::World& world) {
  const auto* real = world.get_resource<engine::RealTime>();
  return real ? real->elapsed_secs_f64() : 0.0;
}

Json rect_json(const std::array<std::int64_t, 4>& r) {
  Json out = Json::array();
  for (auto v : r) out.push_back(Json(static_cast<long long>(v)));
  return out;
}

std::string_view kind_name(const Json& v) {
  switch (v.kind()) {
    case base::JsonKind::null:
      return "null";
    case base::JsonKind::boolean:
      return "boolean";
    case base::JsonKind::number:
      return "number";
    case base::JsonKind::string:
      return "string";
    case base::JsonKind::array:
      return "sequence";
    case base::JsonKind::object:
      return "map";
  }
  return "value";
}

// The answer's "window" as four signed 64-bit integers, or a WindowAnswer error with the reader's text.
std::unexpected<HostError> answer_error(std::string message) {
  return host_error(HostError::Kind::WindowAnswer, std::move(message));
}

HostResult<std::array<std::int64_t, 4>> read_window_rect(const Json& answer) {
  const Json* window = answer.find("window");
  if (!window) return answer_error("missing field `window`");
  const base::JsonArray* items = window->as_array();
  if (!items) return answer_error(fmt::format("invalid type: {}, expected an array of length 4", kind_name(*window)));
  if (items->size() != 4) {
    return answer_error(fmt::format("invalid length {}, expected an array of length 4", items->size()));
  }
  std::array<std::int64_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = (*items)[i].as_i64();
    if (!v) return answer_error(fmt::format("invalid value: {}, expected i64", base::json_write((*items)[i])));
    out[i] = *v;
  }
  return out;
}

// The display taken out of the world for one call; always put back.
class TakenDisplay {
 public:
  explicit TakenDisplay(engine::World& world) : world_(world), display_(world.remove_non_send<Display>()) {
    if (!display_) base::fatal("Display is missing from the world");
  }
  ~TakenDisplay() { world_.insert_non_send_ptr(std::move(display_)); }
  Display& operator*() { return *display_; }
  Display* operator->() { return display_.get(); }

 private:
  engine::World& world_;
  std::unique_ptr<Display> display_;
};

}  // namespace

Display initial_display(const BootOptions& boot, const IniDocument& config, std::int64_t display_mode_pc,
                        std::filesystem::path config_path) {
  Display d;
  d.state = 1;
  d.due = kDisplayCheckDelay;
  if (boot.size_given) {
    d.pending_size = std::pair<std::uint64_t, std::uint64_t>{boot.window_width, boot.window_height};
  } else {
    auto w = ini_get_int(config, "graphic_setting", "window_width");
    auto h = ini_get_int(config, "graphic_setting", "window_height");
    if (w && h && in_range(*w, 720, 7680) && in_range(*h, 405, 4320)) {
      d.pending_size =
          std::pair<std::uint64_t, std::uint64_t>{static_cast<std::uint64_t>(*w), static_cast<std::uint64_t>(*h)};
    }
  }
  auto l = ini_get_int(config, "zarvok_display", "window_left");
  auto t = ini_get_int(config, "zarvok_display", "window_top");
  auto w = ini_get_int(config, "zarvok_display", "window_width");
  auto h = ini_get_int(config, "zarvok_display", "window_height");
  if (l && t && w && h && in_range(*l, -131072, 131072) && in_range(*t, -131072, 131072) &&
      in_range(*w, -131072, 131072) && in_range(*h, -131072, 131072) && in_range(*w, 64, 32768) &&
      in_range(*h, 64, 32768)) {
    d.saved_rect = std::array<std::int64_t, 4>{*l, *t, *w, *h};
  }
  d.mode = display_mode_pc == 0 ? 0 : 1;
  d.restore_pending = d.mode == 0;
  d.config_path = std::move(config_path);
  return d;
}

bool query_window_state(engine::World& world) {
  auto primary = primary_window(world);
  if (!primary) return true;
  if (auto native = engine::native_window_fullscreen(world, *primary)) return *native;
  return world.get<engine::Window>(*primary)->mode != engine::WindowMode::windowed;
}

std::optional<std::uint64_t> query_window_state_alt(engine::World& world) {
  auto primary = primary_window(world);
  if (!primary) return std::nullopt;
  const auto* handle = world.get<engine::RawWindowHandle>(*primary);
  if (!handle) return std::nullopt;
  return handle->window;
}

DisplayContext display_context(engine::World& world, const Display& display) {
  return DisplayContext{primary_window(world).has_value(), query_window_state_alt(world), display.config_path};
}

HostResult<Json> call_window_relay(const DisplayContext& context, std::string_view command, const Json& payload) {
  if (!context.window_exists) return host_error(HostError::Kind::WindowRelay, "primary window not created");
  if (!payload.is_object()) return host_error(HostError::Kind::WindowRelay, "invalid display payload");
  auto answer = relay::relay_window_command(static_cast<std::uint32_t>(getpid()), true,
                                            context.native_handle.value_or(0), command, payload);
  if (!answer) return host_error(HostError::Kind::WindowRelay, "owned display window unavailable");
  return std::move(*answer);
}

HostResult<void> remember_window_geometry(Display& display, bool full_screen, const Json& answer,
                                          const DisplayContext&) {
  if (full_screen || display.mode != 0) return {};
  if (const Json* pending = answer.find("resize_pending"); pending && pending->as_bool() && *pending->as_bool()) {
    return {};
  }
  const Json* client = answer.find("client_size");
  const base::JsonArray* size = client ? client->as_array() : nullptr;
  if (!size || size->size() != 2) return {};
  for (const Json& v : *size) {
    auto n = relay::json_integer(v);
    if (!n || *n < 64) return {};
  }
  auto rect = read_window_rect(answer);
  if (!rect) return std::unexpected(rect.error());
  if (display.saved_rect == *rect) return {};
  const auto& r = *rect;
  std::vector<PreferenceEdit> edits = {
      PreferenceEdit::set("zarvok_display", "window_left", std::to_string(r[0])),
      PreferenceEdit::set("zarvok_display", "window_top", std::to_string(r[1])),
      PreferenceEdit::set("zarvok_display", "window_width", std::to_string(r[2])),
      PreferenceEdit::set("zarvok_display", "window_height", std::to_string(r[3])),
  };
  if (auto written = update_preferences_file(display.config_path, edits); !written) {
    return std::unexpected(written.error());
  }
  display.saved_rect = r;
  return {};
}

void snapshot_window_geometry(Display& display, bool full_screen, const DisplayContext& context) {
  if (display.mode != 0) return;
  auto answer = call_window_relay(context, "bounds", Json::object());
  if (!answer) return;
  (void)remember_window_geometry(display, full_screen, *answer, context);
}

void update_display_host(engine::World& world) {
  {
    const Display* peek = world.get_non_send<Display>();
    if (!peek) base::fatal("Display is missing from the world");
    if (peek->state != 1 || real_now(world) < peek->due) return;
  }
  TakenDisplay display(world);
  const bool full_screen = query_window_state(world);
  const DisplayContext context = display_context(world, *display);
  const double now = real_now(world);
  display->state = 0;
  const bool want_restore = display->mode == 0 && display->restore_pending;
  if (want_restore && full_screen) {
    display->state = 1;
    display->due = now + kDisplayCheckDelay;
    return;
  }
  auto fail = [&](const HostError& error) {
    display->restore_pending = false;
    display->last_bounds.reset();
    base::log(base::LogLevel::warn, kLogTarget, "Display bounds unavailable: " + error.text());
  };
  auto answer = call_window_relay(context, "bounds", Json::object());
  if (!answer) return fail(answer.error());
  if (want_restore) {
    if (display->pending_size) {
      Json payload = Json::object();
      payload.set("width", Json(static_cast<unsigned long long>(display->pending_size->first)));
      payload.set("height", Json(static_cast<unsigned long long>(display->pending_size->second)));
      answer = call_window_relay(context, "resize", payload);
      if (!answer) return fail(answer.error());
      display->pending_size.reset();
    } else {
      Json payload = Json::object();
      if (display->saved_rect) {
        payload.set("rect", rect_json(*display->saved_rect));
      } else {
        const Json* window = answer->find("window");
        payload.set("rect", window ? *window : Json());
      }
      answer = call_window_relay(context, "restore", payload);
      if (!answer) return fail(answer.error());
    }
  }
  display->restore_pending = false;
  display->last_bounds = *answer;
  if (const Json* pending = answer->find("resize_pending"); pending && pending->as_bool() && *pending->as_bool()) {
    display->state = 1;
    display->due = now + kDisplayCheckDelay;
  }
  if (auto stored = remember_window_geometry(*display, full_screen, *answer, context); !stored) {
    return fail(stored.error());
  }
}

void save_display_on_close(engine::World& world,
                           engine::Local<engine::MessageCursor<engine::WindowCloseRequested>> seen) {
  auto primary = primary_window(world);
  const auto* exits = world.get_resource<engine::Messages<engine::AppExit>>();
  // Close requests are read every run, so a request is never seen twice.
  bool closing = false;
  if (const auto* requests = world.get_resource<engine::Messages<engine::WindowCloseRequested>>()) {
    for (const auto* r : seen->read(*requests)) closing |= primary && r->window == *primary;
  }
  const bool exiting = exits && !exits->empty();
  if (!exiting && !closing) return;
  TakenDisplay display(world);
  snapshot_window_geometry(*display, query_window_state(world), display_context(world, *display));
}

void apply_display_mode_change(engine::World& world, std::uint64_t new_mode) {
  TakenDisplay display(world);
  const bool full_screen = query_window_state(world);
  const DisplayContext context = display_context(world, *display);
  if (new_mode == 1 && display->mode == 0) snapshot_window_geometry(*display, full_screen, context);
  display->mode = new_mode;
  display->restore_pending = new_mode == 0;
  display->state = 1;
  display->due = real_now(world) + kDisplayCheckDelay;
}

void add_display_host(engine::App& app, Display display) {
  app.insert_non_send(std::move(display));
  app.add_systems(engine::Last, engine::chain(engine::system("update_display_host", update_display_host),
                                              engine::system("save_display_on_close", save_display_on_close))
                                    .before(engine::WindowCloseSystems));
}

}  // namespace zarvok::app
