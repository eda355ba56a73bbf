// Small POSIX file services with the system's error number kept, for callers that word their own messages.
// Every failure is an `OsError`: the error number, or "not a regular file" for a name that is a pipe, a
// device, a socket or a folder where a file was wanted.
#pragma once

#include <fmt/format.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarvok::platform {

// The system's text for an error number ("Permission denied").
std::string error_text(int error);

// The one error of the platform's file services. Most of them leave the wording to the caller and fill `code`
// alone; the locking and create-new calls also name the step and the file, and `message()` words it.
struct OsError {
  // `code` of a name that exists but is not a regular file (no error number says that).
  static constexpr int kNotRegularFile = -1;

  // The step that failed, for the errors whose message names it.
  enum class Operation : std::uint8_t { None, Open, Lock, Create };

  int code = 0;  // errno, or kNotRegularFile
  Operation operation = Operation::None;
  std::filesystem::path path{};  // the file of `operation`; empty when it was given as a descriptor

  // "Permission denied", "not a regular file".
  std::string text() const;
  // A lock that somebody else holds, met by a call that does not wait for it.
  bool locked() const;
  // "locked" for a lock held elsewhere; else "cannot <operation> <path>: <text>" ("cannot lock: <text>" without a
  // path); the bare text() without an operation.
  std::string message() const;
  friend bool operator==(const OsError&, const OsError&) = default;
  friend bool operator==(const OsError& e, int code) { return e.code == code; }
};

// A file descriptor closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor (nothing to do when it holds none); the descriptor is gone even when the close fails.
  std::expected<void, OsError> reset();

 private:
  int fd_ = -1;
};

// Opens an existing regular file (`flags`: O_RDONLY, O_RDWR, O_WRONLY, with O_NOFOLLOW or O_APPEND as needed;
// O_CLOEXEC is always added). The open itself never blocks: a named pipe or a device is refused with
// kNotRegularFile before anything is read, and so is a folder.
std::expected<UniqueFd, OsError> open_regular_file(const std::filesystem::path& path, int flags);

// Creates `path` for writing only when no file (or link) of that name exists.
std::expected<UniqueFd, OsError> open_new_file(const std::filesystem::path& path, mode_t mode);

// Writes every byte, repeating interrupted and partial writes.
std::expected<void, OsError> write_fully(int fd, std::string_view bytes);

// Flushes a file's data to the disk, repeating interrupted calls.
std::expected<void, OsError> sync_file(int fd);

// Flushes a folder's entries (after a rename inside it). Best effort where the file system cannot.
std::expected<void, OsError> sync_folder(const std::filesystem::path& folder);

// Reads at most `limit` bytes of a regular file (opened as open_regular_file does; ENOENT for a missing file).
std::expected<std::string, OsError> read_file_prefix(const std::filesystem::path& path, std::size_t limit);

// Reads a whole regular file (ENOENT for a missing file).
std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// Follows symbolic links at the last component until a name that is not a link (which may not exist yet).
// At most 40 links; a longer chain gives ELOOP.
std::expected<std::filesystem::path, OsError> resolve_final_path(const std::filesystem::path& path);

}  // namespace zarvok::platform

template <>
struct fmt::formatter<zarvok::platform::OsError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::platform::OsError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
