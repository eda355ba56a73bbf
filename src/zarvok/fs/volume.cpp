// Our own containers: resource volumes ("ZKRK", layered into one mount root) and code packs ("ZKNC", zlib
// members found by exact name).
#include <algorithm>
#include <cstring>
#include <new>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "zarvok/formats/reader.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/code_pack.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {
namespace {

template <class T>
T le_at(std::span<const std::uint8_t> b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

FsError volume_error(const std::string& path) { return FsError::of(FsError::Kind::NotVolume, path); }
FsError code_pack_error(const std::string& path) { return FsError::of(FsError::Kind::NotCodePack, path); }

// A u32 of a header at a position the caller has tested.
std::uint32_t header_u32(std::span<const std::uint8_t> head, std::size_t at) { return le_at<std::uint32_t>(head, at); }

// One record of a member table: a u16 name length, the name, then the fixed fields (20 bytes in volumes, which
// carry member flags; 16 in code packs).
struct TableRecord {
  std::string name;
  std::uint64_t offset = 0;
  std::uint32_t stored = 0;
  std::uint32_t unpacked = 0;
  std::uint32_t flags = 0;
};

// Reads the next record; nullopt when it runs past the table.
FsResult<std::optional<TableRecord>> next_record(detail::PieceCursor& table, bool with_flags) {
  const std::size_t fixed = with_flags ? 20 : 16;
  std::uint8_t len_bytes[2];
  auto got = table.take(len_bytes);
  if (!got) return std::unexpected(got.error());
  if (!*got) return std::optional<TableRecord>{};
  const std::size_t n = le_at<std::uint16_t>(len_bytes, 0);
  if (table.remaining() < n + fixed) return std::optional<TableRecord>{};
  Bytes name(n);
  std::uint8_t fields[20];
  got = table.take(name);
  if (got && *got) got = table.take(std::span(fields, fixed));
  if (!got) return std::unexpected(got.error());
  if (!*got) return std::optional<TableRecord>{};
  TableRecord r;
  r.name = formats::utf8_lossy(name);
  const std::span<const std::uint8_t> f(fields);
  r.offset = le_at<std::uint64_t>(f, 0);
  r.stored = le_at<std::uint32_t>(f, 8);
  r.unpacked = le_at<std::uint32_t>(f, 12);
  if (with_flags) r.flags = le_at<std::uint32_t>(f, 16);
  return std::optional<TableRecord>(std::move(r));
}

// Room made ahead for an index; a larger one grows as its records are really read.
constexpr std::uint64_t kLargestReserve = 65'536;

// One record's share of the memory an index may take.
std::uint64_t record_cost(const TableRecord& r) { return detail::kIndexEntryCost + r.name.size(); }

FsError too_large(const std::string& path) { return FsError::of(FsError::Kind::TooLargeToHold, path); }

// offset + stored ≤ limit, without wrapping.
bool ends_by(std::uint64_t offset, std::uint32_t stored, std::uint64_t limit) {
  return offset <= limit && stored <= limit - offset;
}

// The next entry of a folder listing whose extension is "rpk" in any letter case; unreadable entries are skipped.
std::optional<std::string> next_rpk_entry(std::filesystem::directory_iterator& it) {
  std::error_code ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    if (base::ascii_iequals(it->path().extension().string(), ".rpk")) {
      std::string path = it->path().string();
      it.increment(ec);
      if (ec) it = std::filesystem::directory_iterator();
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace

FsResult<std::optional<ResourceVolume>> parse_volume_header(std::span<const std::uint8_t> head,
                                                            const std::string& path) {
  if (head.size() < 4) return fs_error(volume_error(path));
  if (std::memcmp(head.data(), "ZKNC", 4) == 0) return std::optional<ResourceVolume>{};
  if (head.size() < 9 || std::memcmp(head.data(), "ZKRK", 4) != 0 || header_u32(head, 4) != 1)
    return fs_error(volume_error(path));
  const std::size_t z = head[8];
  if (head.size() < z + 21) return fs_error(volume_error(path));
  ResourceVolume h;
  h.name.assign(reinterpret_cast<const char*>(head.data() + 9), z);
  h.count = header_u32(head, 9 + z);
  h.table_offset = le_at<std::uint64_t>(head, 13 + z);
  return std::optional<ResourceVolume>(std::move(h));
}

namespace {

FsResult<std::vector<std::pair<std::string, VolumeEntry>>> read_volume_table(detail::PieceCursor& table,
                                                                             std::uint64_t table_offset,
                                                                             std::uint32_t count,
                                                                             const std::string& path,
                                                                             std::uint64_t hold_limit) {
  std::vector<std::pair<std::string, VolumeEntry>> out;
  std::uint64_t held = 0;
  try {
    // Every record takes at least 22 bytes: a count the table cannot hold is refused before reserving.
    out.reserve(std::min<std::uint64_t>({count, table.remaining() / 22, kLargestReserve}));
    for (std::uint32_t i = 0; i < count; ++i) {
      auto r = next_record(table, true);
      if (!r) return std::unexpected(r.error());
      if (!*r) return fs_error(volume_error(path));
      held += record_cost(**r);
      if (held > hold_limit) return std::unexpected(too_large(path));
      if (!ends_by((*r)->offset, (*r)->stored, table_offset))
        return fs_error(FsError::of(FsError::Kind::VolumeMemberOutOfRange, path, (*r)->name));
      out.emplace_back(std::move((*r)->name), VolumeEntry{0, (*r)->offset, (*r)->stored, (*r)->unpacked, (*r)->flags});
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(too_large(path));
  }
  return out;
}

}  // namespace

FsResult<std::vector<std::pair<std::string, VolumeEntry>>> parse_volume_table(std::span<const std::uint8_t> table,
                                                                              std::uint64_t table_offset,
                                                                              std::uint32_t count,
                                                                              const std::string& path,
                                                                              std::uint64_t hold_limit) {
  auto cursor = detail::PieceCursor::over_bytes(table);
  return read_volume_table(cursor, table_offset, count, path, hold_limit);
}

FsResult<bool> mount_volumes(AssetFs& fs, const std::filesystem::path& folder, std::string_view volume_name) {
  detail::clear_for_mount(fs);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fs_error(FsError::io(folder.string(), ec.message()));
  std::vector<std::string> candidates;
  while (auto path = next_rpk_entry(it)) candidates.push_back(std::move(*path));
  std::sort(candidates.begin(), candidates.end(),
            [](const std::string& a, const std::string& b) { return path_less(b, a); });
  if (auto extra = base::env_text("ZARVOK_VOLUME_EXTRA")) {
    if (!extra->empty() && std::filesystem::is_regular_file(*extra, ec)) candidates.insert(candidates.begin(), *extra);
  }

  VolumeRoot root;
  const std::uint64_t hold_limit = detail::index_hold_limit(detail::state(fs).platform());
  for (const auto& p : candidates) {
    // Volume numbers are 16 bits: files past the 65,536th (the lowest in precedence) are left out.
    if (root.volumes.size() > 0xFFFF) break;
    const std::uint64_t length = std::filesystem::file_size(p, ec);
    if (ec) return fs_error(FsError::io(p, ec.message()));
    auto head = read_exact_at(p, 0, std::min<std::uint64_t>(length, 300));
    if (!head) return std::unexpected(head.error());
    auto header = parse_volume_header(*head, p);
    if (!header) return std::unexpected(header.error());
    if (!*header) continue;  // a code pack
    const auto& h = **header;
    if (h.name != volume_name) continue;
    if (h.table_offset > length) return fs_error(volume_error(p));
    auto table = detail::PieceCursor::over_file(p, h.table_offset, length);
    auto records = read_volume_table(table, h.table_offset, h.count, p, hold_limit);
    if (!records && records.error() == too_large(p)) {
      // A table too large to hold leaves this volume out; the others still mount.
      base::log_line(base::LogLevel::warn, kLogTarget, records.error().text());
      continue;
    }
    if (!records) return std::unexpected(records.error());
    const auto number = static_cast<std::uint16_t>(root.volumes.size());
    try {
      for (auto& [name, entry] : *records) {
        entry.volume = number;
        root.index.try_emplace(std::move(name), entry);
      }
    } catch (const std::bad_alloc&) {
      std::erase_if(root.index, [&](const auto& kv) { return kv.second.volume == number; });
      base::log_line(base::LogLevel::warn, kLogTarget, too_large(p).text());
      continue;
    }
    root.volumes.push_back(p);
  }
  if (root.volumes.empty()) return false;
  detail::state(fs).roots.emplace_back(std::move(root));
  if (const auto& skin = base::env_switch("ZARVOK_SKIN"); skin.present) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(skin.value.data());
    if (formats::utf8_valid({data, skin.value.size()})) set_redirect_prefix(fs, std::string_view(skin.value));
  }
  return true;
}

namespace {

FsResult<CodePack> build_code_pack(detail::PieceCursor& table, std::uint32_t count, std::uint64_t table_offset,
                                   const std::string& path, std::uint64_t hold_limit) {
  CodePack pack;
  pack.path = path;
  std::uint64_t held = 0;
  try {
    // Every record takes at least 18 bytes: a count the table cannot hold is refused before reserving.
    pack.index.reserve(std::min<std::uint64_t>({count, table.remaining() / 18, kLargestReserve}));
    for (std::uint32_t i = 0; i < count; ++i) {
      auto r = next_record(table, false);
      if (!r) return std::unexpected(r.error());
      if (!*r || !ends_by((*r)->offset, (*r)->stored, table_offset)) return fs_error(code_pack_error(path));
      held += record_cost(**r);
      if (held > hold_limit) return std::unexpected(too_large(path));
      pack.index.insert_or_assign(std::move((*r)->name), CodePackEntry{(*r)->offset, (*r)->stored, (*r)->unpacked});
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(too_large(path));
  }
  return pack;
}

bool code_pack_head_ok(std::span<const std::uint8_t> head) {
  return head.size() >= 20 && std::memcmp(head.data(), "ZKNC", 4) == 0 && le_at<std::uint32_t>(head, 4) == 1;
}

}  // namespace

FsResult<CodePack> parse_code_pack_image(std::span<const std::uint8_t> image, const std::string& path,
                                         std::uint64_t hold_limit) {
  if (!code_pack_head_ok(image)) return fs_error(code_pack_error(path));
  const std::uint64_t table_offset = le_at<std::uint64_t>(image, 12);
  if (table_offset > image.size()) return fs_error(code_pack_error(path));
  auto table = detail::PieceCursor::over_bytes(image.subspan(static_cast<std::size_t>(table_offset)));
  return build_code_pack(table, header_u32(image, 8), table_offset, path, hold_limit);
}

FsResult<CodePack> open_code_pack(const std::string& path, std::uint64_t hold_limit) {
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(path, ec);
  if (ec) return fs_error(FsError::io(path, ec.message()));
  auto head = read_exact_at(path, 0, std::min<std::uint64_t>(length, 20));
  if (!head) return std::unexpected(head.error());
  if (!code_pack_head_ok(*head)) return fs_error(code_pack_error(path));
  const std::uint64_t table_offset = le_at<std::uint64_t>(*head, 12);
  if (table_offset > length) return fs_error(code_pack_error(path));
  auto table = detail::PieceCursor::over_file(path, table_offset, length);
  return build_code_pack(table, header_u32(*head, 8), table_offset, path, hold_limit);
}

std::optional<Bytes> read_code_pack_member(const CodePack& pack, std::string_view name) {
  auto it = pack.index.find(name);
  if (it == pack.index.end()) return std::nullopt;
  auto stored = read_exact_at(pack.path, it->second.offset, it->second.stored_size);
  if (!stored) return std::nullopt;
  return inflate_exact(*stored, it->second.unpacked_size);
}

}  // namespace zarvok::fs
