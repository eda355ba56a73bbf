// Ending the application: the one way features ask for it, and the exit watch that keeps the crash marker in step.
#pragma once

#include <cstdint>

#include "engine/app.hpp"
#include "engine/system.hpp"
#include "engine/world.hpp"

namespace zarvok::app {

// Writes an exit message with the code; the engine ends the application after the frame. Without an exit message
// queue in the world it logs a warning and does nothing else.
void request_app_exit(engine::World& world, std::uint8_t code);

// A system of the last schedule: the exit messages since its previous run decide the crash marker's state.
void watch_app_exit_system(engine::MessageReader<engine::AppExit> exits);

// SIGINT and SIGTERM (Ctrl-C, the end of the desktop session, `kill`) ask the game to end the way closing its
// window does. The handlers only note the request; `close_on_stop_signal` acts on it in the next frame. Installed
// once, before the session starts.
void install_stop_signal_handlers();

// Takes the stop request that a signal noted since the previous call (false when none came).
bool take_stop_signal();

// A system that runs after the window events every frame: a stop signal becomes a close request of the primary
// window, so the game ends through its usual close path (window geometry saved, the marker closed well, exit
// code 0); with no window left it asks for exit code 0 directly.
void close_on_stop_signal(engine::World& world);

}  // namespace zarvok::app
