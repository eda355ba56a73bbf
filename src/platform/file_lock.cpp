#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zarvok::platform {

struct FileLockAccess {
  static FileLock make(int fd) { return FileLock(fd); }
};

namespace {

// Takes the lock on an open descriptor. 0 on success, else the errno; EWOULDBLOCK when try_once finds it held.
int take_lock(int fd, LockMode mode, LockWait wait) {
  int operation = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
  if (wait == LockWait::try_once) operation |= LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  // Closing the last descriptor of the open file drops the lock with it.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<FileLock, OsError> lock_file(const std::filesystem::path& path, LockMode mode, LockWait wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(OsError{errno, OsError::Operation::Open, path});
  FileLock lock = FileLockAccess::make(fd);
  if (const int error = take_lock(fd, mode, wait); error != 0) {
    return std::unexpected(OsError{error, OsError::Operation::Lock, path});
  }
  return lock;
}

std::expected<FileLock, OsError> lock_open_file(int fd, LockMode mode, LockWait wait) {
  if (fd < 0) return std::unexpected(OsError{EBADF, OsError::Operation::Lock, {}});
  FileLock lock = FileLockAccess::make(fd);
  if (const int error = take_lock(fd, mode, wait); error != 0) {
    return std::unexpected(OsError{error, OsError::Operation::Lock, {}});
  }
  return lock;
}

std::expected<int, OsError> create_new_file(const std::filesystem::path& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(OsError{errno, OsError::Operation::Create, path});
  return fd;
}

}  // namespace zarvok::platform
