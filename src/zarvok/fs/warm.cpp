// Warming: many packed files read in storage order as a few long sequential reads and decoded straight into the
// asset cache, so the loaders' later reads are cache hits.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "base/env.hpp"
#include "platform/file_io.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {
namespace {

constexpr std::uint64_t kRunLimit = 8'388'608;
constexpr std::uint64_t kMergeGap = 262'144;

struct FileRecord {
  std::string container;
  std::uint64_t offset = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t flags = 0;
  std::string path;
  bool operator==(const FileRecord&) const = default;
};

// Reads exactly `n` bytes at the descriptor's position; false on an error or a short file.
bool read_fully(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

std::vector<WarmRun> merge_warm_spans(std::vector<WarmSpan> spans) {
  return merge_file_spans(std::move(spans), kMergeGap, kRunLimit);
}

void warm_files(const std::shared_ptr<AssetFs>& handle, std::span<const std::string> paths) {
  AssetFs& fs = *handle;
  auto& shared = *detail::state(fs).shared;
  std::vector<WarmSpan> spans;
  std::vector<FileRecord> files;
  for (const auto& given : paths) {
    std::string p = redirect_path(fs, normalize_path(given));
    record_requested_path(fs, p);
    {
      std::shared_lock guard(shared.lock);
      if (shared.asset_cache.contains(p)) continue;
    }
    auto loc = locate_file(fs, p);
    if (!loc) continue;
    spans.push_back(WarmSpan{*loc->container, loc->offset, loc->stored_size});
    files.push_back(
        FileRecord{*loc->container, loc->offset, loc->stored_size, loc->unpacked_size, loc->flags, std::move(p)});
  }
  const auto runs = merge_warm_spans(std::move(spans));
  std::sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) {
    if (a.container != b.container) return path_less(a.container, b.container);
    return a.offset < b.offset;
  });
  files.erase(std::unique(files.begin(), files.end()), files.end());

  const FsStats stats = fs_stats(fs);
  std::uint64_t budget = 0;
  if (stats.drive_kind == DriveKind::Rotational) {
    const std::uint64_t room = stats.budget > stats.used ? stats.budget - stats.used : 0;
    budget = std::min(room, stats.budget / 2);
  }
  auto& platform = detail::state(fs).platform();
  const auto started = platform.now();
  std::uint64_t total = 0;
  for (const auto& r : runs) total += r.end - r.start;

  std::vector<std::uint8_t> buffer;
  if (!runs.empty()) buffer.resize(kRunLimit);
  std::unordered_map<std::string, int> open;
  std::size_t cursor = 0;
  for (const auto& run : runs) {
    int fd;
    if (auto it = open.find(run.path); it != open.end()) {
      fd = it->second;
    } else {
      auto opened = platform::open_regular_file(run.path, O_RDONLY);
      if (!opened) continue;
      fd = opened->release();
      open.emplace(run.path, fd);
    }
    if (run.start > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(fd, static_cast<off_t>(run.start), SEEK_SET) < 0)
      continue;
    for (std::uint64_t chunk_start = run.start; chunk_start < run.end;) {
      const std::uint64_t n = std::min(kRunLimit, run.end - chunk_start);
      if (!read_fully(fd, buffer.data(), static_cast<std::size_t>(n))) break;
      const std::uint64_t chunk_end = chunk_start + n;
      while (cursor < files.size() && (path_less(files[cursor].container, run.path) ||
                                       (files[cursor].container == run.path && files[cursor].offset < chunk_start)))
        ++cursor;
      while (cursor < files.size() && files[cursor].container == run.path && files[cursor].offset < chunk_end) {
        const FileRecord& f = files[cursor++];
        const std::uint64_t cost = 2 * std::uint64_t{f.path.size()} + f.unpacked_size + 256;
        if (f.unpacked_size > kLargestCachedFile || cost > budget) continue;
        if (f.offset + f.stored_size > chunk_end) continue;  // straddles two chunks
        {
          std::lock_guard guard(shared.lock);
          if (shared.asset_cache.contains(f.path) || shared.budget < std::uint64_t{f.unpacked_size} + 1024) continue;
        }
        const auto* from = buffer.data() + (f.offset - chunk_start);
        auto bytes = decode_member(Bytes(from, from + f.stored_size), f.flags, f.unpacked_size, f.path);
        if (!bytes) continue;
        cache_insert(fs, f.path, share_bytes(std::move(*bytes)));
        budget -= cost;
      }
      chunk_start = chunk_end;
    }
  }
  if (base::env_switch("ZARVOK_DUMP_WARM").present) {
    const double ms = std::chrono::duration<double, std::milli>(platform.now() - started).count();
    std::fputs(
        fmt::format("warm: {} files in {} reads, {} MB, {:.0f} ms\n", paths.size(), runs.size(), total / 1'048'576, ms)
            .c_str(),
        stdout);
  }
  for (const auto& [path, fd] : open) ::close(fd);
}

bool warm_file(AssetFs& fs, std::string_view path) {
  const std::string p = redirect_path(fs, normalize_path(path));
  auto bytes = read_asset(fs, p);
  if (!bytes) return false;
  cache_insert(fs, p, std::move(*bytes));
  return true;
}

void warm_files_then_each(const std::shared_ptr<AssetFs>& fs, std::span<const std::string> paths) {
  warm_files(fs, paths);
  for (const auto& p : paths) warm_file(*fs, p);
}

}  // namespace zarvok::fs
