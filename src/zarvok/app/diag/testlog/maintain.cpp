// Maintenance of the test-log folder: finished files are compressed into gzip files, old ones deleted.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/file_io.hpp"
#include "zarvok/app/diag/testlog/posix.hpp"
#include "zarvok/app/diag/testlog/writer.hpp"

namespace zarvok::app {

namespace {

constexpr std::size_t kMaxListedEntries = 4096;
constexpr std::size_t kChunk = 65536;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_stem_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

TestLogError system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return TestLogError{error == ENOENT ? TestLogError::Kind::not_found : TestLogError::Kind::io,
                      fmt::format("cannot {} {}: {}", what, path.string(), platform::error_text(error))};
}

// The first error of a pass is kept; later ones are dropped.
struct Notes {
  std::optional<TestLogError> first;
  void note(TestLogError error) {
    if (!first) first = std::move(error);
  }
  TestLogResult result() {
    if (first) return std::unexpected(std::move(*first));
    return {};
  }
};

bool keep_going(const std::atomic<bool>& enabled, const std::atomic<bool>& stop) {
  return enabled.load(std::memory_order_acquire) && !stop.load(std::memory_order_acquire);
}

struct Listing {
  std::vector<std::filesystem::path> plain;
  std::vector<std::filesystem::path> compressed;
};

std::expected<Listing, TestLogError> list_folder(const std::filesystem::path& folder,
                                                 const std::optional<std::filesystem::path>& own_file) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::unexpected(system_error("list", folder, errno));
  Listing listing;
  std::size_t seen = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) return std::unexpected(system_error("list", folder, error));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (++seen > kMaxListedEntries) {
      ::closedir(dir);
      break;
    }
    const TestLogFileKind kind = test_log_file_kind(name);
    if (kind == TestLogFileKind::other) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    std::filesystem::path path = folder / std::string(name);
    if (kind == TestLogFileKind::compressed) {
      listing.compressed.push_back(std::move(path));
    } else if (!own_file || path != *own_file) {
      listing.plain.push_back(std::move(path));
    }
  }
  std::sort(listing.plain.begin(), listing.plain.end());
  std::sort(listing.compressed.begin(), listing.compressed.end());
  return listing;
}

std::string without_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::string text = path.string();
  return text.substr(0, text.size() - suffix.size());
}

// Claims a file and deletes it; busy or gone files are left alone.
void claim_and_delete(const std::filesystem::path& path, Notes& notes) {
  auto claim = claim_test_log_file(path);
  if (auto* error = std::get_if<TestLogError>(&claim)) {
    notes.note(std::move(*error));
  } else if (std::holds_alternative<platform::FileLock>(claim)) {
    if (::unlink(path.c_str()) != 0) notes.note(system_error("delete", path, errno));
  }
}

// Deletes the oldest entries of a sorted list beyond the newest `keep`.
void keep_newest(const std::vector<std::filesystem::path>& sorted, std::size_t keep, const std::atomic<bool>& enabled,
                 const std::atomic<bool>& stop, Notes& notes) {
  if (sorted.size() <= keep) return;
  const std::size_t excess = sorted.size() - keep;
  for (std::size_t i = 0; i < excess && keep_going(enabled, stop); ++i) claim_and_delete(sorted[i], notes);
}

// Compresses one claimed plain file through "<stem>.jsonl.gz.part". True when the compressed file is in place.
bool compress_one(const std::filesystem::path& plain, int source, const std::atomic<bool>& enabled,
                  const std::atomic<bool>& stop, Notes& notes, std::filesystem::path& compressed_out) {
  const std::string stem = without_suffix(plain, ".jsonl");
  const std::filesystem::path compressed = stem + ".jsonl.gz";
  const std::filesystem::path temporary = stem + ".jsonl.gz.part";

  struct stat info {};
  if (::lstat(compressed.c_str(), &info) == 0) {
    notes.note(TestLogError{TestLogError::Kind::already_exists, "testlog gzip already exists"});
    return false;
  }
  if (::lstat(temporary.c_str(), &info) == 0) {
    // A left-over of a pass that died, unless another process is compressing this file right now.
    auto claim = claim_test_log_file(temporary);
    if (std::holds_alternative<ClaimBusyOrGone>(claim)) return false;
    if (auto* error = std::get_if<TestLogError>(&claim)) {
      notes.note(std::move(*error));
      return false;
    }
    if (::unlink(temporary.c_str()) != 0) {
      notes.note(system_error("delete", temporary, errno));
      return false;
    }
  } else if (errno != ENOENT) {
    notes.note(system_error("inspect", temporary, errno));
    return false;
  }

  auto created = platform::create_new_file(temporary);
  if (!created) {
    notes.note(TestLogError{created.error() == EEXIST ? TestLogError::Kind::already_exists : TestLogError::Kind::io,
                            created.error().message()});
    return false;
  }
  auto target = platform::lock_open_file(*created, platform::LockMode::exclusive, platform::LockWait::try_once);
  if (!target) {
    if (target.error().locked()) {
      notes.note(TestLogError{TestLogError::Kind::would_block, "new gzip was claimed"});
    } else {
      notes.note(TestLogError{TestLogError::Kind::io, target.error().message()});
    }
    return false;  // the file stays for a later pass to clear as a left-over
  }

  auto outcome = gzip_test_log(source, target->fd(), enabled, stop);
  if (!outcome) {
    (void)::unlink(temporary.c_str());
    notes.note(outcome.error());
    return false;
  }
  if (*outcome == GzipOutcome::aborted) {
    if (::unlink(temporary.c_str()) != 0) notes.note(system_error("delete", temporary, errno));
    return false;
  }
  if (::rename(temporary.c_str(), compressed.c_str()) != 0) {
    notes.note(system_error("rename", temporary, errno));
    return false;
  }
  if (::unlink(plain.c_str()) != 0) {
    notes.note(system_error("delete", plain, errno));
    return false;
  }
  compressed_out = compressed;
  return true;
}

const char* zlib_status_name(int status) {
  switch (status) {
    case Z_ERRNO:
      return "ErrNo";
    case Z_STREAM_ERROR:
      return "Stream";
    case Z_DATA_ERROR:
      return "Data";
    case Z_MEM_ERROR:
      return "Mem";
    case Z_BUF_ERROR:
      return "Buf";
    case Z_VERSION_ERROR:
      return "Version";
    default:
      return "Param";
  }
}

}  // namespace

TestLogFileKind test_log_file_kind(std::string_view name) {
  TestLogFileKind kind;
  std::string_view stem;
  if (name.ends_with(".jsonl.gz") && name.size() >= 26 && name.size() <= 65) {
    kind = TestLogFileKind::compressed;
    stem = name.substr(0, name.size() - 9);
  } else if (name.ends_with(".jsonl") && name.size() >= 23 && name.size() <= 62) {
    kind = TestLogFileKind::plain;
    stem = name.substr(0, name.size() - 6);
  } else {
    return TestLogFileKind::other;
  }
  if (stem.size() < 21) return TestLogFileKind::other;
  for (std::size_t i = 0; i < 15; ++i) {
    const bool ok = (i == 8) ? stem[i] == '-' : is_digit(stem[i]);
    if (!ok) return TestLogFileKind::other;
  }
  if (stem[15] != '-' || stem.substr(16, 4) != kTestLogRuntimeTag || stem[20] != '-') return TestLogFileKind::other;
  for (std::size_t i = 16; i < stem.size(); ++i) {
    if (!is_stem_char(stem[i])) return TestLogFileKind::other;
  }
  return kind;
}

ClaimResult claim_test_log_file(const std::filesystem::path& path) {
  if (!path.has_parent_path()) return TestLogError{TestLogError::Kind::other, "testlog has no folder"};
  auto coordination_fd = open_coordination_file(path.parent_path());
  if (!coordination_fd) return coordination_fd.error();
  // The coordination lock lasts only for the claim: it is released when `coordination` goes out of scope.
  auto coordination =
      platform::lock_open_file(*coordination_fd, platform::LockMode::exclusive, platform::LockWait::try_once);
  if (!coordination) {
    if (coordination.error().locked()) return ClaimBusyOrGone{};
    return TestLogError{TestLogError::Kind::io, coordination.error().message()};
  }

  // Opened without blocking: anything but a regular file (a pipe, a device, a link) is not ours to touch.
  auto opened = platform::open_regular_file(path, O_RDONLY | O_NOFOLLOW);
  if (!opened) {
    const int code = opened.error().code;
    if (code == ENOENT || code == ELOOP || code == platform::OsError::kNotRegularFile) return ClaimBusyOrGone{};
    return system_error("open", path, code);
  }
  auto file = platform::lock_open_file(opened->release(), platform::LockMode::exclusive, platform::LockWait::try_once);
  if (!file) {
    if (file.error().locked()) return ClaimBusyOrGone{};
    return TestLogError{TestLogError::Kind::io, file.error().message()};
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return ClaimBusyOrGone{};  // moved away in between
  return std::move(*file);
}

std::expected<GzipOutcome, TestLogError> gzip_test_log(int source, int target, const std::atomic<bool>& enabled,
                                                       const std::atomic<bool>& stop) {
  static constexpr std::array<unsigned char, 10> kHeader = {0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0, 0, 0xff};
  auto write_bytes = [&](const void* data, std::size_t size) -> std::expected<void, TestLogError> {
    auto written = write_all(target, std::string_view(static_cast<const char*>(data), size));
    if (!written.error.empty()) {
      return std::unexpected(TestLogError{TestLogError::Kind::io, "cannot write compressed testlog: " + written.error});
    }
    return {};
  };
  if (auto r = write_bytes(kHeader.data(), kHeader.size()); !r) return std::unexpected(r.error());

  z_stream stream{};
  if (const int status = deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); status != Z_OK) {
    return std::unexpected(
        TestLogError{TestLogError::Kind::other, std::string("testlog compression: ") + zlib_status_name(status)});
  }
  struct End {
    z_stream* s;
    ~End() { deflateEnd(s); }
  } end{&stream};

  std::vector<unsigned char> input(kChunk);
  std::vector<unsigned char> output(kChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint32_t count = 0;
  bool finished = false;
  while (enabled.load(std::memory_order_acquire)) {
    if (stop.load(std::memory_order_acquire)) return GzipOutcome::aborted;
    ssize_t n;
    do {
      n = ::read(source, input.data(), input.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      return std::unexpected(
          TestLogError{TestLogError::Kind::io, "cannot read testlog: " + platform::error_text(errno)});
    }
    const auto size = static_cast<std::size_t>(n);
    crc = crc32(crc, input.data(), static_cast<uInt>(size));
    count += static_cast<std::uint32_t>(size);
    const int flush = size == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(size);
    for (;;) {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      const uInt in_before = stream.avail_in;
      const int status = deflate(&stream, flush);
      const std::size_t produced = output.size() - stream.avail_out;
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        return std::unexpected(
            TestLogError{TestLogError::Kind::other, std::string("testlog compression: ") + zlib_status_name(status)});
      }
      if (produced > 0) {
        if (auto r = write_bytes(output.data(), produced); !r) return std::unexpected(r.error());
      }
      if (status == Z_STREAM_END) {
        finished = true;
        break;
      }
      // The chunk is consumed and nothing is pending: read the next one.
      if (flush == Z_NO_FLUSH && stream.avail_in == 0 && (stream.avail_out != 0 || produced == 0)) break;
      if (produced == 0 && stream.avail_in == in_before) {
        return std::unexpected(TestLogError{TestLogError::Kind::other, "testlog compressor stalled"});
      }
    }
    if (finished) break;
    if (!enabled.load(std::memory_order_acquire)) return GzipOutcome::aborted;
  }
  if (!finished) return GzipOutcome::aborted;

  const auto final_crc = static_cast<std::uint32_t>(crc);
  const std::array<unsigned char, 8> trailer = {
      static_cast<unsigned char>(final_crc),       static_cast<unsigned char>(final_crc >> 8),
      static_cast<unsigned char>(final_crc >> 16), static_cast<unsigned char>(final_crc >> 24),
      static_cast<unsigned char>(count),           static_cast<unsigned char>(count >> 8),
      static_cast<unsigned char>(count >> 16),     static_cast<unsigned char>(count >> 24)};
  if (auto r = write_bytes(trailer.data(), trailer.size()); !r) return std::unexpected(r.error());
  return GzipOutcome::done;
}

TestLogResult maintain_test_logs(TestLogWriter& writer, const std::atomic<bool>& enabled,
                                 const std::atomic<bool>& stop) {
  if (!keep_going(enabled, stop)) return {};
  auto listing = list_folder(writer.folder(), writer.current_path());
  if (!listing) return std::unexpected(listing.error());
  Notes notes;

  std::optional<std::filesystem::path> done;
  for (const auto& plain : listing->plain) {
    auto claim = claim_test_log_file(plain);
    if (auto* error = std::get_if<TestLogError>(&claim)) {
      notes.note(std::move(*error));
    } else if (auto* file = std::get_if<platform::FileLock>(&claim)) {
      std::filesystem::path compressed;
      if (compress_one(plain, file->fd(), enabled, stop, notes, compressed)) {
        done = plain;
        listing->compressed.push_back(compressed);
        std::sort(listing->compressed.begin(), listing->compressed.end());
        break;  // one file per pass
      }
    }
    if (!keep_going(enabled, stop)) break;
  }

  if (done) std::erase(listing->plain, *done);
  keep_newest(listing->compressed, kTestLogKeepFiles, enabled, stop, notes);
  // Finished files that were never compressed (maintenance did not get to run) are bounded the same way.
  keep_newest(listing->plain, kTestLogKeepFiles, enabled, stop, notes);
  return notes.result();
}

TestLogResult TestLogWriter::prune(const std::atomic<bool>& stop) {
  if (stop.load(std::memory_order_acquire)) return {};
  auto listing = list_folder(folder_, current_path());
  if (!listing) return std::unexpected(listing.error());
  static const std::atomic<bool> always{true};
  Notes notes;
  keep_newest(listing->compressed, kTestLogKeepFiles, always, stop, notes);
  keep_newest(listing->plain, kTestLogKeepFiles, always, stop, notes);
  return notes.result();
}

}  // namespace zarvok::app
