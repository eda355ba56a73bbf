// The window input feed: the frame's window messages in the vocabulary of Windows window messages (virtual-key
// codes, wheel steps of 120 per notch, cursor positions in physical pixels), appended to one shared list.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/window.hpp"

namespace zarvok::engine {

struct FeedButton {
  bool pressed;
  MouseButton button;
  friend bool operator==(const FeedButton&, const FeedButton&) = default;
};
struct FeedCursor {
  float x, y;  // physical pixels
  friend bool operator==(const FeedCursor&, const FeedCursor&) = default;
};
struct FeedWheel {
  std::int32_t steps;  // 120 per line
  friend bool operator==(const FeedWheel&, const FeedWheel&) = default;
};
struct FeedKey {
  bool pressed;
  std::uint32_t virtual_key;
  friend bool operator==(const FeedKey&, const FeedKey&) = default;
};
struct FeedText {
  std::string text;
  friend bool operator==(const FeedText&, const FeedText&) = default;
};
struct FeedFocus {
  bool focused;
  friend bool operator==(const FeedFocus&, const FeedFocus&) = default;
};

// The tag of an event is its index: 0 button, 1 cursor, 2 wheel, 3 key, 4 text, 5 focus.
using FeedEvent = std::variant<FeedButton, FeedCursor, FeedWheel, FeedKey, FeedText, FeedFocus>;

struct InputFeed {
  std::vector<FeedEvent> events;
  float last_cursor[2] = {0, 0};
  // The frame's pointer motion (x, y) and scrolling (x, y), summed over the run.
  float motion_total[4] = {0, 0, 0, 0};
};

// Wheel steps from one wheel message: lines × 120 (pixels ÷ 100 first), rounded half away from zero; saturated
// to the signed 32-bit range, NaN as 0.
std::int32_t wheel_steps(MouseScrollUnit unit, float amount);

// Appends the translation of one window message to the feed (scale: the game window's scale factor).
void feed_window_event(InputFeed& feed, const WindowEvent& event, float scale);

// The system: reads the window messages it has not seen yet, in order, and feeds them. Inserts the feed when
// the world has none.
void window_input_system(World& world, Local<MessageCursor<WindowEvent>> cursor);

}  // namespace zarvok::engine
