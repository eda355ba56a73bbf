#include "platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/thread_name.hpp"
#include "platform/file_io.hpp"

extern char** environ;

namespace zarvok::platform {

std::expected<int, std::string> spawn_detached(const ProcessCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, command.program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return std::unexpected(error_text(error));
  // Nobody waits for the program, but its exit status must be collected so it does not linger as a zombie.
  try {
    base::spawn_named("child reaper", [pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return static_cast<int>(pid);
}

}  // namespace zarvok::platform
