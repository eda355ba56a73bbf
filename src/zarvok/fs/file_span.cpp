// Positioned reads of container files. Each container is opened once for the whole process and every thread
// reads it through pread, so no thread ever moves another's file position and the descriptor count stays at one
// per container however many threads read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "platform/file_io.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {

std::string FsError::text() const {
  switch (kind) {
    case Kind::Io:
      return fmt::format("{}: {}", path, detail);
    case Kind::ShortRead:
      return fmt::format("short read in {}", path);
    case Kind::RangeOverflow:
      return fmt::format("range overflows in {}", path);
    case Kind::OffsetOutOfRange:
      return fmt::format("{}: offset out of range", path);
    case Kind::NotNpk:
      return fmt::format("not an NPK: {}", path);
    case Kind::EncryptedIndex:
      return fmt::format("encrypted NPK index: {}", path);
    case Kind::UnsupportedMode:
      return fmt::format("NPK mode {} not supported: {}", number, path);
    case Kind::IndexOutOfRange:
      return fmt::format("NPK index out of range: {}", path);
    case Kind::NamesMismatch:
      return fmt::format("NPK names do not match its index: {}", path);
    case Kind::MemberOutOfRange:
      return fmt::format("NPK member out of range: {}", name);
    case Kind::EncryptedMember:
      return fmt::format("encrypted NPK member: {}", name);
    case Kind::UnsupportedCompression:
      return fmt::format("NPK compression {} not supported: {}", number, name);
    case Kind::MemberDamaged:
      return fmt::format("NPK member damaged: {}", name);
    case Kind::NotVolume:
      return fmt::format("not a Zarvok resource volume: {}", path);
    case Kind::VolumeMemberOutOfRange:
      return fmt::format("member out of range in {}: {}", path, name);
    case Kind::NotCodePack:
      return fmt::format("not a Zarvok code pack: {}", path);
    case Kind::TooLargeToHold:
      return fmt::format("index too large to hold: {}", path);
    case Kind::MalformedManifest:
      return fmt::format("malformed {}: {}", path, detail);
    case Kind::NotUtf8:
      return fmt::format("{}: stream did not contain valid UTF-8", path);
  }
  return detail;
}

namespace {

constexpr std::size_t kReadPiece = 4u << 20;

struct DescriptorTable {
  std::shared_mutex lock;
  std::unordered_map<std::string, int> fds;  // kept open for the life of the process
};

DescriptorTable& descriptors() {
  static auto* table = new DescriptorTable;  // outlives every thread that may still read at exit
  return *table;
}

FsResult<int> descriptor_for(const std::string& file) {
  auto& table = descriptors();
  {
    std::shared_lock guard(table.lock);
    if (auto it = table.fds.find(file); it != table.fds.end()) return it->second;
  }
  // A container swapped for a pipe or a device is refused without blocking.
  auto opened = platform::open_regular_file(file, O_RDONLY);
  if (!opened) return fs_error(FsError::io(file, opened.error().text()));
  const int fd = opened->release();
  std::unique_lock guard(table.lock);
  auto [it, inserted] = table.fds.emplace(file, fd);
  if (!inserted) ::close(fd);  // another thread opened it meanwhile
  return it->second;
}

}  // namespace

FsResult<Bytes> read_file_span(const std::string& file, std::uint64_t offset, std::uint64_t length) {
  auto fd = descriptor_for(file);
  if (!fd) return std::unexpected(fd.error());
  if (offset > static_cast<std::uint64_t>(INT64_MAX))
    return fs_error(FsError::of(FsError::Kind::OffsetOutOfRange, file));
  // Never allocate more than the file can give.
  struct stat st {};
  if (::fstat(*fd, &st) != 0) return fs_error(FsError::io(file, platform::error_text(errno)));
  const off_t size = st.st_size;
  const std::uint64_t avail = offset < static_cast<std::uint64_t>(size) ? static_cast<std::uint64_t>(size) - offset : 0;
  Bytes out;
  try {
    out.resize(static_cast<std::size_t>(std::min(length, avail)));
  } catch (const std::bad_alloc&) {
    return fs_error(FsError::io(file, platform::error_text(ENOMEM)));
  }
  std::size_t got = 0;
  while (got < out.size()) {
    // Pieces of at most 4 MiB: one huge request reads a cold file several times slower than a stream of
    // requests the kernel's read-ahead can run ahead of.
    const std::size_t piece = std::min<std::size_t>(out.size() - got, kReadPiece);
    const ssize_t n = ::pread(*fd, out.data() + got, piece, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs_error(FsError::io(file, platform::error_text(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

FsResult<Bytes> read_exact_at(const std::string& file, std::uint64_t offset, std::uint64_t length) {
  auto bytes = read_file_span(file, offset, length);
  if (!bytes) return bytes;
  if (bytes->size() < length) return fs_error(FsError::of(FsError::Kind::ShortRead, file));
  return bytes;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading a range in pieces.

namespace detail {

PieceCursor::PieceCursor(Fetch fetch, std::uint64_t begin, std::uint64_t end)
    : fetch_(std::move(fetch)), pos_(begin), end_(std::max(begin, end)) {}

PieceCursor PieceCursor::over_file(const std::string& path, std::uint64_t begin, std::uint64_t end) {
  return PieceCursor([path](std::uint64_t offset, std::uint64_t length) { return read_exact_at(path, offset, length); },
                     begin, end);
}

PieceCursor PieceCursor::over_bytes(std::span<const std::uint8_t> bytes) {
  return PieceCursor(
      [bytes](std::uint64_t offset, std::uint64_t length) -> FsResult<Bytes> {
        const auto piece = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        return Bytes(piece.begin(), piece.end());
      },
      0, bytes.size());
}

FsResult<bool> PieceCursor::fill() {
  if (at_ < piece_.size()) return true;
  if (pos_ >= end_) return false;
  const std::uint64_t n = std::min(kPiece, end_ - pos_);
  auto piece = fetch_(pos_, n);
  if (!piece) return std::unexpected(piece.error());
  piece_ = std::move(*piece);
  at_ = 0;
  pos_ += n;
  return !piece_.empty();
}

FsResult<bool> PieceCursor::take(std::span<std::uint8_t> out) {
  if (out.size() > remaining()) return false;
  std::size_t got = 0;
  while (got < out.size()) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return false;
    const std::size_t n = std::min(out.size() - got, piece_.size() - at_);
    std::memcpy(out.data() + got, piece_.data() + at_, n);
    at_ += n;
    got += n;
  }
  return true;
}

FsResult<bool> PieceCursor::skip_zeros() {
  for (;;) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return false;
    while (at_ < piece_.size() && piece_[at_] == 0) ++at_;
    if (at_ < piece_.size()) return true;
  }
}

FsResult<bool> PieceCursor::take_until_zero(std::string& out, std::uint64_t limit) {
  for (;;) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return true;
    const auto* start = piece_.data() + at_;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(start, 0, piece_.size() - at_));
    const std::size_t n = zero ? static_cast<std::size_t>(zero - start) : piece_.size() - at_;
    if (n > limit || out.size() > limit - n) return false;
    out.append(reinterpret_cast<const char*>(start), n);
    at_ += n;
    if (zero) return true;
  }
}

}  // namespace detail
}  // namespace zarvok::fs
