// Positioned reads of container files. A file system opens each container once and every thread reads it through
// pread, so no thread ever moves another's file position and the descriptor count stays at one per container
// however many threads read; the descriptors close with the file system.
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

// Opens a container for positioned reads; one swapped for a pipe or a device is refused without blocking.
FsResult<platform::UniqueFd> open_container(const std::string& file) {
  auto opened = platform::open_regular_file(file, O_RDONLY);
  if (!opened) return fs_error(FsError::io(file, opened.error().text()));
  return std::move(*opened);
}

// Up to `length` bytes at `offset` of an open file (fewer at its end).
FsResult<Bytes> read_span_fd(int fd, const std::string& file, std::uint64_t offset, std::uint64_t length) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX))
    return fs_error(FsError::of(FsError::Kind::OffsetOutOfRange, file));
  // Never allocate more than the file can give.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fs_error(FsError::io(file, platform::error_text(errno)));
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
    const ssize_t n = ::pread(fd, out.data() + got, piece, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs_error(FsError::io(file, platform::error_text(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

FsResult<Bytes> exactly(FsResult<Bytes> bytes, const std::string& file, std::uint64_t length) {
  if (bytes && bytes->size() < length) return fs_error(FsError::of(FsError::Kind::ShortRead, file));
  return bytes;
}

}  // namespace

FsResult<int> detail::DescriptorTable::get(const std::string& file) {
  {
    std::shared_lock guard(lock_);
    if (auto it = fds_.find(file); it != fds_.end()) return it->second.get();
  }
  auto opened = open_container(file);
  if (!opened) return std::unexpected(opened.error());
  std::unique_lock guard(lock_);
  // When another thread opened it meanwhile, its descriptor stays and this one is closed.
  auto [it, inserted] = fds_.try_emplace(file, std::move(*opened));
  return it->second.get();
}

FsResult<Bytes> read_file_span(detail::DescriptorTable& fds, const std::string& file, std::uint64_t offset,
                               std::uint64_t length) {
  auto fd = fds.get(file);
  if (!fd) return std::unexpected(fd.error());
  return read_span_fd(*fd, file, offset, length);
}

FsResult<Bytes> read_exact_at(detail::DescriptorTable& fds, const std::string& file, std::uint64_t offset,
                              std::uint64_t length) {
  return exactly(read_file_span(fds, file, offset, length), file, length);
}

FsResult<Bytes> read_exact_at(const std::string& file, std::uint64_t offset, std::uint64_t length) {
  auto fd = open_container(file);
  if (!fd) return std::unexpected(fd.error());
  return exactly(read_span_fd(fd->get(), file, offset, length), file, length);
}

// ---------------------------------------------------------------------------------------------------------------
// Reading a range in pieces.

namespace detail {

PieceCursor::PieceCursor(Fetch fetch, std::uint64_t begin, std::uint64_t end)
    : fetch_(std::move(fetch)), pos_(begin), end_(std::max(begin, end)) {}

PieceCursor PieceCursor::over_file(const std::string& path, std::uint64_t begin, std::uint64_t end) {
  // One descriptor for the whole walk, opened by the first piece.
  auto fd = std::make_shared<std::optional<platform::UniqueFd>>();
  return PieceCursor(
      [path, fd](std::uint64_t offset, std::uint64_t length) -> FsResult<Bytes> {
        if (!*fd) {
          auto opened = open_container(path);
          if (!opened) return std::unexpected(opened.error());
          fd->emplace(std::move(*opened));
        }
        return exactly(read_span_fd((*fd)->get(), path, offset, length), path, length);
      },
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
