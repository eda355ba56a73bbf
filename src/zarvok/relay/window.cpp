#include "zarvok/relay/window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

namespace zarvok::relay {

using base::Json;

namespace {

constexpr Int128 kInt128Max = ((Int128{1} << 126) - 1) + (Int128{1} << 126);

Json int_array(std::initializer_list<std::int64_t> values) {
  Json out = Json::array();
  for (auto v : values) out.push_back(Json(static_cast<long long>(v)));
  return out;
}

bool in_range(Int128 v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// The payload's members, when it is an object with exactly these keys (in any order).
std::optional<std::vector<const Json*>> exact_members(const Json& payload, std::initializer_list<const char*> keys) {
  const base::JsonObject* object = payload.as_object();
  if (!object || object->size() != keys.size()) return std::nullopt;
  std::vector<const Json*> out;
  for (const char* key : keys) {
    const Json* v = payload.find(key);
    if (!v) return std::nullopt;
    out.push_back(v);
  }
  return out;
}

}  // namespace

std::optional<Int128> json_integer(const Json& value) {
  const base::JsonNumber* number = value.as_number();
  if (!number) return std::nullopt;
  std::string_view text = number->text;
  if (text.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return kInt128Max;
  // Accumulate toward the negative side, which holds one more value than the positive side.
  const Int128 kMin = -kInt128Max - 1;
  Int128 acc = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kInt128Max;
    int digit = c - '0';
    if (acc < (kMin + digit) / 10) return kInt128Max;
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  if (acc == kMin) return kInt128Max;
  return -acc;
}

Json describe_window_geometry(const WindowGeometry& g) {
  Json out = Json::object();
  out.set("window", int_array({g.window[0], g.window[1], g.window[2], g.window[3]}));
  out.set("client_size", int_array({g.client[0], g.client[1]}));
  out.set("monitor", int_array({g.monitor[0], g.monitor[1], g.monitor[2], g.monitor[3]}));
  out.set("work_area", int_array({g.work_area[0], g.work_area[1], g.work_area[2], g.work_area[3]}));
  out.set("coordinate_space", Json("owned_window_dpi_context"));
  return out;
}

WindowMove parse_window_command(std::string_view command, const Json& payload, const WindowGeometry& g) {
  WindowMove move;
  if (command == "bounds") {
    const base::JsonObject* object = payload.as_object();
    if (!object || !object->empty()) return WindowMove::invalid();
    return WindowMove{};
  }
  if (command == "resize") {
    auto members = exact_members(payload, {"width", "height"});
    if (!members) return WindowMove::invalid();
    auto w = json_integer(*(*members)[0]);
    auto h = json_integer(*(*members)[1]);
    if (!w || !h || !in_range(*w, 64, 16384) || !in_range(*h, 64, 16384)) return WindowMove::invalid();
    move = WindowMove::to(g.window[0], g.window[1], g.window[2] - g.client[0] + static_cast<std::int64_t>(*w),
                          g.window[3] - g.client[1] + static_cast<std::int64_t>(*h));
  } else if (command == "restore") {
    auto members = exact_members(payload, {"rect"});
    if (!members) return WindowMove::invalid();
    const base::JsonArray* rect = (*members)[0]->as_array();
    if (!rect || rect->size() != 4) return WindowMove::invalid();
    std::int64_t v[4];
    for (int i = 0; i < 4; ++i) {
      auto n = json_integer((*rect)[static_cast<std::size_t>(i)]);
      if (!n || !in_range(*n, -131072, 131072)) return WindowMove::invalid();
      v[i] = static_cast<std::int64_t>(*n);
    }
    if (v[2] < 64 || v[2] > 32768 || v[3] < 64 || v[3] > 32768) return WindowMove::invalid();
    move = WindowMove::to(v[0], v[1], v[2], v[3]);
  } else {
    return WindowMove::invalid();
  }
  // Fit into the work area: shrink to it, then push inside; the left and top edges win.
  const std::int64_t wl = g.work_area[0], wt = g.work_area[1], wr = g.work_area[2], wb = g.work_area[3];
  move.width = std::min(move.width, wr - wl);
  move.height = std::min(move.height, wb - wt);
  move.x = std::max(std::min(move.x, wr - move.width), wl);
  move.y = std::max(std::min(move.y, wb - move.height), wt);
  return move;
}

CommandOutcome apply_window_command(std::string_view command, const Json& payload, const WindowGeometry& g) {
  CommandOutcome out{describe_window_geometry(g), parse_window_command(command, payload, g)};
  if (out.move.kind != WindowMove::Kind::move_to) return out;
  if (out.move.x == g.window[0] && out.move.y == g.window[1] && out.move.width == g.window[2] &&
      out.move.height == g.window[3]) {
    out.move = WindowMove{};
    return out;
  }
  out.answer.set("resize_pending", Json(true));
  out.answer.set("requested_window", int_array({out.move.x, out.move.y, out.move.width, out.move.height}));
  return out;
}

// ---- X11 ----

namespace {

std::optional<std::uint32_t> window_pid(Display* d, ::Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::optional<std::uint32_t> out;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 1) {
    out = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return out;
}

Display* relay_display() {
  // One connection per display name for the life of the process, opened on first use on the thread that owns
  // the window. A connection is never closed: its server may be gone, and closing would then end the process.
  static auto* connections = new std::map<std::string, Display*>();
  const char* name = std::getenv("DISPLAY");
  std::string key = name ? name : "";
  auto it = connections->find(key);
  if (it == connections->end()) it = connections->emplace(key, XOpenDisplay(name)).first;
  return it->second;
}

void read_geometry(Display* d, const ProcessWindow& pw, WindowGeometry& g) {
  ::Window root = DefaultRootWindow(d);
  XWindowAttributes frame{}, client{};
  XGetWindowAttributes(d, static_cast<::Window>(pw.frame), &frame);
  XGetWindowAttributes(d, static_cast<::Window>(pw.client), &client);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(d, static_cast<::Window>(pw.frame), root, 0, 0, &x, &y, &child);
  // The border sits outside the window's own origin.
  x -= frame.border_width;
  y -= frame.border_width;
  g.window[0] = x;
  g.window[1] = y;
  g.window[2] = frame.width + 2 * frame.border_width;
  g.window[3] = frame.height + 2 * frame.border_width;
  g.client[0] = client.width;
  g.client[1] = client.height;

  // The monitor holding most of the window, else the nearest one, else the whole screen.
  std::int64_t best_overlap = -1, best_distance = std::numeric_limits<std::int64_t>::max();
  g.monitor[0] = 0;
  g.monitor[1] = 0;
  g.monitor[2] = DisplayWidth(d, DefaultScreen(d));
  g.monitor[3] = DisplayHeight(d, DefaultScreen(d));
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    std::int64_t l = m.x, t = m.y, r = l + m.width, b = t + m.height;
    std::int64_t ox = std::max<std::int64_t>(0, std::min(r, g.window[0] + g.window[2]) - std::max(l, g.window[0]));
    std::int64_t oy = std::max<std::int64_t>(0, std::min(b, g.window[1] + g.window[3]) - std::max(t, g.window[1]));
    std::int64_t overlap = ox * oy;
    std::int64_t dx = std::max<std::int64_t>({0, l - (g.window[0] + g.window[2]), g.window[0] - r});
    std::int64_t dy = std::max<std::int64_t>({0, t - (g.window[1] + g.window[3]), g.window[1] - b});
    std::int64_t distance = dx * dx + dy * dy;
    if (overlap > best_overlap || (overlap == 0 && best_overlap <= 0 && distance < best_distance)) {
      best_overlap = overlap;
      best_distance = distance;
      g.monitor[0] = l;
      g.monitor[1] = t;
      g.monitor[2] = r;
      g.monitor[3] = b;
    }
  }
  if (monitors) XRRFreeMonitors(monitors);

  // The work area: the desktop's, as the window manager publishes it, within the monitor.
  std::copy(std::begin(g.monitor), std::end(g.monitor), std::begin(g.work_area));
  Atom workarea = XInternAtom(d, "_NET_WORKAREA", True);
  if (workarea != None) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, workarea, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n >= 4) {
      auto* v = reinterpret_cast<unsigned long*>(data);
      std::int64_t l = static_cast<long>(v[0]), t = static_cast<long>(v[1]);
      std::int64_t r = l + static_cast<long>(v[2]), b = t + static_cast<long>(v[3]);
      std::int64_t il = std::max(l, g.monitor[0]), it = std::max(t, g.monitor[1]);
      std::int64_t ir = std::min(r, g.monitor[2]), ib = std::min(b, g.monitor[3]);
      if (ir > il && ib > it) {
        g.work_area[0] = il;
        g.work_area[1] = it;
        g.work_area[2] = ir;
        g.work_area[3] = ib;
      }
    }
    if (data) XFree(data);
  }
}

}  // namespace

bool collect_process_window(void* display, std::uint64_t top_level, WindowCollection& collection) {
  auto* d = static_cast<Display*>(display);
  auto top = static_cast<::Window>(top_level);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, top, &attrs) || attrs.map_state != IsViewable) return true;
  // The process's own window is the top-level window itself, or, under a decorating window manager, a child of
  // the frame the manager made.
  std::optional<::Window> client;
  if (window_pid(d, top)) {
    client = top;
  } else {
    ::Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, top, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !client; ++i) {
        if (window_pid(d, children[i])) client = children[i];
      }
      if (children) XFree(children);
    }
  }
  if (!client || window_pid(d, *client) != collection.process_id) return true;
  if (collection.match_handle && *client != collection.handle) return true;
  collection.found.push_back(ProcessWindow{top, *client});
  return true;
}

std::optional<Json> relay_window_command(std::uint32_t process_id, bool match_handle, std::uint64_t handle,
                                         std::string_view command, const Json& payload) {
  Display* d = relay_display();
  if (!d) return std::nullopt;
  WindowCollection collection{process_id, match_handle, handle, {}};
  ::Window root = DefaultRootWindow(d), root_out, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &root_out, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      if (!collect_process_window(d, children[i], collection)) break;
    }
    if (children) XFree(children);
  }
  if (collection.found.size() != 1) return std::nullopt;
  const ProcessWindow& pw = collection.found.front();
  WindowGeometry g;
  read_geometry(d, pw, g);
  CommandOutcome outcome = apply_window_command(command, payload, g);
  if (outcome.move.kind == WindowMove::Kind::invalid) return std::nullopt;
  if (outcome.move.kind == WindowMove::Kind::move_to) {
    // The window system places the client; the frame around it keeps its thickness.
    const WindowMove& m = outcome.move;
    std::int64_t client_w = m.width - (g.window[2] - g.client[0]);
    std::int64_t client_h = m.height - (g.window[3] - g.client[1]);
    auto position = [](std::int64_t v) {
      return static_cast<int>(
          std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    auto size = [](std::int64_t v) { return static_cast<unsigned>(std::clamp<std::int64_t>(v, 1, 65535)); };
    XMoveResizeWindow(d, static_cast<::Window>(pw.client), position(m.x), position(m.y), size(client_w),
                      size(client_h));
    XFlush(d);
  }
  return outcome.answer;
}

}  // namespace zarvok::relay
