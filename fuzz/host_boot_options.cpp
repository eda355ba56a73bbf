// The boot command line on arbitrary arguments (NUL-separated): an error or a complete record, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zarvok/app/host/boot_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  zarvok::app::BootEnvironment env;
  auto options = zarvok::app::parse_boot_options(args, env);
  if (options && options->frames && *options->frames == 0) __builtin_trap();
  return 0;
}
