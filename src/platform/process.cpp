#include "platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/thread_name.hpp"

extern char** environ;

namespace zarvok::platform {

namespace {

// How often the reaper looks for ended children while it holds some.
constexpr std::chrono::milliseconds kReapInterval{200};

}  // namespace

ChildProcesses::~ChildProcesses() {
  if (reaper_.joinable()) {
    reaper_.request_stop();
    reaper_.join();
  }
}

std::expected<pid_t, OsError> ChildProcesses::spawn(const ProcessCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, command.program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return std::unexpected(OsError{error});
  {
    std::lock_guard lock(mutex_);
    children_.push_back(pid);
    if (!reaper_.joinable()) {
      // Without a worker the child is still held, and the next start tries again.
      try {
        reaper_ = base::spawn_worker("child reaper", [this](std::stop_token stop) { reap(std::move(stop)); });
      } catch (const std::system_error&) {
      }
    }
  }
  wake_.notify_all();
  return pid;
}

std::size_t ChildProcesses::uncollected() const {
  std::lock_guard lock(mutex_);
  return children_.size();
}

void ChildProcesses::collect_ended() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    pid_t result = 0;
    do {
      result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // 0: still running. ECHILD: already collected by someone else; nothing left to wait for.
    return result == pid || (result < 0 && errno == ECHILD);
  });
}

void ChildProcesses::reap(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (children_.empty()) {
      wake_.wait(lock, stop, [this] { return !children_.empty(); });
    } else {
      wake_.wait_for(lock, stop, kReapInterval, [] { return false; });
    }
    collect_ended();
    if (stop.stop_requested()) return;
  }
}

}  // namespace zarvok::platform
