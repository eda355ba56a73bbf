#include "engine/input_feed.hpp"

#include <cmath>
#include <limits>

namespace zarvok::engine {

std::int32_t wheel_steps(MouseScrollUnit unit, float amount) {
  double lines = unit == MouseScrollUnit::pixel ? static_cast<double>(amount) / 100.0 : static_cast<double>(amount);
  double steps = std::round(lines * 120.0);
  if (std::isnan(steps)) return 0;
  if (steps >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (steps <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(steps);
}

namespace {

struct Feeder {
  InputFeed& feed;
  float scale;

  void operator()(const CursorMoved& m) {
    FeedCursor c{m.x * scale, m.y * scale};
    feed.last_cursor[0] = c.x;
    feed.last_cursor[1] = c.y;
    feed.events.emplace_back(c);
  }
  void operator()(const WindowFocused& m) { feed.events.emplace_back(FeedFocus{m.focused}); }
  void operator()(const MouseButtonInput& m) {
    feed.events.emplace_back(FeedButton{m.state == ButtonState::pressed, m.button});
  }
  void operator()(const MouseWheel& m) { feed.events.emplace_back(FeedWheel{wheel_steps(m.unit, m.y)}); }
  void operator()(const KeyboardInput& m) {
    std::uint32_t code = virtual_key_code(m.key_code);
    const NamedKey* named = m.logical_key.name();
    if (code == 0 && named && *named == NamedKey::BrowserBack) code = 27;
    const bool pressed = m.state == ButtonState::pressed;
    if (code != 0) feed.events.emplace_back(FeedKey{pressed, code});
    if (!pressed) return;
    std::string text;
    if (const std::string* chars = m.logical_key.characters()) {
      text = *chars;
    } else if (named && *named == NamedKey::Enter) {
      text = "\r";
    } else if (named && *named == NamedKey::Space) {
      text = " ";
    } else if (named && *named == NamedKey::Backspace) {
      text = "\b";
    } else if (m.text) {
      text = *m.text;
    }
    if (!text.empty()) feed.events.emplace_back(FeedText{std::move(text)});
  }
  template <class Other>
  void operator()(const Other&) {}
};

}  // namespace

void feed_window_event(InputFeed& feed, const WindowEvent& event, float scale) {
  std::visit(Feeder{feed, scale}, event.event);
}

void window_input_system(World& world, Local<MessageCursor<WindowEvent>> cursor) {
  float scale = 1.0f;
  for (auto [e, window, primary] : world.query<Window, PrimaryWindow>()) scale = window->resolution.scale_factor();
  InputFeed& feed = world.init_resource<InputFeed>();
  if (auto* motion = world.get_resource<AccumulatedMouseMotion>()) {
    feed.motion_total[0] += motion->dx;
    feed.motion_total[1] += motion->dy;
  }
  if (auto* scroll = world.get_resource<AccumulatedMouseScroll>()) {
    feed.motion_total[2] += scroll->dx;
    feed.motion_total[3] += scroll->dy;
  }
  auto* messages = world.get_resource<Messages<WindowEvent>>();
  if (!messages) return;
  for (const WindowEvent* event : cursor->read(*messages)) feed_window_event(feed, *event, scale);
}

}  // namespace zarvok::engine
