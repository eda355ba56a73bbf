// The one executable: the updater when started without arguments, the game with any.
#include "zarvok/app/host/main.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "zarvok/app/boot/run.hpp"
#include "zarvok/app/diag/testlog.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's leak check at exit. libdbus, which SDL's input-method support loads, keeps one allocation
// for the life of the process: a leak of the system library, not of the game, so it must not fail a good run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  zarvok::app::StartupHooks hooks;
  hooks.record_kv_event = [](std::string_view key, std::string_view line) { zarvok::app::record_kv_event(key, line); };
  hooks.run = [&args] { return zarvok::app::run(args); };
  return zarvok::app::main(args, hooks);
}
