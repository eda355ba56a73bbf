#include "zarvok/app/host/present_mode.hpp"

#include "base/env.hpp"

namespace zarvok::app {

PresentMode present_mode_setting(std::int64_t vsync, std::optional<std::string_view> override_text) {
  if (override_text) {
    if (*override_text == "fifo") return PresentMode::Fifo;
    if (*override_text == "mailbox") return PresentMode::Mailbox;
    if (*override_text == "immediate") return PresentMode::Immediate;
  }
  if (vsync == 1) return PresentMode::AutoVsync;
  if (vsync == 2) return PresentMode::AutoNoVsync;
  return PresentMode::Mailbox;
}

PresentMode present_mode_setting(std::int64_t vsync) {
  const auto text = base::env_text("ZARVOK_PRESENT");
  return present_mode_setting(vsync, text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace zarvok::app
