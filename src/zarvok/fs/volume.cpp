// Our own containers: resource volumes ("ZKRK", layered into one mount root) and code packs ("ZKNC", zlib
// members found by exact name).
#include <algorithm>
#include <cstring>

#include "base/env.hpp"
#include "zarvok/formats/reader.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {
namespace {

template <class T>
T le_at(std::span<const std::uint8_t> b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// A u32 of a header at a position the caller has tested.
std::uint32_t header_u32(std::span<const std::uint8_t> head, std::size_t at) { return le_at<std::uint32_t>(head, at); }

std::string volume_error(const std::string& path) { return fmt::format("not a Zarvok resource volume: {}", path); }
std::string code_pack_error(const std::string& path) { return fmt::format("not a Zarvok code pack: {}", path); }

// One record of a member table: a u16 name length, the name, then the fixed fields (20 bytes in volumes, which
// carry member flags; 16 in code packs).
struct TableRecord {
  std::string name;
  std::uint64_t offset = 0;
  std::uint32_t stored = 0;
  std::uint32_t unpacked = 0;
  std::uint32_t flags = 0;
};

// Reads the next record at `pos`; nullopt when it runs past the table.
std::optional<TableRecord> next_record(std::span<const std::uint8_t> table, std::size_t& pos, bool with_flags) {
  const std::size_t fixed = with_flags ? 20 : 16;
  if (table.size() - pos < 2) return std::nullopt;
  const std::size_t n = le_at<std::uint16_t>(table, pos);
  if (table.size() - pos - 2 < n + fixed) return std::nullopt;
  TableRecord r;
  r.name = formats::utf8_lossy(table.subspan(pos + 2, n));
  const std::size_t f = pos + 2 + n;
  r.offset = le_at<std::uint64_t>(table, f);
  r.stored = le_at<std::uint32_t>(table, f + 8);
  r.unpacked = le_at<std::uint32_t>(table, f + 12);
  if (with_flags) r.flags = le_at<std::uint32_t>(table, f + 16);
  pos = f + fixed;
  return r;
}

// offset + stored ≤ limit, without wrapping.
bool ends_by(std::uint64_t offset, std::uint32_t stored, std::uint64_t limit) {
  return offset <= limit && stored <= limit - offset;
}

// The next entry of a folder listing whose extension is "rpk" in any letter case; unreadable entries are skipped.
std::optional<std::string> next_rpk_entry(std::filesystem::directory_iterator& it) {
  std::error_code ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string ext = it->path().extension().string();
    for (auto& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".rpk") {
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

FsResult<std::vector<std::pair<std::string, VolumeEntry>>> parse_volume_table(std::span<const std::uint8_t> table,
                                                                              std::uint64_t table_offset,
                                                                              std::uint32_t count,
                                                                              const std::string& path) {
  std::vector<std::pair<std::string, VolumeEntry>> out;
  // Every record takes at least 22 bytes: a count the table cannot hold is refused before reserving.
  out.reserve(std::min<std::uint64_t>(count, table.size() / 22));
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto r = next_record(table, pos, true);
    if (!r) return fs_error(volume_error(path));
    if (!ends_by(r->offset, r->stored, table_offset))
      return fs_error(fmt::format("member out of range in {}: {}", path, r->name));
    out.emplace_back(std::move(r->name), VolumeEntry{0, r->offset, r->stored, r->unpacked, r->flags});
  }
  return out;
}

FsResult<bool> mount_volumes(AssetFs& fs, const std::filesystem::path& folder, std::string_view volume_name) {
  detail::clear_for_mount(fs);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fs_error(fmt::format("{}: {}", folder.string(), ec.message()));
  std::vector<std::string> candidates;
  while (auto path = next_rpk_entry(it)) candidates.push_back(std::move(*path));
  std::sort(candidates.begin(), candidates.end(),
            [](const std::string& a, const std::string& b) { return path_less(b, a); });
  if (auto extra = base::env_text("ZARVOK_VOLUME_EXTRA")) {
    if (!extra->empty() && std::filesystem::is_regular_file(*extra, ec)) candidates.insert(candidates.begin(), *extra);
  }

  VolumeRoot root;
  for (const auto& p : candidates) {
    // Volume numbers are 16 bits: files past the 65,536th (the lowest in precedence) are left out.
    if (root.volumes.size() > 0xFFFF) break;
    const std::uint64_t length = std::filesystem::file_size(p, ec);
    if (ec) return fs_error(fmt::format("{}: {}", p, ec.message()));
    auto head = read_exact_at(p, 0, std::min<std::uint64_t>(length, 300));
    if (!head) return std::unexpected(head.error());
    auto header = parse_volume_header(*head, p);
    if (!header) return std::unexpected(header.error());
    if (!*header) continue;  // a code pack
    const auto& h = **header;
    if (h.name != volume_name) continue;
    if (h.table_offset > length) return fs_error(volume_error(p));
    auto table = read_exact_at(p, h.table_offset, length - h.table_offset);
    if (!table) return std::unexpected(table.error());
    auto records = parse_volume_table(*table, h.table_offset, h.count, p);
    if (!records) return std::unexpected(records.error());
    const auto number = static_cast<std::uint16_t>(root.volumes.size());
    for (auto& [name, entry] : *records) {
      entry.volume = number;
      root.index.try_emplace(std::move(name), entry);
    }
    root.volumes.push_back(p);
  }
  if (root.volumes.empty()) return false;
  fs.roots.emplace_back(std::move(root));
  if (const auto& skin = base::env_switch("ZARVOK_SKIN"); skin.present) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(skin.value.data());
    if (formats::utf8_valid({data, skin.value.size()})) set_redirect_prefix(fs, std::string_view(skin.value));
  }
  return true;
}

namespace {

FsResult<CodePack> build_code_pack(std::span<const std::uint8_t> table, std::uint32_t count, std::uint64_t table_offset,
                                   const std::string& path) {
  CodePack pack;
  pack.path = path;
  // Every record takes at least 18 bytes: a count the table cannot hold is refused before reserving.
  pack.index.reserve(std::min<std::uint64_t>(count, table.size() / 18));
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto r = next_record(table, pos, false);
    if (!r || !ends_by(r->offset, r->stored, table_offset)) return fs_error(code_pack_error(path));
    pack.index.insert_or_assign(std::move(r->name), CodePackEntry{r->offset, r->stored, r->unpacked});
  }
  return pack;
}

bool code_pack_head_ok(std::span<const std::uint8_t> head) {
  return head.size() >= 20 && std::memcmp(head.data(), "ZKNC", 4) == 0 && le_at<std::uint32_t>(head, 4) == 1;
}

}  // namespace

FsResult<CodePack> parse_code_pack_image(std::span<const std::uint8_t> image, const std::string& path) {
  if (!code_pack_head_ok(image)) return fs_error(code_pack_error(path));
  const std::uint64_t table_offset = le_at<std::uint64_t>(image, 12);
  if (table_offset > image.size()) return fs_error(code_pack_error(path));
  return build_code_pack(image.subspan(static_cast<std::size_t>(table_offset)), header_u32(image, 8), table_offset,
                         path);
}

FsResult<CodePack> open_code_pack(const std::string& path) {
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(path, ec);
  if (ec) return fs_error(fmt::format("{}: {}", path, ec.message()));
  auto head = read_exact_at(path, 0, std::min<std::uint64_t>(length, 20));
  if (!head) return std::unexpected(head.error());
  if (!code_pack_head_ok(*head)) return fs_error(code_pack_error(path));
  const std::uint64_t table_offset = le_at<std::uint64_t>(*head, 12);
  if (table_offset > length) return fs_error(code_pack_error(path));
  auto table = read_exact_at(path, table_offset, length - table_offset);
  if (!table) return std::unexpected(table.error());
  return build_code_pack(*table, header_u32(*head, 8), table_offset, path);
}

std::optional<Bytes> read_code_pack_member(const CodePack& pack, std::string_view name) {
  auto it = pack.index.find(name);
  if (it == pack.index.end()) return std::nullopt;
  auto stored = read_exact_at(pack.path, it->second.offset, it->second.stored_size);
  if (!stored) return std::nullopt;
  return inflate_exact(*stored, it->second.unpacked_size);
}

}  // namespace zarvok::fs
