// Whole-file locks between processes (flock(2)) and create-new file opening. Failures are `OsError`s that
// name their step and file: "cannot open <path>: <reason>", "cannot lock <path>: <reason>", "cannot create
// <path>: <reason>", and "locked" (`locked()`) for a lock held elsewhere.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/file_io.hpp"

namespace zarvok::platform {

// An open file descriptor that owns its lock; closing it releases the lock.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void release();

 private:
  friend struct FileLockAccess;
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

enum class LockMode { shared, exclusive };
enum class LockWait { block, try_once };

// Opens (creating when missing, mode 0644, never following a symbolic link at the last component) and locks
// `path`. With try_once, a lock held elsewhere gives the error "locked".
std::expected<FileLock, OsError> lock_file(const std::filesystem::path& path, LockMode mode, LockWait wait);

// Locks a file that is already open (for example one made by create_new_file). The lock takes the descriptor
// over in every case: on failure it is closed. With try_once, a lock held elsewhere gives the error "locked";
// other errors read "cannot lock: <reason>" (there is no path to name).
std::expected<FileLock, OsError> lock_open_file(int fd, LockMode mode, LockWait wait);

// Creates `path` only when it does not exist yet (O_CREAT|O_EXCL|O_NOFOLLOW), returning its descriptor.
// The error names the path and the reason; an existing file (or link) of that name gives EEXIST.
std::expected<int, OsError> create_new_file(const std::filesystem::path& path, unsigned mode = 0644);

}  // namespace zarvok::platform
