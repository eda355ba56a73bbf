#include "zarvok/app/host/session_marker.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/unicode_space.hpp"
#include "platform/file_io.hpp"

namespace zarvok::app {

namespace {

std::atomic<std::uint64_t> log_offset{0};
std::atomic<bool> fatal_error{false};
std::mutex folder_mutex;
std::optional<std::filesystem::path> user_folder;

void report_marker_failure(std::string_view error) {
  fmt::print(stderr, "session log: {}: {}\n", kSessionMarkerName, error);
}

std::optional<std::uint64_t> parse_offset(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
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
  std::lock_guard lock(folder_mutex);
  if (user_folder) return false;
  user_folder = folder;
  return true;
}

std::optional<std::filesystem::path> stored_user_folder() {
  std::lock_guard lock(folder_mutex);
  return user_folder;
}

void set_fatal_error_reported() { fatal_error.store(true); }
bool fatal_error_reported() { return fatal_error.load(); }

bool is_good_end(std::uint8_t exit_code) { return (exit_code & ~4u) == 0 && !fatal_error_reported(); }

void write_session_marker(const std::filesystem::path& folder, std::string_view state) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return report_marker_failure(ec.message());
  const std::filesystem::path path = folder / kSessionMarkerName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return report_marker_failure(platform::error_text(errno));
  platform::UniqueFd file(fd);
  if (auto written = platform::write_fully(fd, fmt::format("{} {}\n", state, session_log_offset())); !written) {
    return report_marker_failure(written.error().text());
  }
  if (const int closed = file.reset(); closed != 0) report_marker_failure(platform::error_text(closed));
}

void end_session_marker(const std::filesystem::path& folder, bool failed) {
  if (failed) return write_session_marker(folder, kMarkerError);
  std::error_code ec;
  std::filesystem::remove(folder / kSessionMarkerName, ec);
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
    const int fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    platform::UniqueFd file(fd);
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
