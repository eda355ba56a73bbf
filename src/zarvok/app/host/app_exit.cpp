#include "zarvok/app/host/app_exit.hpp"

#include <fmt/format.h>

#include <vector>

#include "engine/log.hpp"
#include "engine/message.hpp"
#include "zarvok/app/host/session_marker.hpp"

namespace zarvok::app {

void request_app_exit(engine::World& world, std::uint8_t code) {
  auto* messages = world.get_resource_mut<engine::Messages<engine::AppExit>>();
  if (messages == nullptr) {
    engine::log(engine::LogLevel::warn, "zarvok::app",
                fmt::format("exit with code {} asked for, but the world has no exit message queue", code));
    return;
  }
  messages->write(engine::AppExit{code});
}

void watch_app_exit_system(engine::MessageReader<engine::AppExit> exits) {
  std::vector<std::uint8_t> codes;
  for (const engine::AppExit* exit : exits.read()) codes.push_back(exit->code);
  watch_app_exit(codes);
}

}  // namespace zarvok::app
