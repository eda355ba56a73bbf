#include "zarvok/app/host/app_exit.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "base/log.hpp"
#include "engine/message.hpp"
#include "engine/window.hpp"
#include "platform/file_io.hpp"
#include "zarvok/app/host/session_marker.hpp"

namespace zarvok::app {

namespace {

// Written only by the signal handler (and cleared by the frame): a lock-free atomic is safe there.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_stop_signal(int) { stop_requested.store(true, std::memory_order_relaxed); }

}  // namespace

void install_stop_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM}) {
    if (::sigaction(signal, &action, nullptr) != 0) {
      base::log_warn("zarvok::app", "cannot catch signal {}: {}", signal, platform::error_text(errno));
    }
  }
}

bool take_stop_signal() { return stop_requested.exchange(false, std::memory_order_relaxed); }

void close_on_stop_signal(engine::World& world) {
  if (!take_stop_signal()) return;
  for (const engine::Entity window : world.entities_with<engine::PrimaryWindow>()) {
    if (world.get<engine::Window>(window) == nullptr) continue;
    if (auto* requests = world.get_resource_mut<engine::Messages<engine::WindowCloseRequested>>()) {
      requests->write(engine::WindowCloseRequested{window});
      return;
    }
  }
  request_app_exit(world, kExitOk);
}

void request_app_exit(engine::World& world, std::uint8_t code) {
  auto* messages = world.get_resource_mut<engine::Messages<engine::AppExit>>();
  if (messages == nullptr) {
    base::log(base::LogLevel::warn, "zarvok::app",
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
