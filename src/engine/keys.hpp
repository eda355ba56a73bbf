// Keys: physical keys by their standard UI Events code names, the logical key a press produced, and the
// translation of physical keys to the Windows virtual-key codes the game stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zarvok::engine {

// clang-format off
enum class KeyCode : std::uint16_t {
  Unidentified,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadMultiply, NumpadAdd, NumpadSubtract, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadComma,
  Enter, Backspace, Tab, Space, Escape,
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight, ContextMenu,
  Pause, CapsLock, NumLock, ScrollLock, PrintScreen,
  PageUp, PageDown, End, Home, ArrowLeft, ArrowUp, ArrowRight, ArrowDown, Insert, Delete,
  Semicolon, Equal, Comma, Minus, Period, Slash, Backquote, BracketLeft, Backslash, BracketRight, Quote,
  IntlBackslash, IntlRo, IntlYen, Lang1, Lang2,
  BrowserBack, BrowserForward, BrowserRefresh, BrowserStop, BrowserSearch, BrowserFavorites, BrowserHome,
  AudioVolumeMute, AudioVolumeDown, AudioVolumeUp, MediaTrackNext, MediaTrackPrevious, MediaStop, MediaPlayPause,
  LaunchMail, MediaSelect, LaunchApp1, LaunchApp2, Power, Sleep,
};
// clang-format on

// The UI Events code name ("KeyA", "NumpadEnter"); "Unidentified" for keys without one.
std::string_view key_code_name(KeyCode code);

// The physical key of an SDL scancode; Unidentified for scancodes without one here.
KeyCode key_code_from_sdl_scancode(int scancode);

// The Windows virtual-key code of a physical key; 0 for keys the game does not store (the Super keys, the
// context-menu key, F13 and above, the Intl keys other than IntlBackslash, media and browser keys other than
// BrowserBack, unidentified keys).
std::uint32_t virtual_key_code(KeyCode code);

// What a key press means regardless of where the key sits: typed characters, a named key, or nothing known.
enum class NamedKey : std::uint8_t { Enter, Space, Backspace, Tab, Escape, BrowserBack, Other };
struct LogicalKey {
  std::variant<std::monostate, std::string, NamedKey> value;  // unidentified, characters, named
  static LogicalKey character(std::string text) { return LogicalKey{std::move(text)}; }
  static LogicalKey named(NamedKey key) { return LogicalKey{key}; }
  const std::string* characters() const { return std::get_if<std::string>(&value); }
  const NamedKey* name() const { return std::get_if<NamedKey>(&value); }
};

}  // namespace zarvok::engine
