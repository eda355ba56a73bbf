#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/test_support.hpp"

namespace zarvok::platform {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for `done`.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

// True once nobody can wait for `pid` any more: its exit status was collected. Looks without collecting it.
bool collected(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

TEST(ChildProcesses, StartsWithArgumentsAndNoShell) {
  test_support::ScratchDir dir;
  const auto marker = dir / "touched; echo not-run";
  ChildProcesses children;
  auto pid = children.spawn({"touch", {marker.string()}});
  ASSERT_TRUE(pid) << pid.error().text();
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));  // one argument, taken literally
}

TEST(ChildProcesses, EndedChildrenAreCollected) {
  ChildProcesses children;
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; ++i) {
    auto pid = children.spawn({"true", {}});
    ASSERT_TRUE(pid) << pid.error().text();
    pids.push_back(*pid);
  }
  // No zombie is left behind, and nothing else had to wait for them.
  EXPECT_TRUE(eventually([&] { return children.uncollected() == 0; }));
  for (const pid_t pid : pids) EXPECT_TRUE(collected(pid)) << pid;
  // The worker sleeps with nothing to collect and wakes for a new child.
  auto later = children.spawn({"true", {}});
  ASSERT_TRUE(later);
  EXPECT_TRUE(eventually([&] { return children.uncollected() == 0; }));
  EXPECT_TRUE(collected(*later));
}

TEST(ChildProcesses, AProgramThatCannotStart) {
  ChildProcesses children;
  const auto missing = children.spawn({"/nonexistent-folder/browser", {"https://x.example/"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), OsError{ENOENT});
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  EXPECT_EQ(children.uncollected(), 0u);
}

TEST(ChildProcesses, TheOwnerDoesNotWaitForARunningChild) {
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    ChildProcesses children;
    auto started = children.spawn({"sleep", {"30"}});
    ASSERT_TRUE(started) << started.error().text();
    pid = *started;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(children.uncollected(), 1u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Still running and still ours to collect.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

}  // namespace
}  // namespace zarvok::platform
