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

}  // namespace zarvok::app
