#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/test_support.hpp"

namespace zarvok::platform {
namespace {

namespace fs = std::filesystem;

enum class Probe { acquired, held, failed };

// What another process sees when it tries the lock without waiting.
Probe probe_from_child(const fs::path& path, LockMode mode) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    if (::flock(fd, (mode == LockMode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) ::_exit(0);
    ::_exit(errno == EWOULDBLOCK ? 1 : 2);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Probe::failed;
  switch (WEXITSTATUS(status)) {
    case 0:
      return Probe::acquired;
    case 1:
      return Probe::held;
    default:
      return Probe::failed;
  }
}

class FileLockTest : public ::testing::Test {
 protected:
  test_support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  const fs::path path_ = dir_ / ".writer.lock";
};

TEST_F(FileLockTest, OtherProcessesSeeSharedAndExclusiveLocks) {
  struct Case {
    LockMode held;
    LockMode wanted;
    Probe seen;
  };
  const Case cases[] = {
      {LockMode::exclusive, LockMode::exclusive, Probe::held},
      {LockMode::exclusive, LockMode::shared, Probe::held},
      {LockMode::shared, LockMode::shared, Probe::acquired},
      {LockMode::shared, LockMode::exclusive, Probe::held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << (c.held == LockMode::shared ? "shared" : "exclusive") << ", wanted "
                                      << (c.wanted == LockMode::shared ? "shared" : "exclusive"));
    {
      auto lock = lock_file(path_, c.held, LockWait::try_once);
      ASSERT_TRUE(lock.has_value()) << lock.error().message();
      EXPECT_TRUE(lock->held());
      EXPECT_EQ(probe_from_child(path_, c.wanted), c.seen);
    }
    // Dropping the lock frees the file for everyone.
    EXPECT_EQ(probe_from_child(path_, LockMode::exclusive), Probe::acquired);
  }
}

TEST_F(FileLockTest, TryOnceOnAHeldLockSaysLocked) {
  auto first = lock_file(path_, LockMode::exclusive, LockWait::block);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // A second open of the file is a separate holder, even in the same process.
  auto second = lock_file(path_, LockMode::shared, LockWait::try_once);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().locked());
  EXPECT_EQ(second.error().message(), "locked");
  first->release();
  EXPECT_FALSE(first->held());
  EXPECT_TRUE(lock_file(path_, LockMode::exclusive, LockWait::try_once).has_value());
}

TEST_F(FileLockTest, MoveCarriesTheLockAndAssignmentDropsTheOldOne) {
  auto made = lock_file(path_, LockMode::exclusive, LockWait::try_once);
  ASSERT_TRUE(made.has_value());
  FileLock moved(std::move(*made));
  EXPECT_FALSE(made->held());
  EXPECT_TRUE(moved.held());
  made = {};  // destroying the moved-from lock must not release anything
  EXPECT_EQ(probe_from_child(path_, LockMode::shared), Probe::held);

  const fs::path other_path = dir_ / "other.lock";
  auto other = lock_file(other_path, LockMode::exclusive, LockWait::try_once);
  ASSERT_TRUE(other.has_value());
  moved = std::move(*other);  // the lock on path_ is dropped, the other one now lives in `moved`
  EXPECT_EQ(probe_from_child(path_, LockMode::exclusive), Probe::acquired);
  EXPECT_EQ(probe_from_child(other_path, LockMode::exclusive), Probe::held);
  moved.release();
  EXPECT_EQ(probe_from_child(other_path, LockMode::exclusive), Probe::acquired);
}

TEST_F(FileLockTest, BlockingLockWaitsForTheOtherProcess) {
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_child[1]);  // else the child would keep its own pipe open and never see the parent close it
    ::close(from_child[0]);
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    char byte = 1;
    if (::write(from_child[1], &byte, 1) != 1) ::_exit(2);
    (void)!::read(to_child[0], &byte, 1);  // holds the lock until the parent says so
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  char byte = 0;
  ASSERT_EQ(::read(from_child[0], &byte, 1), 1);

  std::atomic<bool> acquired{false};
  std::expected<FileLock, OsError> result = std::unexpected(OsError{});
  std::thread waiter([&] {
    result = lock_file(path_, LockMode::exclusive, LockWait::block);
    acquired = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired.load()) << "the lock was taken while another process held it";
  ::close(to_child[1]);  // the child ends and its lock goes with it
  waiter.join();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->held());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(from_child[0]);
}

TEST_F(FileLockTest, OpenRefusesLinksAndDirectories) {
  const fs::path target = dir_ / "real";
  fs::create_symlink(target, dir_ / "link");
  auto through_link = lock_file(dir_ / "link", LockMode::exclusive, LockWait::try_once);
  ASSERT_FALSE(through_link.has_value());
  EXPECT_FALSE(through_link.error().locked());
  EXPECT_EQ(through_link.error().message(),
            "cannot open " + (dir_ / "link").string() + ": Too many levels of symbolic links");
  EXPECT_FALSE(fs::exists(target)) << "the link was followed";

  auto on_folder = lock_file(dir_, LockMode::shared, LockWait::try_once);
  ASSERT_FALSE(on_folder.has_value());
  EXPECT_EQ(on_folder.error(), EISDIR);
  EXPECT_EQ(on_folder.error().message(), "cannot open " + dir_.string() + ": Is a directory");
}

TEST_F(FileLockTest, CreateNewFileOnlyCreates) {
  const fs::path segment = dir_ / "segment.jsonl";
  auto fd = create_new_file(segment, 0600);
  ASSERT_TRUE(fd.has_value()) << fd.error().message();
  ASSERT_EQ(::write(*fd, "head\n", 5), 5);

  // Locking the new file claims it: other processes see it held.
  auto claim = lock_open_file(*fd, LockMode::exclusive, LockWait::try_once);
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  EXPECT_EQ(probe_from_child(segment, LockMode::exclusive), Probe::held);
  auto again = lock_file(segment, LockMode::exclusive, LockWait::try_once);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().locked());
  EXPECT_EQ(again.error().message(), "locked");

  struct Case {
    const char* label;
    fs::path path;
    bool exists;
    const char* reason;
  };
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  const Case cases[] = {
      {"existing file", segment, true, "File exists"},
      {"dangling link", dir_ / "dangling", true, "File exists"},
      {"missing folder", dir_ / "missing" / "x", false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto failed = create_new_file(c.path);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error() == EEXIST, c.exists);
    EXPECT_EQ(failed.error().message(), "cannot create " + c.path.string() + ": " + c.reason);
  }
  EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "the link was followed";
  EXPECT_EQ(fs::file_size(segment), 5u) << "an existing file was truncated";
}

TEST_F(FileLockTest, LockOpenFileClosesTheDescriptorOnFailure) {
  auto holder = lock_file(path_, LockMode::exclusive, LockWait::try_once);
  ASSERT_TRUE(holder.has_value());
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto failed = lock_open_file(fd, LockMode::exclusive, LockWait::try_once);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().locked());
  EXPECT_EQ(failed.error().message(), "locked");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor was left open";

  // A descriptor that is no open file: the error has no path to name.
  auto bad = lock_open_file(-1, LockMode::shared, LockWait::try_once);
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().locked());
  EXPECT_EQ(bad.error().message(), "cannot lock: Bad file descriptor");
}

}  // namespace
}  // namespace zarvok::platform
