#include "engine/input_feed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarvok::engine {
namespace {

using ::testing::ElementsAre;

TEST(InputFeed, WheelStepsAre120PerLineRoundedAndSaturated) {
  struct Case {
    MouseScrollUnit unit;
    float amount;
    std::int32_t steps;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{MouseScrollUnit::line, 1.0f, 120}, Case{MouseScrollUnit::pixel, 50.0f, 60},
                        Case{MouseScrollUnit::line, 0.4f, 48}, Case{MouseScrollUnit::line, -1.0f, -120},
                        Case{MouseScrollUnit::line, 0.5f / 120.0f, 1}, Case{MouseScrollUnit::line, -0.5f / 120.0f, -1},
                        Case{MouseScrollUnit::line, nan, 0}, Case{MouseScrollUnit::line, 1e30f, INT32_MAX},
                        Case{MouseScrollUnit::line, -1e30f, INT32_MIN},
                        Case{MouseScrollUnit::line, std::numeric_limits<float>::infinity(), INT32_MAX}}) {
    EXPECT_EQ(wheel_steps(c.unit, c.amount), c.steps) << c.amount;
  }
}

TEST(InputFeed, VirtualKeyCodes) {
  struct Case {
    KeyCode key;
    std::uint32_t vk;
  };
  for (const Case& c : {Case{KeyCode::KeyA, 65},          Case{KeyCode::KeyZ, 90},
                        Case{KeyCode::Digit0, 48},        Case{KeyCode::F12, 123},
                        Case{KeyCode::Numpad9, 105},      Case{KeyCode::NumpadSubtract, 109},
                        Case{KeyCode::NumpadDivide, 111}, Case{KeyCode::NumpadEnter, 13},
                        Case{KeyCode::ShiftRight, 16},    Case{KeyCode::AltRight, 18},
                        Case{KeyCode::PrintScreen, 44},   Case{KeyCode::NumLock, 144},
                        Case{KeyCode::ArrowDown, 40},     Case{KeyCode::Backquote, 192},
                        Case{KeyCode::Quote, 222},        Case{KeyCode::IntlBackslash, 226},
                        Case{KeyCode::BrowserBack, 27},   Case{KeyCode::SuperLeft, 0},
                        Case{KeyCode::ContextMenu, 0},    Case{KeyCode::F13, 0},
                        Case{KeyCode::IntlRo, 0},         Case{KeyCode::MediaPlayPause, 0},
                        Case{KeyCode::BrowserForward, 0}, Case{KeyCode::Unidentified, 0}}) {
    EXPECT_EQ(virtual_key_code(c.key), c.vk) << key_code_name(c.key);
  }
}

KeyboardInput key(KeyCode code, LogicalKey logical, ButtonState state, std::optional<std::string> text = {}) {
  KeyboardInput k;
  k.key_code = code;
  k.logical_key = std::move(logical);
  k.state = state;
  k.text = std::move(text);
  return k;
}

std::vector<FeedEvent> feed_of(std::vector<WindowEvent> events, float scale = 1.0f) {
  InputFeed feed;
  for (auto& e : events) feed_window_event(feed, e, scale);
  return feed.events;
}

TEST(InputFeed, KeysGiveVirtualKeysAndTypedText) {
  using B = ButtonState;
  EXPECT_THAT(feed_of({{key(KeyCode::KeyA, LogicalKey::character("a"), B::pressed, "a")},
                       {key(KeyCode::KeyA, LogicalKey::character("a"), B::released)}}),
              ElementsAre(FeedEvent{FeedKey{true, 65}}, FeedEvent{FeedText{"a"}}, FeedEvent{FeedKey{false, 65}}));
  EXPECT_THAT(feed_of({{key(KeyCode::NumpadEnter, LogicalKey::named(NamedKey::Enter), B::pressed)}}),
              ElementsAre(FeedEvent{FeedKey{true, 13}}, FeedEvent{FeedText{"\r"}}));
  EXPECT_THAT(feed_of({{key(KeyCode::Backspace, LogicalKey::named(NamedKey::Backspace), B::pressed)},
                       {key(KeyCode::Space, LogicalKey::named(NamedKey::Space), B::pressed)}}),
              ElementsAre(FeedEvent{FeedKey{true, 8}}, FeedEvent{FeedText{"\b"}}, FeedEvent{FeedKey{true, 32}},
                          FeedEvent{FeedText{" "}}));
  // The Super key gives nothing; an unmapped key with the browser's Back meaning counts as Escape.
  EXPECT_THAT(feed_of({{key(KeyCode::SuperLeft, LogicalKey::named(NamedKey::Other), B::pressed)}}), ElementsAre());
  EXPECT_THAT(feed_of({{key(KeyCode::Unidentified, LogicalKey::named(NamedKey::BrowserBack), B::pressed)}}),
              ElementsAre(FeedEvent{FeedKey{true, 27}}));
  // A key without a code can still type (a dead key composing "é", say).
  EXPECT_THAT(feed_of({{key(KeyCode::Unidentified, LogicalKey::character("é"), B::pressed, "é")}}),
              ElementsAre(FeedEvent{FeedText{"é"}}));
  // Named keys that type nothing fall back to the message's own text.
  EXPECT_THAT(feed_of({{key(KeyCode::Tab, LogicalKey::named(NamedKey::Tab), B::pressed, "\t")}}),
              ElementsAre(FeedEvent{FeedKey{true, 9}}, FeedEvent{FeedText{"\t"}}));
}

TEST(InputFeed, PointerFocusAndOrder) {
  Entity w{};
  InputFeed feed;
  for (auto& e : std::vector<WindowEvent>{{CursorMoved{w, 100, 50}},
                                          {MouseButtonInput{{MouseButton::Kind::right, 0}, ButtonState::pressed, w}},
                                          {MouseWheel{MouseScrollUnit::line, 0, -2, w}},
                                          {WindowFocused{w, false}},
                                          {WindowResized{w, 10, 10}}}) {
    feed_window_event(feed, e, 1.5f);
  }
  EXPECT_THAT(feed.events,
              ElementsAre(FeedEvent{FeedCursor{150, 75}}, FeedEvent{FeedButton{true, {MouseButton::Kind::right, 0}}},
                          FeedEvent{FeedWheel{-240}}, FeedEvent{FeedFocus{false}}));
  EXPECT_FLOAT_EQ(feed.last_cursor[0], 150);
  EXPECT_FLOAT_EQ(feed.last_cursor[1], 75);
}

TEST(InputFeed, SystemReadsEachMessageOnceAndSumsMotion) {
  App app;
  add_window_messages(app);
  app.add_systems(PreUpdate, system("window_input_system", window_input_system));
  app.world().spawn_with(Window{}, PrimaryWindow{});
  app.world().get_resource_mut<Messages<WindowEvent>>()->write({CursorMoved{Entity{}, 3, 4}});
  app.world().get_resource_mut<AccumulatedMouseMotion>()->dx = 2;
  app.update();
  app.update();  // the message is still in the store in this frame, but already read
  const InputFeed& feed = *app.world().get_resource<InputFeed>();
  EXPECT_THAT(feed.events, ElementsAre(FeedEvent{FeedCursor{3, 4}}));
  EXPECT_FLOAT_EQ(feed.motion_total[0], 4);  // added in both frames (nothing resets it without the shell)
}

}  // namespace
}  // namespace zarvok::engine
