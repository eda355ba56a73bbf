// NPK packages: the index reader, mounting a folder of packages as one root, and member decoding (stored, zlib,
// LZ4 block) shared with our own resource volumes.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/log.hpp"
#include "zarvok/formats/reader.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

constexpr std::uint64_t kHeaderSize = 24;
constexpr std::uint64_t kRecordSize = 28;

// Pairs the index records with the names of the table; `length` is the package file's length. Both are read in
// pieces, and the entries (with their names) may take at most `hold_limit` bytes of memory.
FsResult<NpkPackage> parse_records(detail::PieceCursor& index, detail::PieceCursor& names, std::uint32_t count,
                                   std::uint64_t length, const std::string& path, std::uint64_t hold_limit) {
  NpkPackage pkg;
  pkg.path = path;
  std::uint64_t held = 0;
  auto too_large = [&] { return fs_error(FsError::of(FsError::Kind::TooLargeToHold, path)); };
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      auto found = names.skip_zeros();
      if (!found) return std::unexpected(found.error());
      if (!*found) return fs_error(FsError::of(FsError::Kind::NamesMismatch, path));
      if (held > hold_limit || hold_limit - held < detail::kIndexEntryCost) return too_large();
      held += detail::kIndexEntryCost;
      std::string raw;
      auto whole = names.take_until_zero(raw, hold_limit - held);
      if (!whole) return std::unexpected(whole.error());
      if (!*whole) return too_large();
      held += raw.size();
      std::uint8_t rec_bytes[kRecordSize];
      auto got = index.take(rec_bytes);
      if (!got) return std::unexpected(got.error());
      if (!*got) return fs_error(FsError::of(FsError::Kind::IndexOutOfRange, path));
      const std::span<const std::uint8_t> rec(rec_bytes);
      NpkEntry e;
      e.name = formats::utf8_lossy({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
      e.word0 = u32_at(rec, 0);
      e.offset = u32_at(rec, 4);
      e.stored_size = u32_at(rec, 8);
      e.unpacked_size = u32_at(rec, 12);
      e.word4 = u32_at(rec, 16);
      e.word5 = u32_at(rec, 20);
      e.flags = u32_at(rec, 24);
      if (std::uint64_t{e.offset} + e.stored_size > length)
        return fs_error(FsError::of(FsError::Kind::MemberOutOfRange, path, e.name));
      pkg.entries.push_back(std::move(e));
    }
  } catch (const std::bad_alloc&) {
    return too_large();
  }
  return pkg;
}

struct NpkHeader {
  std::uint32_t count = 0;
  std::uint64_t index_offset = 0;
};

FsResult<NpkHeader> parse_header(std::span<const std::uint8_t> head, std::uint64_t length, const std::string& path) {
  if (length < kHeaderSize || head.size() < kHeaderSize || std::memcmp(head.data(), "VMPK", 4) != 0)
    return fs_error(FsError::of(FsError::Kind::NotNpk, path));
  if (u32_at(head, 12) != 0) return fs_error(FsError::of(FsError::Kind::EncryptedIndex, path));
  const std::uint32_t mode = u32_at(head, 16);
  if (mode != 2) return fs_error(FsError::of(FsError::Kind::UnsupportedMode, path, {}, mode));
  NpkHeader h{u32_at(head, 4), u32_at(head, 20)};
  // 64-bit arithmetic: 28 × N + X cannot wrap.
  if (h.index_offset + kRecordSize * h.count > length)
    return fs_error(FsError::of(FsError::Kind::IndexOutOfRange, path));
  return h;
}

}  // namespace

FsResult<NpkPackage> parse_npk_image(std::span<const std::uint8_t> image, const std::string& path,
                                     std::uint64_t hold_limit) {
  auto h = parse_header(image.subspan(0, std::min<std::size_t>(image.size(), kHeaderSize)), image.size(), path);
  if (!h) return std::unexpected(h.error());
  const std::uint64_t index_end = h->index_offset + kRecordSize * h->count;
  auto index = detail::PieceCursor::over_bytes(
      image.subspan(static_cast<std::size_t>(h->index_offset), static_cast<std::size_t>(kRecordSize * h->count)));
  auto names = detail::PieceCursor::over_bytes(image.subspan(static_cast<std::size_t>(index_end)));
  return parse_records(index, names, h->count, image.size(), path, hold_limit);
}

FsResult<NpkPackage> parse_npk_index(const std::string& path, std::uint64_t hold_limit) {
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(path, ec);
  if (ec) return fs_error(FsError::io(path, ec.message()));
  if (length < kHeaderSize) return fs_error(FsError::of(FsError::Kind::NotNpk, path));
  auto head = read_exact_at(path, 0, kHeaderSize);
  if (!head) return std::unexpected(head.error());
  auto h = parse_header(*head, length, path);
  if (!h) return std::unexpected(h.error());
  // The index and the name table after it, each read in pieces (their sizes were checked against the length).
  const std::uint64_t index_end = h->index_offset + kRecordSize * h->count;
  auto index = detail::PieceCursor::over_file(path, h->index_offset, index_end);
  auto names = detail::PieceCursor::over_file(path, index_end, length);
  return parse_records(index, names, h->count, length, path, hold_limit);
}

namespace {

// The next readable entry of a folder listing with its own status (links are not followed); entries that cannot
// be read are skipped.
std::optional<std::pair<std::filesystem::path, std::filesystem::file_status>> next_dir_entry(
    std::filesystem::directory_iterator& it) {
  std::error_code ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec) continue;
    auto entry = std::make_pair(it->path(), status);
    it.increment(ec);
    if (ec) it = std::filesystem::directory_iterator();
    return entry;
  }
  return std::nullopt;
}

}  // namespace

void find_npk_files(const std::filesystem::path& folder, std::uint64_t depth, std::uint64_t limit,
                    std::vector<std::filesystem::path>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  while (auto entry = next_dir_entry(it)) {
    const auto& [path, status] = *entry;
    if (std::filesystem::is_symlink(status)) continue;
    if (std::filesystem::is_directory(status)) {
      if (depth < limit) find_npk_files(path, depth + 1, limit, out);
    } else if (path.extension() == ".npk") {
      out.push_back(path);
    }
  }
}

std::optional<std::string> npk_key_prefix(const std::filesystem::path& found, const std::filesystem::path& root) {
  std::string r = root.string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  const std::string f = found.string();
  if (!(f.size() > r.size() + 1 && f.starts_with(r) && f[r.size()] == '/')) return std::nullopt;
  std::string rel = f.substr(r.size() + 1);
  const auto slash = rel.rfind('/');
  const auto dot = rel.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) rel.erase(dot);
  std::string prefix = normalize_path(rel);
  prefix.push_back('/');
  return prefix;
}

void mount_loader(AssetFs& fs, const LoaderSpec& spec) {
  detail::clear_for_mount(fs);
  std::error_code ec;
  if (spec.kind == "discrete") {
    if (std::filesystem::is_directory(spec.root, ec)) detail::state(fs).roots.emplace_back(LooseRoot{spec.root});
    return;
  }
  if (spec.kind != "npk") return;

  struct Candidate {
    std::string path;
    std::string prefix;
  };
  std::vector<Candidate> candidates;
  const std::string own = spec.root + ".npk";
  if (std::filesystem::is_regular_file(own, ec)) candidates.push_back({own, ""});
  std::vector<std::filesystem::path> found;
  find_npk_files(spec.root, 0, spec.depth, found);
  std::vector<Candidate> inside;
  for (const auto& p : found) {
    if (auto prefix = npk_key_prefix(p, spec.root)) inside.push_back({p.string(), std::move(*prefix)});
  }
  std::sort(inside.begin(), inside.end(), [](const Candidate& a, const Candidate& b) {
    if (path_less(a.path, b.path)) return true;
    if (path_less(b.path, a.path)) return false;
    return a.prefix < b.prefix;
  });
  candidates.insert(candidates.end(), inside.begin(), inside.end());

  NpkRoot root;
  const std::uint64_t hold_limit = detail::index_hold_limit(detail::state(fs).platform());
  for (const auto& c : candidates) {
    auto pkg = parse_npk_index(c.path, hold_limit);
    if (!pkg) {
      // A damaged package is left out quietly; one whose index cannot be held is worth a line.
      if (pkg.error().kind == FsError::Kind::TooLargeToHold)
        base::log_line(base::LogLevel::warn, kLogTarget, pkg.error().text());
      continue;
    }
    const auto number = static_cast<std::uint32_t>(root.packages.size());
    try {
      for (std::uint32_t i = 0; i < pkg->entries.size(); ++i) {
        root.index.try_emplace(c.prefix + normalize_path(pkg->entries[i].name), NpkRef{number, i});
      }
    } catch (const std::bad_alloc&) {
      // Out of memory half way: take this package's names out again and leave it out.
      std::erase_if(root.index, [&](const auto& kv) { return kv.second.package == number; });
      base::log_line(base::LogLevel::warn, kLogTarget, FsError::of(FsError::Kind::TooLargeToHold, c.path).text());
      continue;
    }
    root.packages.push_back(std::move(*pkg));
  }
  if (!root.packages.empty()) detail::state(fs).roots.emplace_back(std::move(root));
}

// ---------------------------------------------------------------------------------------------------------------
// Member decoding.

std::optional<Bytes> inflate_exact(std::span<const std::uint8_t> stream, std::uint32_t size) {
  // DEFLATE cannot expand more than 1032 to 1: a larger claimed size is a lie, refused before allocating.
  if (std::uint64_t{size} > std::uint64_t{stream.size()} * 1032 + 64) return std::nullopt;
  // The output grows only as inflation really produces it, never past the claimed size, so junk that claims
  // gigabytes costs what it really inflates to. The first room is the whole size when the stream could be an
  // ordinary compression of it (up to 4 to 1): most members are inflated into one buffer of exactly their size,
  // and any member that succeeds ends in a buffer of exactly its size.
  constexpr std::size_t kFirstRoom = 65'536;
  constexpr std::size_t kChunk = 1u << 30;  // zlib counts in 32 bits
  Bytes out;
  std::size_t produced = 0;
  auto grow_to = [&](std::size_t room) {
    out.reserve(room);  // exactly `room`, so that the last growth ends at `size`
    out.resize(room);
  };
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  try {
    grow_to(std::min<std::size_t>(size, std::max<std::size_t>(kFirstRoom, stream.size() * 4)));
    std::size_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (produced == out.size()) {
        if (produced == size) break;  // full: the stream must end without another byte (below)
        grow_to(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{out.size()} * 2)));
      }
      const uInt in_chunk = static_cast<uInt>(std::min(stream.size() - consumed, kChunk));
      const uInt out_chunk = static_cast<uInt>(std::min(out.size() - produced, kChunk));
      z.next_in = const_cast<Bytef*>(stream.data() + consumed);
      z.avail_in = in_chunk;
      z.next_out = out.data() + produced;
      z.avail_out = out_chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      consumed += in_chunk - z.avail_in;
      produced += out_chunk - z.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;  // damaged, or truncated (no progress)
    }
    // Full before the end: whatever input is left may still close the stream, but must not add a byte.
    while (rc != Z_STREAM_END) {
      std::uint8_t extra = 0;
      const uInt in_chunk = static_cast<uInt>(std::min(stream.size() - consumed, kChunk));
      z.next_in = const_cast<Bytef*>(stream.data() + consumed);
      z.avail_in = in_chunk;
      z.next_out = &extra;
      z.avail_out = 1;
      rc = inflate(&z, Z_NO_FLUSH);
      consumed += in_chunk - z.avail_in;
      if (z.avail_out == 0 || (rc != Z_OK && rc != Z_STREAM_END)) return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (produced != size) return std::nullopt;
  return out;
}

bool lz4_decode_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  const std::uint8_t* ip = input.data();
  const std::uint8_t* const iend = ip + input.size();
  std::size_t op = 0;
  const std::size_t oend = output.size();
  auto read_length = [&](std::size_t& len) {
    for (;;) {
      if (ip == iend) return false;
      const std::uint8_t b = *ip++;
      len += b;
      if (b != 255) return true;
    }
  };
  for (;;) {
    if (ip == iend) return op == oend;
    const std::uint8_t token = *ip++;
    std::size_t lit = token >> 4;
    if (lit == 15 && !read_length(lit)) return false;
    if (static_cast<std::size_t>(iend - ip) < lit || oend - op < lit) return false;
    if (lit != 0) std::memcpy(output.data() + op, ip, lit);
    ip += lit;
    op += lit;
    if (ip == iend) return op == oend;
    if (iend - ip < 2) return false;
    const std::size_t offset = std::size_t{ip[0]} | std::size_t{ip[1]} << 8;
    ip += 2;
    if (offset == 0 || offset > op) return false;
    std::size_t len = token & 15;
    if (len == 15 && !read_length(len)) return false;
    len += 4;
    if (oend - op < len) return false;
    if (offset == 1) {
      std::memset(output.data() + op, output[op - 1], len);
      op += len;
    } else {
      while (len > 0) {
        const std::size_t piece = std::min(len, offset);
        std::memcpy(output.data() + op, output.data() + op - offset, piece);
        op += piece;
        len -= piece;
      }
    }
  }
}

FsResult<Bytes> decode_member(Bytes stored, std::uint32_t flags, std::uint32_t unpacked_size,
                              std::string_view requested_path) {
  if (flags > 0xFFFF) return fs_error(FsError::of(FsError::Kind::EncryptedMember, {}, std::string(requested_path)));
  const std::uint32_t kind = flags & 0xFFFF;
  auto damaged = [&] { return fs_error(FsError::of(FsError::Kind::MemberDamaged, {}, std::string(requested_path))); };
  switch (kind) {
    case 0:
      if (stored.size() != unpacked_size) return damaged();
      return stored;
    case 1: {
      auto out = inflate_exact(stored, unpacked_size);
      if (!out) return damaged();
      return std::move(*out);
    }
    case 2:
    case 5: {
      // An LZ4 sequence yields at most 255 bytes per input byte (plus its literals): refuse larger claims
      // before allocating.
      if (std::uint64_t{unpacked_size} > std::uint64_t{stored.size()} * 256 + 64) return damaged();
      Bytes out(unpacked_size);
      if (!lz4_decode_block(stored, out)) return damaged();
      return out;
    }
    default:
      return fs_error(FsError::of(FsError::Kind::UnsupportedCompression, {}, std::string(requested_path), kind));
  }
}

}  // namespace zarvok::fs
