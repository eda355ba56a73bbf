// Starting helper programs (the web browser, system tools) as separate processes, never through a shell.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.hpp"

namespace zarvok::platform {

struct ProcessCommand {
  std::string program;            // a path, or a bare name found through PATH
  std::vector<std::string> args;  // after the program name
  friend bool operator==(const ProcessCommand&, const ProcessCommand&) = default;
};

// The programs a service started and never waits for. Nobody waits for them, but each one's exit status must be
// collected so that it does not linger as a zombie: the owner's "child reaper" worker does that, checking the
// children it holds a few times a second and sleeping while it holds none. The worker starts with the first child.
//
// When the owner ends, the worker makes one last collection and stops; it never waits for a child still running
// (a browser may run for hours). Such a child goes on by itself, and the system collects it once the game has
// exited. Thread-safe.
class ChildProcesses {
 public:
  ChildProcesses() = default;
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;
  ~ChildProcesses();

  // Starts the command with the inherited environment and standard streams and returns its process id without
  // waiting. The error is the system's (ENOENT for a program that is not found).
  std::expected<pid_t, OsError> spawn(const ProcessCommand& command);

  // The children started here whose exit has not been collected yet.
  std::size_t uncollected() const;

 private:
  void reap(std::stop_token stop);
  // Collects every child that has ended; `mutex_` is held.
  void collect_ended();

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<pid_t> children_;
  // Last: it is asked to stop and joined before the state above goes.
  std::jthread reaper_;
};

}  // namespace zarvok::platform
