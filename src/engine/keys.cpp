#include "engine/keys.hpp"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace zarvok::engine {

namespace {

struct KeyRow {
  KeyCode code;
  const char* name;
  int sdl_scancode;  // -1 when SDL has none
  std::uint32_t virtual_key;
};

// One row per KeyCode, in enumeration order.
constexpr KeyRow kKeys[] = {
    {KeyCode::Unidentified, "Unidentified", -1, 0},
    {KeyCode::KeyA, "KeyA", SDL_SCANCODE_A, 65},
    {KeyCode::KeyB, "KeyB", SDL_SCANCODE_B, 66},
    {KeyCode::KeyC, "KeyC", SDL_SCANCODE_C, 67},
    {KeyCode::KeyD, "KeyD", SDL_SCANCODE_D, 68},
    {KeyCode::KeyE, "KeyE", SDL_SCANCODE_E, 69},
    {KeyCode::KeyF, "KeyF", SDL_SCANCODE_F, 70},
    {KeyCode::KeyG, "KeyG", SDL_SCANCODE_G, 71},
    {KeyCode::KeyH, "KeyH", SDL_SCANCODE_H, 72},
    {KeyCode::KeyI, "KeyI", SDL_SCANCODE_I, 73},
    {KeyCode::KeyJ, "KeyJ", SDL_SCANCODE_J, 74},
    {KeyCode::KeyK, "KeyK", SDL_SCANCODE_K, 75},
    {KeyCode::KeyL, "KeyL", SDL_SCANCODE_L, 76},
    {KeyCode::KeyM, "KeyM", SDL_SCANCODE_M, 77},
    {KeyCode::KeyN, "KeyN", SDL_SCANCODE_N, 78},
    {KeyCode::KeyO, "KeyO", SDL_SCANCODE_O, 79},
    {KeyCode::KeyP, "KeyP", SDL_SCANCODE_P, 80},
    {KeyCode::KeyQ, "KeyQ", SDL_SCANCODE_Q, 81},
    {KeyCode::KeyR, "KeyR", SDL_SCANCODE_R, 82},
    {KeyCode::KeyS, "KeyS", SDL_SCANCODE_S, 83},
    {KeyCode::KeyT, "KeyT", SDL_SCANCODE_T, 84},
    {KeyCode::KeyU, "KeyU", SDL_SCANCODE_U, 85},
    {KeyCode::KeyV, "KeyV", SDL_SCANCODE_V, 86},
    {KeyCode::KeyW, "KeyW", SDL_SCANCODE_W, 87},
    {KeyCode::KeyX, "KeyX", SDL_SCANCODE_X, 88},
    {KeyCode::KeyY, "KeyY", SDL_SCANCODE_Y, 89},
    {KeyCode::KeyZ, "KeyZ", SDL_SCANCODE_Z, 90},
    {KeyCode::Digit0, "Digit0", SDL_SCANCODE_0, 48},
    {KeyCode::Digit1, "Digit1", SDL_SCANCODE_1, 49},
    {KeyCode::Digit2, "Digit2", SDL_SCANCODE_2, 50},
    {KeyCode::Digit3, "Digit3", SDL_SCANCODE_3, 51},
    {KeyCode::Digit4, "Digit4", SDL_SCANCODE_4, 52},
    {KeyCode::Digit5, "Digit5", SDL_SCANCODE_5, 53},
    {KeyCode::Digit6, "Digit6", SDL_SCANCODE_6, 54},
    {KeyCode::Digit7, "Digit7", SDL_SCANCODE_7, 55},
    {KeyCode::Digit8, "Digit8", SDL_SCANCODE_8, 56},
    {KeyCode::Digit9, "Digit9", SDL_SCANCODE_9, 57},
    {KeyCode::F1, "F1", SDL_SCANCODE_F1, 112},
    {KeyCode::F2, "F2", SDL_SCANCODE_F2, 113},
    {KeyCode::F3, "F3", SDL_SCANCODE_F3, 114},
    {KeyCode::F4, "F4", SDL_SCANCODE_F4, 115},
    {KeyCode::F5, "F5", SDL_SCANCODE_F5, 116},
    {KeyCode::F6, "F6", SDL_SCANCODE_F6, 117},
    {KeyCode::F7, "F7", SDL_SCANCODE_F7, 118},
    {KeyCode::F8, "F8", SDL_SCANCODE_F8, 119},
    {KeyCode::F9, "F9", SDL_SCANCODE_F9, 120},
    {KeyCode::F10, "F10", SDL_SCANCODE_F10, 121},
    {KeyCode::F11, "F11", SDL_SCANCODE_F11, 122},
    {KeyCode::F12, "F12", SDL_SCANCODE_F12, 123},
    {KeyCode::F13, "F13", SDL_SCANCODE_F13, 0},
    {KeyCode::F14, "F14", SDL_SCANCODE_F14, 0},
    {KeyCode::F15, "F15", SDL_SCANCODE_F15, 0},
    {KeyCode::F16, "F16", SDL_SCANCODE_F16, 0},
    {KeyCode::F17, "F17", SDL_SCANCODE_F17, 0},
    {KeyCode::F18, "F18", SDL_SCANCODE_F18, 0},
    {KeyCode::F19, "F19", SDL_SCANCODE_F19, 0},
    {KeyCode::F20, "F20", SDL_SCANCODE_F20, 0},
    {KeyCode::F21, "F21", SDL_SCANCODE_F21, 0},
    {KeyCode::F22, "F22", SDL_SCANCODE_F22, 0},
    {KeyCode::F23, "F23", SDL_SCANCODE_F23, 0},
    {KeyCode::F24, "F24", SDL_SCANCODE_F24, 0},
    {KeyCode::Numpad0, "Numpad0", SDL_SCANCODE_KP_0, 96},
    {KeyCode::Numpad1, "Numpad1", SDL_SCANCODE_KP_1, 97},
    {KeyCode::Numpad2, "Numpad2", SDL_SCANCODE_KP_2, 98},
    {KeyCode::Numpad3, "Numpad3", SDL_SCANCODE_KP_3, 99},
    {KeyCode::Numpad4, "Numpad4", SDL_SCANCODE_KP_4, 100},
    {KeyCode::Numpad5, "Numpad5", SDL_SCANCODE_KP_5, 101},
    {KeyCode::Numpad6, "Numpad6", SDL_SCANCODE_KP_6, 102},
    {KeyCode::Numpad7, "Numpad7", SDL_SCANCODE_KP_7, 103},
    {KeyCode::Numpad8, "Numpad8", SDL_SCANCODE_KP_8, 104},
    {KeyCode::Numpad9, "Numpad9", SDL_SCANCODE_KP_9, 105},
    {KeyCode::NumpadMultiply, "NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY, 106},
    {KeyCode::NumpadAdd, "NumpadAdd", SDL_SCANCODE_KP_PLUS, 107},
    {KeyCode::NumpadSubtract, "NumpadSubtract", SDL_SCANCODE_KP_MINUS, 109},
    {KeyCode::NumpadDecimal, "NumpadDecimal", SDL_SCANCODE_KP_PERIOD, 110},
    {KeyCode::NumpadDivide, "NumpadDivide", SDL_SCANCODE_KP_DIVIDE, 111},
    {KeyCode::NumpadEnter, "NumpadEnter", SDL_SCANCODE_KP_ENTER, 13},
    {KeyCode::NumpadEqual, "NumpadEqual", SDL_SCANCODE_KP_EQUALS, 0},
    {KeyCode::NumpadComma, "NumpadComma", SDL_SCANCODE_KP_COMMA, 0},
    {KeyCode::Enter, "Enter", SDL_SCANCODE_RETURN, 13},
    {KeyCode::Backspace, "Backspace", SDL_SCANCODE_BACKSPACE, 8},
    {KeyCode::Tab, "Tab", SDL_SCANCODE_TAB, 9},
    {KeyCode::Space, "Space", SDL_SCANCODE_SPACE, 32},
    {KeyCode::Escape, "Escape", SDL_SCANCODE_ESCAPE, 27},
    {KeyCode::ShiftLeft, "ShiftLeft", SDL_SCANCODE_LSHIFT, 16},
    {KeyCode::ShiftRight, "ShiftRight", SDL_SCANCODE_RSHIFT, 16},
    {KeyCode::ControlLeft, "ControlLeft", SDL_SCANCODE_LCTRL, 17},
    {KeyCode::ControlRight, "ControlRight", SDL_SCANCODE_RCTRL, 17},
    {KeyCode::AltLeft, "AltLeft", SDL_SCANCODE_LALT, 18},
    {KeyCode::AltRight, "AltRight", SDL_SCANCODE_RALT, 18},
    {KeyCode::SuperLeft, "SuperLeft", SDL_SCANCODE_LGUI, 0},
    {KeyCode::SuperRight, "SuperRight", SDL_SCANCODE_RGUI, 0},
    {KeyCode::ContextMenu, "ContextMenu", SDL_SCANCODE_APPLICATION, 0},
    {KeyCode::Pause, "Pause", SDL_SCANCODE_PAUSE, 19},
    {KeyCode::CapsLock, "CapsLock", SDL_SCANCODE_CAPSLOCK, 20},
    {KeyCode::NumLock, "NumLock", SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {KeyCode::ScrollLock, "ScrollLock", SDL_SCANCODE_SCROLLLOCK, 145},
    {KeyCode::PrintScreen, "PrintScreen", SDL_SCANCODE_PRINTSCREEN, 44},
    {KeyCode::PageUp, "PageUp", SDL_SCANCODE_PAGEUP, 33},
    {KeyCode::PageDown, "PageDown", SDL_SCANCODE_PAGEDOWN, 34},
    {KeyCode::End, "End", SDL_SCANCODE_END, 35},
    {KeyCode::Home, "Home", SDL_SCANCODE_HOME, 36},
    {KeyCode::ArrowLeft, "ArrowLeft", SDL_SCANCODE_LEFT, 37},
    {KeyCode::ArrowUp, "ArrowUp", SDL_SCANCODE_UP, 38},
    {KeyCode::ArrowRight, "ArrowRight", SDL_SCANCODE_RIGHT, 39},
    {KeyCode::ArrowDown, "ArrowDown", SDL_SCANCODE_DOWN, 40},
    {KeyCode::Insert, "Insert", SDL_SCANCODE_INSERT, 45},
    {KeyCode::Delete, "Delete", SDL_SCANCODE_DELETE, 46},
    {KeyCode::Semicolon, "Semicolon", SDL_SCANCODE_SEMICOLON, 186},
    {KeyCode::Equal, "Equal", SDL_SCANCODE_EQUALS, 187},
    {KeyCode::Comma, "Comma", SDL_SCANCODE_COMMA, 188},
    {KeyCode::Minus, "Minus", SDL_SCANCODE_MINUS, 189},
    {KeyCode::Period, "Period", SDL_SCANCODE_PERIOD, 190},
    {KeyCode::Slash, "Slash", SDL_SCANCODE_SLASH, 191},
    {KeyCode::Backquote, "Backquote", SDL_SCANCODE_GRAVE, 192},
    {KeyCode::BracketLeft, "BracketLeft", SDL_SCANCODE_LEFTBRACKET, 219},
    {KeyCode::Backslash, "Backslash", SDL_SCANCODE_BACKSLASH, 220},
    {KeyCode::BracketRight, "BracketRight", SDL_SCANCODE_RIGHTBRACKET, 221},
    {KeyCode::Quote, "Quote", SDL_SCANCODE_APOSTROPHE, 222},
    {KeyCode::IntlBackslash, "IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH, 226},
    {KeyCode::IntlRo, "IntlRo", SDL_SCANCODE_INTERNATIONAL1, 0},
    {KeyCode::IntlYen, "IntlYen", SDL_SCANCODE_INTERNATIONAL3, 0},
    {KeyCode::Lang1, "Lang1", SDL_SCANCODE_LANG1, 0},
    {KeyCode::Lang2, "Lang2", SDL_SCANCODE_LANG2, 0},
    {KeyCode::BrowserBack, "BrowserBack", SDL_SCANCODE_AC_BACK, 27},
    {KeyCode::BrowserForward, "BrowserForward", SDL_SCANCODE_AC_FORWARD, 0},
    {KeyCode::BrowserRefresh, "BrowserRefresh", SDL_SCANCODE_AC_REFRESH, 0},
    {KeyCode::BrowserStop, "BrowserStop", SDL_SCANCODE_AC_STOP, 0},
    {KeyCode::BrowserSearch, "BrowserSearch", SDL_SCANCODE_AC_SEARCH, 0},
    {KeyCode::BrowserFavorites, "BrowserFavorites", SDL_SCANCODE_AC_BOOKMARKS, 0},
    {KeyCode::BrowserHome, "BrowserHome", SDL_SCANCODE_AC_HOME, 0},
    {KeyCode::AudioVolumeMute, "AudioVolumeMute", SDL_SCANCODE_MUTE, 0},
    {KeyCode::AudioVolumeDown, "AudioVolumeDown", SDL_SCANCODE_VOLUMEDOWN, 0},
    {KeyCode::AudioVolumeUp, "AudioVolumeUp", SDL_SCANCODE_VOLUMEUP, 0},
    {KeyCode::MediaTrackNext, "MediaTrackNext", SDL_SCANCODE_AUDIONEXT, 0},
    {KeyCode::MediaTrackPrevious, "MediaTrackPrevious", SDL_SCANCODE_AUDIOPREV, 0},
    {KeyCode::MediaStop, "MediaStop", SDL_SCANCODE_AUDIOSTOP, 0},
    {KeyCode::MediaPlayPause, "MediaPlayPause", SDL_SCANCODE_AUDIOPLAY, 0},
    {KeyCode::LaunchMail, "LaunchMail", SDL_SCANCODE_MAIL, 0},
    {KeyCode::MediaSelect, "MediaSelect", SDL_SCANCODE_MEDIASELECT, 0},
    {KeyCode::LaunchApp1, "LaunchApp1", SDL_SCANCODE_COMPUTER, 0},
    {KeyCode::LaunchApp2, "LaunchApp2", SDL_SCANCODE_CALCULATOR, 0},
    {KeyCode::Power, "Power", SDL_SCANCODE_POWER, 0},
    {KeyCode::Sleep, "Sleep", SDL_SCANCODE_SLEEP, 0},
};

static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == static_cast<std::size_t>(KeyCode::Sleep) + 1);
constexpr bool rows_follow_the_enumeration() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (static_cast<std::size_t>(kKeys[i].code) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_enumeration());

const std::array<KeyCode, SDL_NUM_SCANCODES>& scancode_table() {
  static const auto table = [] {
    std::array<KeyCode, SDL_NUM_SCANCODES> t{};
    t.fill(KeyCode::Unidentified);
    for (const KeyRow& row : kKeys) {
      if (row.sdl_scancode >= 0) t[static_cast<std::size_t>(row.sdl_scancode)] = row.code;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string_view key_code_name(KeyCode code) {
  auto i = static_cast<std::size_t>(code);
  return i < std::size(kKeys) ? kKeys[i].name : "Unidentified";
}

KeyCode key_code_from_sdl_scancode(int scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return KeyCode::Unidentified;
  return scancode_table()[static_cast<std::size_t>(scancode)];
}

std::uint32_t virtual_key_code(KeyCode code) {
  auto i = static_cast<std::size_t>(code);
  return i < std::size(kKeys) ? kKeys[i].virtual_key : 0;
}

}  // namespace zarvok::engine
