// Whole-file and range reads through the mounted roots, the open read batch and the asset cache.
#include "zarvok/fs/asset_fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "base/strings.hpp"
#include "base/unicode_space.hpp"
#include "zarvok/formats/reader.hpp"
#include "zarvok/fs/internal.hpp"
#include "zarvok/fs/read_batch.hpp"

namespace zarvok::fs {

detail::FsState::FsState(std::shared_ptr<FsPlatform> platform) : shared(std::make_shared<FsShared>()) {
  shared->platform = std::move(platform);
}

AssetFs::AssetFs(std::shared_ptr<FsPlatform> platform)
    : state_(std::make_unique<detail::FsState>(std::move(platform))) {}

AssetFs::~AssetFs() = default;

void PathRecord::add(std::string_view path) {
  if (!list || list->size() >= kPathRecordLimit) return;
  if (seen.contains(std::string(path))) return;
  seen.emplace(path);
  list->emplace_back(path);
}

namespace {

thread_local bool t_main_thread = false;

// Where a name lives, found by walking the roots in order.
struct Found {
  const MountRoot* root = nullptr;
  std::optional<std::string> loose_path;
  const NpkPackage* package = nullptr;
  const NpkEntry* npk = nullptr;
  const VolumeEntry* volume = nullptr;
};

std::optional<Found> find_in_roots(const AssetFs& fs, std::string_view p) {
  for (const auto& root : detail::state(fs).roots) {
    if (const auto* loose = std::get_if<LooseRoot>(&root)) {
      if (auto path = loose_file_path(loose->folder, p))
        return Found{&root, std::move(path), nullptr, nullptr, nullptr};
    } else if (const auto* npk = std::get_if<NpkRoot>(&root)) {
      if (auto it = npk->index.find(p); it != npk->index.end()) {
        const auto& pkg = npk->packages[it->second.package];
        return Found{&root, std::nullopt, &pkg, &pkg.entries[it->second.entry], nullptr};
      }
    } else if (const auto* vol = std::get_if<VolumeRoot>(&root)) {
      if (auto it = vol->index.find(p); it != vol->index.end())
        return Found{&root, std::nullopt, nullptr, nullptr, &it->second};
    }
  }
  return std::nullopt;
}

// Reads and decodes what the first root holding `p` has; nullopt for "missing".
std::optional<Bytes> read_from_roots(AssetFs& fs, std::string_view p) {
  auto found = find_in_roots(fs, p);
  if (!found) return std::nullopt;
  if (const auto* loose = std::get_if<LooseRoot>(found->root)) return detail::read_loose(loose->folder, p);
  if (found->npk) {
    auto stored = read_at(fs, found->package->path, found->npk->offset, found->npk->stored_size);
    if (!stored) return std::nullopt;
    auto bytes = decode_member(std::move(*stored), found->npk->flags, found->npk->unpacked_size, p);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  const auto& vol = std::get<VolumeRoot>(*found->root);
  const auto* e = found->volume;
  if (e->volume >= vol.volumes.size()) return std::nullopt;
  auto stored = read_at(fs, vol.volumes[e->volume], e->offset, e->stored_size);
  if (!stored) return std::nullopt;
  auto bytes = decode_member(std::move(*stored), e->flags, e->unpacked_size, p);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Bytes slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t size = bytes.size();
  const std::uint64_t start = std::min(offset, size);
  const std::uint64_t end =
      std::min(size, length > std::numeric_limits<std::uint64_t>::max() - start ? size : start + length);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// The prepared name of a read: normalised, redirected, and recorded as requested.
std::string prepare(AssetFs& fs, std::string_view name) {
  std::string p = redirect_path(fs, normalize_path(name));
  record_requested_path(fs, p);
  return p;
}

}  // namespace

void mark_main_thread() { t_main_thread = true; }
bool on_main_thread() { return t_main_thread; }

void record_requested_path(AssetFs& fs, std::string_view path) {
  auto& st = detail::state(fs);
  if (!st.record_requested.load(std::memory_order_relaxed)) return;
  st.requested_paths.lock()->add(path);
}

std::optional<SharedBytes> read_asset(AssetFs& fs, std::string_view name) {
  const std::string p = prepare(fs, name);
  if (auto answer = lookup_read_batches(fs, p)) return *answer;

  auto& shared = *detail::state(fs).shared;
  {
    const HashedName key = SeededHash{}.hashed(p);
    auto& counts = shared.hit_counts[CacheLock::thread_slot()];
    std::optional<SharedBytes> hit;
    {
      std::shared_lock guard(shared.lock);
      hit = cache_lookup(shared, key);
      (hit ? counts.cache_hits : counts.cache_misses).fetch_add(1, std::memory_order_relaxed);
    }
    if (hit) {
      record_in_read_batch(fs, p, hit);
      return hit;
    }
  }

  auto& platform = detail::state(fs).platform();
  const auto started = platform.now();
  std::optional<Bytes> bytes = read_from_roots(fs, p);
  const auto elapsed = platform.now() - started;
  const auto elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  const std::uint64_t size = bytes ? bytes->size() : 0;
  {
    std::lock_guard guard(shared.lock);
    ++shared.reads;
    shared.bytes_read += size;
    shared.read_time_us += static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed_us));
  }

  std::optional<SharedBytes> answer;
  if (bytes) answer = share_bytes(std::move(*bytes));

  if (on_main_thread()) {
    if (answer && detail::state(fs).record_reads.load(std::memory_order_relaxed)) {
      detail::state(fs).read_paths.lock()->add(p);
    }
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    detail::note_main_thread_read(fs, p, ms, size / 1024);
  }

  record_in_read_batch(fs, p, answer);

  if (answer) {
    bool admit;
    {
      std::shared_lock guard(shared.lock);
      admit = shared.state_known && size <= kLargestCachedFile && shared.budget >= size + 1024;
    }
    if (admit) cache_insert(fs, p, *answer);
  }
  return answer;
}

std::optional<Bytes> read_file(AssetFs& fs, std::string_view name) {
  auto shared = read_asset(fs, name);
  if (!shared) return std::nullopt;
  SharedBytes buffer = std::move(*shared);
  if (buffer.use_count() == 1) {
    // No one else holds it: take the buffer over (it was made as a mutable vector and only shared as const).
    return std::move(const_cast<Bytes&>(*buffer));
  }
  return Bytes(*buffer);
}

std::optional<Bytes> read_range(AssetFs& fs, std::string_view name, std::uint64_t offset, std::uint64_t length) {
  const std::string p = prepare(fs, name);
  if (auto answer = lookup_read_batches(fs, p)) {
    if (!*answer) return std::nullopt;
    return slice(***answer, offset, length);
  }
  {
    const HashedName key = SeededHash{}.hashed(p);
    std::optional<SharedBytes> hit;
    {
      std::shared_lock guard(detail::state(fs).shared->lock);
      hit = cache_lookup(*detail::state(fs).shared, key);
    }
    if (hit) return slice(**hit, offset, length);
  }
  auto found = find_in_roots(fs, p);
  if (!found) return std::nullopt;
  auto whole_then_slice = [&]() -> std::optional<Bytes> {
    auto whole = read_file(fs, p);
    if (!whole) return std::nullopt;
    return slice(*whole, offset, length);
  };
  if (const auto* loose = std::get_if<LooseRoot>(found->root))
    return detail::read_loose_range(loose->folder, p, offset, length);
  if (found->npk) {
    const auto& e = *found->npk;
    if (e.flags != 0 || e.stored_size != e.unpacked_size) return whole_then_slice();
    const std::uint64_t start = std::min<std::uint64_t>(e.stored_size, offset);
    const std::uint64_t n = std::min<std::uint64_t>(e.stored_size - start, length);
    if (n == 0) return Bytes{};
    auto bytes = read_at(fs, found->package->path, e.offset + start, n);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  const auto& vol = std::get<VolumeRoot>(*found->root);
  const auto& e = *found->volume;
  if (e.flags != 0) return whole_then_slice();
  if (e.stored_size != e.unpacked_size) return std::nullopt;
  const std::uint64_t start = std::min<std::uint64_t>(e.stored_size, offset);
  const std::uint64_t n = std::min<std::uint64_t>(e.stored_size - start, length);
  if (n == 0) return Bytes{};
  if (e.offset > std::numeric_limits<std::uint64_t>::max() - start) return std::nullopt;
  if (e.volume >= vol.volumes.size()) return std::nullopt;
  auto bytes = read_at(fs, vol.volumes[e.volume], e.offset + start, n);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

FsResult<Bytes> read_at(AssetFs& fs, const std::string& file, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return Bytes{};
  auto& shared = *detail::state(fs).shared;
  bool blocks;
  {
    std::shared_lock guard(shared.lock);
    blocks = shared.state_known && shared.drive_kind == DriveKind::Rotational && shared.budget > 66'559;
  }
  auto& fds = detail::state(fs).descriptors;
  if (length > kBlockSize || !blocks) return read_exact_at(fds, file, offset, length);

  if (offset > std::numeric_limits<std::uint64_t>::max() - length)
    return fs_error(FsError::of(FsError::Kind::RangeOverflow, file));
  const std::uint64_t end = offset + length;
  Bytes out;
  out.reserve(static_cast<std::size_t>(length));
  std::uint64_t pos = offset;
  while (pos < end) {
    const std::uint64_t block_start = pos / kBlockSize * kBlockSize;
    SharedBytes block;
    const BlockKey key{file, block_start};
    {
      std::shared_lock guard(shared.lock);
      auto it = shared.block_cache.find(key);
      if (it != shared.block_cache.end()) {
        touch_entry(shared, it->second);
        shared.hit_counts[CacheLock::thread_slot()].block_hits.fetch_add(1, std::memory_order_relaxed);
        block = it->second.bytes;
      }
    }
    if (!block) {
      auto read = read_file_span(fds, file, block_start, kBlockSize);
      if (!read) return std::unexpected(read.error());
      read->shrink_to_fit();
      block = share_bytes(std::move(*read));
      detail::block_cache_offer(shared, file, block_start, block);
    }
    const std::uint64_t within = pos - block_start;
    if (within >= block->size()) return fs_error(FsError::of(FsError::Kind::ShortRead, file));
    const std::uint64_t n = std::min(end - pos, block->size() - within);
    out.insert(out.end(), block->begin() + static_cast<std::ptrdiff_t>(within),
               block->begin() + static_cast<std::ptrdiff_t>(within + n));
    pos += n;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Effect sound-event files.

namespace {

template <class T>
std::optional<T> parse_float(std::string_view s) {
  s = base::trim_unicode_space(s);
  if (s.empty()) return std::nullopt;
  std::string text(s);
  // Plain decimal text only, as the game writes it ("1.5", "-2", "3e2", "inf", "nan").
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  if (text.find_first_of("xXpP") != std::string::npos) return std::nullopt;  // no hexadecimal floats
  return static_cast<T>(v);
}

}  // namespace

std::vector<FxSoundEvent> parse_sound_event_drives(std::string_view text) {
  static constexpr std::string_view kMarker = "<FxSoundEventDrive";
  std::vector<FxSoundEvent> out;
  std::size_t at = text.find(kMarker);
  while (at != std::string_view::npos) {
    const std::size_t body = at + kMarker.size();
    const std::size_t next = text.find(kMarker, body);
    std::string_view part = text.substr(body, next == std::string_view::npos ? std::string_view::npos : next - body);
    at = next;
    if (auto gt = part.find('>'); gt != std::string_view::npos) part = part.substr(0, gt);

    // The last value of each attribute name, found through one map while the tag is read.
    std::unordered_map<std::string_view, std::string_view> attrs;
    std::string_view rest = part;
    for (;;) {
      const auto eq = rest.find('=');
      if (eq == std::string_view::npos) break;
      const auto q1 = rest.find('"', eq + 1);
      if (q1 == std::string_view::npos) break;
      const auto q2 = rest.find('"', q1 + 1);
      if (q2 == std::string_view::npos) break;
      // The name: the last run of non-space characters before "=".
      std::string_view before = rest.substr(0, eq);
      std::size_t name_start = before.size();
      while (name_start > 0) {
        std::size_t start = 0;
        if (base::is_unicode_space(base::unicode_char_before(before, name_start, start))) break;
        name_start = start;
      }
      const std::string_view name = before.substr(name_start);
      const std::string_view value = rest.substr(q1 + 1, q2 - q1 - 1);
      attrs.insert_or_assign(name, value);
      rest = rest.substr(q2 + 1);
    }
    auto get = [&](std::string_view key) -> std::optional<std::string_view> {
      if (auto it = attrs.find(key); it != attrs.end()) return it->second;
      return std::nullopt;
    };
    const auto event = get("EventName");
    if (!event) continue;
    if (auto ignore = get("FxIgnore"); ignore && base::ascii_iequals(*ignore, "true")) continue;
    FxSoundEvent ev;
    ev.event_name = std::string(*event);
    if (auto start = get("FxStartTime")) ev.start_time = parse_float<double>(*start).value_or(0.0);
    if (auto offs = get("PosOffset")) {
      std::string_view v = *offs;
      for (int k = 0; k < 3; ++k) {
        const auto comma = v.find(',');
        const std::string_view piece = v.substr(0, comma);
        ev.offset[k] = parse_float<float>(piece).value_or(0.0f);
        if (comma == std::string_view::npos) break;
        v = v.substr(comma + 1);
      }
    }
    out.push_back(std::move(ev));
  }
  return out;
}

std::shared_ptr<const std::vector<FxSoundEvent>> read_sound_event_file(AssetFs& fs, std::string_view name) {
  auto bytes = read_file(fs, name);
  if (!bytes) return std::make_shared<const std::vector<FxSoundEvent>>();
  const std::string text = formats::utf8_lossy(*bytes);
  return std::make_shared<const std::vector<FxSoundEvent>>(parse_sound_event_drives(text));
}

}  // namespace zarvok::fs
