// The one executable: the updater when started without arguments, the game with any.
#include "zarvok/app/host/main.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "zarvok/app/boot/run.hpp"
#include "zarvok/app/diag/testlog.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  zarvok::app::StartupHooks hooks;
  hooks.record_kv_event = [](std::string_view key, std::string_view line) { zarvok::app::record_kv_event(key, line); };
  hooks.run = [&args] { return zarvok::app::run(args); };
  return zarvok::app::main(args, hooks);
}
