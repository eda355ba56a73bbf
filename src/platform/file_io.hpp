// Small POSIX file services with the system's error number kept, for callers that word their own messages.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarvok::platform {

// The system's text for an error number ("Permission denied").
std::string error_text(int error);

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
  // Closes the descriptor; the error number of a failed close, 0 otherwise.
  int reset();

 private:
  int fd_ = -1;
};

// Creates `path` for writing only when no file (or link) of that name exists. The error is errno.
std::expected<UniqueFd, int> open_new_file(const std::filesystem::path& path, mode_t mode);

// Writes every byte, repeating interrupted and partial writes. The error is errno.
std::expected<void, int> write_fully(int fd, std::string_view bytes);

// Flushes a file's data to the disk, repeating interrupted calls.
std::expected<void, int> sync_file(int fd);

// Flushes a folder's entries (after a rename inside it). Best effort where the file system cannot.
std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// Reads at most `limit` bytes of a file. The error is errno (ENOENT for a missing file).
std::expected<std::string, int> read_file_prefix(const std::filesystem::path& path, std::size_t limit);

// Reads a whole file. The error is errno (ENOENT for a missing file).
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

// Follows symbolic links at the last component until a name that is not a link (which may not exist yet).
// At most 40 links; a longer chain gives ELOOP.
std::expected<std::filesystem::path, int> resolve_final_path(const std::filesystem::path& path);

}  // namespace zarvok::platform
