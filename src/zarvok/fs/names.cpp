// Asset names: the normal form, the loose-file rule, the name hash and the seeded hash of the name indexes.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {

std::string normalize_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

// Opens `name` below `folder` with the kernel refusing any step (a "..", an absolute link, a link target) that
// would leave the folder. Kernels without openat2 get the same rule from the resolved paths.
int open_beneath_fallback(std::string_view folder, std::string_view name) {
  char root_buf[PATH_MAX];
  char file_buf[PATH_MAX];
  const std::string root_text(folder);
  std::string file_text = root_text + "/" + std::string(name);
  if (!::realpath(root_text.c_str(), root_buf) || !::realpath(file_text.c_str(), file_buf)) return -1;
  std::string_view root(root_buf), file(file_buf);
  if (!(file.starts_with(root) && file.size() > root.size() && (root == "/" || file[root.size()] == '/'))) {
    errno = EXDEV;
    return -1;
  }
  return ::open(file_buf, O_RDONLY | O_CLOEXEC);
}

}  // namespace

int open_beneath(std::string_view folder, std::string_view name) {
  const std::string folder_text(folder.empty() ? "." : folder);
  const int dir = ::open(folder_text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string rel(name);
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  const int saved = errno;
  ::close(dir);
  if (fd < 0 && saved == ENOSYS) return open_beneath_fallback(folder, name);
  errno = saved;
  return static_cast<int>(fd);
}

std::optional<Bytes> read_whole_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Bytes out(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  // A file that grew while we read it: take the rest too.
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  out.shrink_to_fit();
  return out;
}

std::optional<Bytes> read_loose(std::string_view folder, std::string_view name) {
  if (!acceptable_loose_name(name)) return std::nullopt;
  const int fd = open_beneath(folder, name);
  if (fd < 0) return std::nullopt;
  auto out = read_whole_fd(fd);
  ::close(fd);
  return out;
}

}  // namespace detail

std::optional<std::string> loose_file_path(std::string_view folder, std::string_view name) {
  if (!detail::acceptable_loose_name(name)) return std::nullopt;
  const int fd = detail::open_beneath(folder, name);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return std::nullopt;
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
