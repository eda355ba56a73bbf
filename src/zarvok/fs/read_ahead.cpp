// Read records and the read-ahead: byte ranges a match load needs, read in file order on a background thread so
// that the operating system's file cache holds them when the loaders ask.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/thread_name.hpp"
#include "platform/file_io.hpp"
#include "platform/fs_services.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {

namespace {

void start_record(base::Guarded<PathRecord>& record, std::atomic<bool>& on) {
  {
    auto r = record.lock();
    r->list.emplace();
    r->seen.clear();
  }
  on.store(true);
}

std::vector<std::string> stop_record(base::Guarded<PathRecord>& record, std::atomic<bool>& on) {
  on.store(false);
  auto r = record.lock();
  std::vector<std::string> out;
  if (r->list) out.swap(*r->list);
  r->list.reset();
  r->seen.clear();
  return out;
}

}  // namespace

void start_requested_record(AssetFs& fs) {
  auto& st = detail::state(fs);
  start_record(st.requested_paths, st.record_requested);
}

std::vector<std::string> take_requested_record(AssetFs& fs) {
  auto r = detail::state(fs).requested_paths.lock();
  if (!r->list) return {};
  return std::exchange(*r->list, {});
}

std::vector<std::string> stop_requested_record(AssetFs& fs) {
  auto& st = detail::state(fs);
  return stop_record(st.requested_paths, st.record_requested);
}

void start_read_record(AssetFs& fs) {
  auto& st = detail::state(fs);
  start_record(st.read_paths, st.record_reads);
}

std::vector<std::string> stop_read_record(AssetFs& fs) {
  auto& st = detail::state(fs);
  return stop_record(st.read_paths, st.record_reads);
}

bool cache_holds(const AssetFs& fs, std::string_view name) {
  auto& shared = *detail::state(fs).shared;
  std::shared_lock guard(shared.lock);
  return shared.asset_cache.find(name) != shared.asset_cache.end();
}

namespace {
constexpr std::uint64_t kMergeGap = 1'048'576;
constexpr std::uint64_t kChunk = 2'097'152;
constexpr std::uint64_t kMemoryCheckEvery = 67'108'864;
}  // namespace

std::vector<FileRun> merge_file_spans(std::vector<FileSpan> spans, std::uint64_t gap, std::uint64_t run_limit) {
  std::sort(spans.begin(), spans.end(), [](const FileSpan& a, const FileSpan& b) {
    if (a.path != b.path) return path_less(a.path, b.path);
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.size < b.size;
  });
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [](const FileSpan& a, const FileSpan& b) {
                            return a.path == b.path && a.offset == b.offset && a.size == b.size;
                          }),
              spans.end());
  std::vector<FileRun> runs;
  for (const auto& s : spans) {
    const std::uint64_t end = s.size > UINT64_MAX - s.offset ? UINT64_MAX : s.offset + s.size;
    if (!runs.empty()) {
      FileRun& run = runs.back();
      const bool near = s.offset <= run.end || s.offset - run.end <= gap;
      if (run.path == s.path && near && end - run.start <= run_limit) {
        run.end = std::max(run.end, end);
        continue;
      }
    }
    runs.push_back(FileRun{s.path, s.offset, end});
  }
  return runs;
}

std::vector<ReadAheadItem> plan_read_ahead(std::vector<ReadAheadRange> ranges) {
  return merge_file_spans(std::move(ranges), kMergeGap, UINT64_MAX);
}

ReadAheadReport read_ahead_run(std::vector<ReadAheadItem> items, std::stop_token stop, std::uint64_t planned_bytes,
                               std::uint64_t budget, FsPlatform& platform) {
  platform.enter_background_io();
  const auto started = platform.now();
  std::vector<std::uint8_t> scratch(kChunk);
  ReadAheadReport report;
  report.planned_bytes = planned_bytes;
  report.budget = budget;
  std::uint64_t next_check = 0;
  int fd = -1;
  std::string open_path;
  bool finished = false;
  for (const auto& item : items) {
    if (finished) break;
    if (fd < 0 || item.path != open_path) {
      if (fd >= 0) ::close(fd);
      auto opened = platform::open_regular_file(item.path, O_RDONLY);
      fd = opened ? opened->release() : -1;
      open_path = fd >= 0 ? item.path : std::string{};
      if (fd < 0) continue;
      platform::fs_sequential_hint(fd);
    }
    if (item.start > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(fd, static_cast<off_t>(item.start), SEEK_SET) < 0)
      continue;
    ++report.files;
    std::uint64_t pos = item.start;
    while (pos < item.end) {
      if (stop.stop_requested()) {
        report.stopped = true;
        finished = true;
        break;
      }
      if (report.bytes >= budget) {
        finished = true;
        break;
      }
      if (report.bytes >= next_check) {
        const auto status = platform.memory_status();
        if (!status || status->available < memory_reserve(status->total)) {
          report.low_memory = true;
          finished = true;
          break;
        }
        next_check += kMemoryCheckEvery;
      }
      const std::uint64_t want = std::min({item.end - pos, budget - report.bytes, kChunk});
      ssize_t n;
      do {
        n = ::read(fd, scratch.data(), static_cast<std::size_t>(want));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) break;
      report.bytes += static_cast<std::uint64_t>(n);
      pos += static_cast<std::uint64_t>(n);
    }
  }
  report.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(platform.now() - started).count());
  if (fd >= 0) ::close(fd);
  return report;
}

ReadAheadHandle::ReadAheadHandle(std::jthread thread, std::shared_ptr<ReadAheadReport> report)
    : thread_(std::move(thread)), report_(std::move(report)) {}

ReadAheadReport ReadAheadHandle::stop() {
  thread_.request_stop();
  return join();
}

ReadAheadReport ReadAheadHandle::join() {
  if (thread_.joinable()) thread_.join();
  return *report_;
}

namespace {

// The body of the "asset read-ahead" worker: keeps the report for whoever joins it.
void read_ahead_entry(std::vector<ReadAheadItem> items, std::stop_token stop, std::uint64_t planned_bytes,
                      std::uint64_t budget, FsPlatform& platform, ReadAheadReport& report) {
  report = read_ahead_run(std::move(items), std::move(stop), planned_bytes, budget, platform);
}

}  // namespace

std::optional<ReadAheadHandle> start_read_ahead(std::vector<ReadAheadItem> items, std::uint64_t planned_bytes,
                                                std::uint64_t budget, std::shared_ptr<FsPlatform> platform) {
  auto report = std::make_shared<ReadAheadReport>();
  try {
    std::jthread thread = base::spawn_worker("asset read-ahead", [items = std::move(items), report, planned_bytes,
                                                                  budget, platform](std::stop_token stop) mutable {
      read_ahead_entry(std::move(items), std::move(stop), planned_bytes, budget, *platform, *report);
    });
    return ReadAheadHandle(std::move(thread), std::move(report));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<Bytes> take_prefetched_member(PrefetchTable& table, AssetFs& fs, std::string_view name) {
  if (table.members.empty() || table.fs != &fs) return read_file(fs, name);
  const std::string key = redirect_path(fs, normalize_path(name));
  auto it = table.members.find(key);
  if (it == table.members.end()) return read_file(fs, name);
  PrefetchedMember member = std::move(it->second);
  table.members.erase(it);
  if (!member.stored) return read_file(fs, name);
  auto bytes = decode_member(std::move(*member.stored), member.flags, member.unpacked_size, key);
  if (!bytes) return read_file(fs, name);
  record_requested_path(fs, key);
  return std::move(*bytes);
}

}  // namespace zarvok::fs
