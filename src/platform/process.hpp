// Starting helper programs (the web browser, system tools) as separate processes, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace zarvok::platform {

struct ProcessCommand {
  std::string program;            // a path, or a bare name found through PATH
  std::vector<std::string> args;  // after the program name
  friend bool operator==(const ProcessCommand&, const ProcessCommand&) = default;
};

// Starts the command with the inherited environment and standard streams and returns without waiting; a
// background thread reaps the child when it ends. The error is the system's text.
std::expected<int, std::string> spawn_detached(const ProcessCommand& command);

}  // namespace zarvok::platform
