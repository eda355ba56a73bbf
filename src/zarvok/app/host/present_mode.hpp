// How finished frames reach the display, from the player's vsync setting or the ZARVOK_PRESENT override.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvok::app {

// In the window shell's own order.
enum class PresentMode : std::uint8_t {
  AutoVsync = 0,
  AutoNoVsync = 1,
  Fifo = 2,
  FifoRelaxed = 3,  // never chosen here
  Immediate = 4,
  Mailbox = 5,
};

// `override_text` is ZARVOK_PRESENT when set: exactly "fifo", "mailbox" or "immediate" decides; any other text is
// ignored. Otherwise vsync 1 is AutoVsync, 2 AutoNoVsync, anything else Mailbox.
PresentMode present_mode_setting(std::int64_t vsync, std::optional<std::string_view> override_text);
// The same with ZARVOK_PRESENT read from the environment.
PresentMode present_mode_setting(std::int64_t vsync);

}  // namespace zarvok::app
