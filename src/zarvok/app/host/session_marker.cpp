#include "zarvok/app/host/session_marker.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/sync.hpp"
#include "base/unicode_space.hpp"
#include "platform/file_io.hpp"

namespace zarvok::app {

namespace {

std::atomic<std::uint64_t> log_offset{0};
std::atomic<bool> fatal_error{false};
base::Guarded<std::optional<std::filesystem::path>> user_folder;

void report_marker_failure(std::string_view error) {
  base::log_line(base::LogLevel::warn, "zarvok::app", fmt::format("session log: {}: {}", kSessionMarkerName, error));
}

std::optional<std::uint64_t> parse_offset(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return base::parse_uint<std::uint64_t>(text);
}

// The marker's name holds something other than a regular file (a pipe, a device, a folder, a link): not ours to
// read, replace or delete. The reason, as the system would word it.
std::optional<platform::OsError> foreign_marker(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return platform::OsError{S_ISLNK(st.st_mode) ? ELOOP : platform::OsError::kNotRegularFile};
}

}  // namespace

std::uint64_t measure_session_log(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat((folder / kSessionLogName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void set_session_log_offset(std::uint64_t offset) { log_offset.store(offset); }
std::uint64_t session_log_offset() { return log_offset.load(); }

bool store_user_folder(const std::filesystem::path& folder) {
  return user_folder.with([&](std::optional<std::filesystem::path>& stored) {
    if (stored) return false;
    stored = folder;
    return true;
  });
}

std::optional<std::filesystem::path> stored_user_folder() { return *user_folder.lock(); }

void set_fatal_error_reported() { fatal_error.store(true); }
bool fatal_error_reported() { return fatal_error.load(); }

bool is_good_end(std::uint8_t exit_code) { return (exit_code & ~4u) == 0 && !fatal_error_reported(); }

void write_session_marker(const std::filesystem::path& folder, std::string_view state) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return report_marker_failure(ec.message());
  const std::filesystem::path path = folder / kSessionMarkerName;
  if (const auto foreign = foreign_marker(path)) return report_marker_failure(foreign->text());
  // Replaced whole: a kill or a full disk mid-write leaves the previous state, never an empty marker.
  if (auto written = base::atomic_write_file(path, fmt::format("{} {}\n", state, session_log_offset())); !written) {
    // The marker's report gives the system's text alone, without the step and the path.
    report_marker_failure(written.error().reason());
  }
}

void end_session_marker(const std::filesystem::path& folder, bool failed) {
  if (failed) return write_session_marker(folder, kMarkerError);
  const std::filesystem::path path = folder / kSessionMarkerName;
  if (foreign_marker(path)) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void watch_app_exit(std::span<const std::uint8_t> exit_codes) {
  if (exit_codes.empty()) return;
  const auto folder = stored_user_folder();
  if (!folder) return;
  write_session_marker(*folder, is_good_end(exit_codes.back()) ? kMarkerLeaving : kMarkerError);
}

std::optional<PreviousSession> read_previous_session_marker(const std::filesystem::path& folder) {
  const auto bytes = platform::read_file_prefix(folder / kSessionMarkerName, 4096);
  if (!bytes) return std::nullopt;
  const std::string_view text = base::trim_unicode_space(*bytes);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view state = text.substr(0, blank);
  const auto offset = parse_offset(base::trim_unicode_space(text.substr(blank + 1)));
  if (!offset) return std::nullopt;
  PreviousSession previous;
  if (state == kMarkerOpen) {
    previous.label = "queda";
  } else if (state == kMarkerError) {
    previous.label = "erro";
  } else {
    return std::nullopt;
  }
  previous.log_offset = *offset;

  for (std::string_view name : {kSessionLogName, kSessionLogOldName}) {
    auto file = platform::open_regular_file(folder / name, O_RDONLY);
    if (!file) continue;
    const int fd = file->get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t start = *offset > size ? 0 : *offset;
    if (size - start > kPreviousLogTail) start = size - kPreviousLogTail;
    previous.log_tail.resize(static_cast<std::size_t>(size - start));
    std::size_t got = 0;
    while (got < previous.log_tail.size()) {
      const ssize_t n =
          ::pread(fd, previous.log_tail.data() + got, previous.log_tail.size() - got, static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    previous.log_tail.resize(got);
    break;
  }
  return previous;
}

}  // namespace zarvok::app
