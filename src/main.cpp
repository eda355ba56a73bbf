// The one executable: the updater when started without arguments, the game with any.
#include "zarvok/app/host/main.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zarvok/app/host/game_start.hpp"

namespace {

// The game's run as far as this build goes: the session is opened (command line, folders, crash marker,
// config.ini); the boot of the game state and the engine application are not in this build yet, which ends the
// start as a failed boot.
std::uint8_t run(const std::vector<std::string>& args) {
  auto session = zarvok::app::begin_game_session(args);
  if (!session) {
    fmt::print(stderr, "zarvok: {}\n", session.error());
    return zarvok::app::kExitFailure;
  }
  fmt::print(stderr, "zarvok: home {}, assets {} ({}), gateway {}, config.ini {}\n", session->user_folder.string(),
             session->data_folder.string(), session->options.packed ? "packages" : "loose files",
             session->lobby_endpoint, session->config_created ? "written with defaults" : "read");
  return zarvok::app::fail_game_boot("the game application (state boot, window and renderer) is not in this build");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  zarvok::app::StartupHooks hooks;
  hooks.run = [&args] { return run(args); };
  return zarvok::app::main(args, hooks);
}
