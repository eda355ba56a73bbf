#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace zarvok::platform {

std::string error_text(int error) { return std::system_category().message(error); }

std::string OsError::text() const { return code == kNotRegularFile ? "not a regular file" : error_text(code); }

bool OsError::locked() const { return operation == Operation::Lock && code == EWOULDBLOCK; }

std::string OsError::message() const {
  if (locked()) return "locked";
  std::string_view step;
  switch (operation) {
    case Operation::None:
      return text();
    case Operation::Open:
      step = "open";
      break;
    case Operation::Lock:
      step = "lock";
      break;
    case Operation::Create:
      step = "create";
      break;
  }
  if (path.empty()) return fmt::format("cannot {}: {}", step, text());
  return fmt::format("cannot {} {}: {}", step, path.string(), text());
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

std::expected<void, OsError> UniqueFd::reset() {
  if (fd_ < 0) return {};
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) return std::unexpected(OsError{errno});
  return {};
}

std::expected<UniqueFd, OsError> open_regular_file(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A folder, or a pipe or device with no one at the other end: never a regular file.
    const bool special = errno == EISDIR || errno == ENXIO;
    return std::unexpected(OsError{special ? OsError::kNotRegularFile : errno});
  }
  UniqueFd owner(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(OsError{errno});
  if (!S_ISREG(st.st_mode)) return std::unexpected(OsError{OsError::kNotRegularFile});
  // Reads and writes of a regular file block as usual.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return std::unexpected(OsError{errno});
  return owner;
}

std::expected<UniqueFd, OsError> open_new_file(const std::filesystem::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(OsError{errno});
  return UniqueFd(fd);
}

std::expected<void, OsError> write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError{errno});
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, OsError> sync_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(OsError{errno});
  }
  return {};
}

std::expected<void, OsError> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError{errno});
  UniqueFd owner(fd);
  auto synced = sync_file(fd);
  if (!synced && synced.error() == EINVAL) return {};  // file systems without folder syncing
  return synced;
}

std::expected<std::string, OsError> read_file_prefix(const std::filesystem::path& path, std::size_t limit) {
  auto owner = open_regular_file(path, O_RDONLY);
  if (!owner) return std::unexpected(owner.error());
  const int fd = owner->get();
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError{errno});
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
  return read_file_prefix(path, std::numeric_limits<std::size_t>::max());
}

std::expected<std::filesystem::path, OsError> resolve_final_path(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return std::unexpected(OsError{errno});
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) return std::unexpected(OsError{ec.value()});
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return std::unexpected(OsError{ELOOP});
}

}  // namespace zarvok::platform
