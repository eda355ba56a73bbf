#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zarvok::base {
namespace {

// How many default temporary names are tried when one is taken (a left-over of a process that died).
constexpr int kDefaultNameAttempts = 16;

std::atomic<unsigned long long> temp_counter{0};

std::string error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

std::unexpected<AtomicWriteError> failure(AtomicWriteError::Kind kind, const std::filesystem::path& path, int error) {
  return std::unexpected(AtomicWriteError{kind, path, {}, {}, error});
}

int close_keeping_errno(int fd) {
  const int saved = errno;
  const int result = ::close(fd);
  errno = saved;
  return result;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;  // the system took nothing and gave no reason
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string AtomicWriteError::reason() const {
  switch (kind) {
    case Kind::NotAFileName:
      return "not a file name";
    case Kind::BadTemporaryName:
      return "bad temporary name " + temporary_name;
    default:
      return error_text(code);
  }
}

std::string AtomicWriteError::text() const {
  switch (kind) {
    case Kind::NotAFileName:
    case Kind::BadTemporaryName:
      return fmt::format("cannot replace {}: {}", path.string(), reason());
    case Kind::CreateTemporary:
      return fmt::format("cannot create temporary file {}: {}", path.string(), reason());
    case Kind::Write:
      return fmt::format("cannot write {}: {}", path.string(), reason());
    case Kind::Sync:
      return fmt::format("cannot sync {}: {}", path.string(), reason());
    case Kind::Close:
      return fmt::format("cannot close {}: {}", path.string(), reason());
    case Kind::Rename:
      return fmt::format("cannot rename {} to {}: {}", path.string(), target.string(), reason());
    case Kind::OpenFolder:
      return fmt::format("cannot open folder {}: {}", path.string(), reason());
    case Kind::SyncFolder:
      return fmt::format("cannot sync folder {}: {}", path.string(), reason());
  }
  return reason();
}

std::expected<void, AtomicWriteError> atomic_write_file(const std::filesystem::path& path, std::string_view contents,
                                                        const AtomicWriteOptions& options) {
  using Kind = AtomicWriteError::Kind;
  if (!path.has_filename()) return std::unexpected(AtomicWriteError{Kind::NotAFileName, path});
  if (options.temp_name.find('/') != std::string::npos || options.temp_name == "." || options.temp_name == "..") {
    return std::unexpected(AtomicWriteError{Kind::BadTemporaryName, path, {}, options.temp_name});
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

  // 1. A new temporary file beside the target, never an existing one and never through a link.
  std::filesystem::path temp;
  int fd = -1;
  const int attempts = options.temp_name.empty() ? kDefaultNameAttempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const std::string name = options.temp_name.empty()
                                 ? fmt::format("{}.tmp-{}-{}", path.filename().string(), ::getpid(),
                                               temp_counter.fetch_add(1, std::memory_order_relaxed))
                                 : options.temp_name;
    temp = folder / name;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return failure(Kind::CreateTemporary, temp, errno);

  auto abandon = [&](std::unexpected<AtomicWriteError> error) {
    ::unlink(temp.c_str());
    return error;
  };

  // 2. Contents, flushed to the disk before the name can point at them.
  if (!write_all(fd, contents)) {
    auto error = failure(Kind::Write, temp, errno);
    close_keeping_errno(fd);
    return abandon(std::move(error));
  }
  if (fsync_retrying(fd) != 0) {
    auto error = failure(Kind::Sync, temp, errno);
    close_keeping_errno(fd);
    return abandon(std::move(error));
  }
  // A failed close is not retried: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return abandon(failure(Kind::Close, temp, errno));

  // 3. The switch: readers see either the old file or the new one, never a part.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return abandon(std::unexpected(AtomicWriteError{Kind::Rename, temp, path, {}, errno}));
  }

  // 4. The folder entry itself, so the new name survives a crash.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failure(Kind::OpenFolder, folder, errno);
  // Some file systems cannot sync a folder (EINVAL); there is nothing more to do on those.
  const bool synced = fsync_retrying(dir) == 0 || errno == EINVAL;
  const int sync_error = errno;
  ::close(dir);
  if (!synced) return failure(Kind::SyncFolder, folder, sync_error);
  return {};
}

}  // namespace zarvok::base
