// Asset names: the normal form, the loose-file rule, the name hash and the seeded hash of the name indexes.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/strings.hpp"
#include "platform/file_io.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {

std::string normalize_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    c = base::ascii_lower(c);
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (!out.empty() && out.front() == '/') out.erase(0, 1);
  return out;
}

std::variant<std::string_view, std::string> normalize_path_if_needed(std::string_view path) {
  bool normal = path.empty() || path.front() != '/';
  for (std::size_t i = 0; normal && i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' || (c >= 'A' && c <= 'Z') || (c == '/' && i + 1 < path.size() && path[i + 1] == '/')) normal = false;
  }
  if (normal) return path;
  return normalize_path(path);
}

std::string_view view_of(const std::variant<std::string_view, std::string>& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::get<std::string_view>(v);
}

namespace detail {

bool acceptable_loose_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find(':') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  return true;
}

namespace {

using platform::OsError;
using platform::UniqueFd;

// Open flags of the last step: never blocks on a pipe or a device, never becomes the controlling terminal.
constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// Links followed on one walk, as the kernel allows.
constexpr int kMaxLinks = 40;

// Keeps a descriptor only when it names a regular file, and makes its reads block as usual again.
std::expected<UniqueFd, OsError> regular_only(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(OsError{errno});
  if (!S_ISREG(st.st_mode)) return std::unexpected(OsError{OsError::kNotRegularFile});
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return std::unexpected(OsError{errno});
  return fd;
}

std::expected<UniqueFd, OsError> open_folder(std::string_view folder) {
  const std::string text(folder.empty() ? "." : folder);
  const int fd = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError{errno});
  return UniqueFd(fd);
}

}  // namespace

std::expected<UniqueFd, OsError> open_beneath_walk(std::string_view folder, std::string_view name) {
  auto root = open_folder(folder);
  if (!root) return std::unexpected(root.error());
  // The folders walked so far, the root first; ".." steps back one and may never leave the root.
  std::vector<UniqueFd> folders;
  folders.push_back(std::move(*root));
  // Components still to walk, the next one last; a link's target replaces the link's component.
  std::vector<std::string> pending;
  for (auto& part : base::split(name, '/')) pending.emplace_back(part);
  std::reverse(pending.begin(), pending.end());
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") {
      if (pending.empty()) return std::unexpected(OsError{OsError::kNotRegularFile});  // "a/" names a folder
      continue;
    }
    if (part == "..") {
      if (folders.size() == 1) return std::unexpected(OsError{EXDEV});
      folders.pop_back();
      if (pending.empty()) return std::unexpected(OsError{OsError::kNotRegularFile});
      continue;
    }
    const int here = folders.back().get();
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(here, part.c_str(), target, sizeof target);
    if (n >= 0) {
      if (++links > kMaxLinks) return std::unexpected(OsError{ELOOP});
      if (static_cast<std::size_t>(n) == sizeof target) return std::unexpected(OsError{ENAMETOOLONG});
      const std::string_view link(target, static_cast<std::size_t>(n));
      if (link.empty()) return std::unexpected(OsError{ENOENT});
      if (link.front() == '/') return std::unexpected(OsError{EXDEV});  // absolute targets are never followed
      auto parts = base::split(link, '/');
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.emplace_back(*it);
      continue;
    }
    if (errno != EINVAL) return std::unexpected(OsError{errno});
    // Not a link when asked; O_NOFOLLOW refuses one swapped in since.
    if (pending.empty()) {
      const int fd = ::openat(here, part.c_str(), kFileFlags | O_NOFOLLOW);
      if (fd < 0) return std::unexpected(OsError{errno == EISDIR || errno == ENXIO ? OsError::kNotRegularFile : errno});
      return regular_only(UniqueFd(fd));
    }
    const int fd = ::openat(here, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(OsError{errno});
    folders.emplace_back(fd);
  }
  return std::unexpected(OsError{OsError::kNotRegularFile});
}

std::expected<UniqueFd, OsError> open_beneath(std::string_view folder, std::string_view name) {
  auto dir = open_folder(folder);
  if (!dir) return std::unexpected(dir.error());
  open_how how{};
  how.flags = kFileFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string rel(name);
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir->get(), rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  if (fd < 0) {
    if (errno == ENOSYS) return open_beneath_walk(folder, name);
    return std::unexpected(OsError{errno == EISDIR || errno == ENXIO ? OsError::kNotRegularFile : errno});
  }
  return regular_only(UniqueFd(static_cast<int>(fd)));
}

std::optional<Bytes> read_whole_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kLargestLooseFile) return std::nullopt;
  try {
    Bytes out(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    // A file that grew while we read it: take the rest too, up to the same limit.
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      if (out.size() + static_cast<std::size_t>(n) > kLargestLooseFile) return std::nullopt;
      out.insert(out.end(), chunk, chunk + n);
    }
    if (out.capacity() != out.size()) out.shrink_to_fit();
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Bytes> read_loose(std::string_view folder, std::string_view name) {
  if (!acceptable_loose_name(name)) return std::nullopt;
  auto fd = open_beneath(folder, name);
  if (!fd) return std::nullopt;
  return read_whole_fd(fd->get());
}

std::optional<Bytes> read_loose_range(std::string_view folder, std::string_view name, std::uint64_t offset,
                                      std::uint64_t length) {
  if (!acceptable_loose_name(name)) return std::nullopt;
  auto fd = open_beneath(folder, name);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (offset >= size) return Bytes{};
  const std::uint64_t want = std::min(size - offset, length);
  if (want > kLargestLooseFile) return std::nullopt;
  try {
    Bytes out(static_cast<std::size_t>(want));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(fd->get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // an error, or a file cut short meanwhile
      got += static_cast<std::size_t>(n);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace detail

std::optional<std::string> loose_file_path(std::string_view folder, std::string_view name) {
  if (!detail::acceptable_loose_name(name)) return std::nullopt;
  if (!detail::open_beneath(folder, name)) return std::nullopt;
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

namespace {

constexpr std::uint32_t kM1 = 0xBDEB77DE, kS1 = 0x02040801, kM2 = 0x7D7EBBDE, kS2 = 0x00804021;
constexpr std::uint32_t kKeyXor = 0x267B0B11;

std::uint32_t fold1(std::uint32_t x, std::uint32_t m) {
  const std::uint64_t p = std::uint64_t{x} * m;
  const std::uint32_t hi = static_cast<std::uint32_t>(p >> 32);
  const std::uint32_t lo = static_cast<std::uint32_t>(p);
  const std::uint32_t l = lo + (hi != 0 ? 1u : 0u);
  const std::uint64_t q = std::uint64_t{l} + hi;
  return static_cast<std::uint32_t>((q >> 32) + (q & 0xFFFFFFFFu));
}

std::uint32_t fold2(std::uint32_t x, std::uint32_t m) {
  const std::uint64_t p = std::uint64_t{x} * m;
  const std::uint64_t t = (p & 0xFFFFFFFFu) + 2 * (p >> 32);
  return (t >> 32) != 0 ? static_cast<std::uint32_t>(t + 2) : static_cast<std::uint32_t>(t);
}

struct HashState {
  std::uint32_t k = 0xF4FA8928, a = 0x7758B42B, b = 0x37A8470E;
  void mix(std::uint32_t e, std::uint32_t w) {
    const std::uint32_t b2 = b ^ w;
    const std::uint32_t a2 = a ^ w;
    b = fold1(b2, ((a2 + e) & kM1) | kS1);
    a = fold2(a2, ((b2 + e) & kM2) | kS2);
  }
  void round(std::uint32_t w) {
    k = std::rotl(k, 1);
    mix(k ^ kKeyXor, w);
  }
};

}  // namespace

std::uint32_t name_hash(std::span<const std::uint8_t> bytes) {
  HashState h;
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    h.round(std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 | std::uint32_t{bytes[i + 2]} << 16 |
            std::uint32_t{bytes[i + 3]} << 24);
  }
  if (i < bytes.size()) {
    std::uint32_t w = 0;
    for (std::size_t j = 0; i + j < bytes.size(); ++j) w |= std::uint32_t{bytes[i + j]} << (8 * j);
    h.round(w);
  }
  h.mix(std::rotl(h.k, 1) ^ kKeyXor, 0x9BE74448);
  h.mix(std::rotl(h.k, 2) ^ kKeyXor, 0x66F42C48);
  return h.a ^ h.b;
}

namespace {

std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (std::uint64_t{rd()} << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
  }();
  return seed;
}

std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

std::size_t SeededHash::operator()(std::string_view s) const noexcept {
  // Eight bytes at a time through a keyed 64-bit mixer; the seed differs in every process.
  std::uint64_t h = process_seed() ^ (s.size() * 0x9E3779B97F4A7C15ull);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = mix64(h ^ w) + 0x632BE59BD9B4E019ull;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, s.data() + i, s.size() - i);
  return static_cast<std::size_t>(mix64(h ^ w ^ (process_seed() >> 7)));
}

bool path_less(std::string_view a, std::string_view b) {
  // Component by component: "a/b" sorts before "a-b/c" because the component "a" ends first.
  for (;;) {
    const auto sa = a.find('/');
    const auto sb = b.find('/');
    const std::string_view ca = a.substr(0, sa), cb = b.substr(0, sb);
    if (ca != cb) return ca < cb;
    const bool ea = sa == std::string_view::npos, eb = sb == std::string_view::npos;
    if (ea || eb) return ea && !eb;
    a.remove_prefix(sa + 1);
    b.remove_prefix(sb + 1);
  }
}

}  // namespace zarvok::fs
