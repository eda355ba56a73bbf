#include "zarvok/fs/read_batch.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/check.hpp"

namespace zarvok::fs {
namespace {

struct StackEntry {
  ReadBatch batch;
  const AssetFs* fs = nullptr;
  bool recording = false;
};

std::vector<StackEntry>& stack() {
  thread_local std::vector<StackEntry> entries;
  return entries;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

ReadBatch new_read_batch(std::uint64_t budget) {
  auto batch = std::make_shared<ReadBatchState>();
  batch->captured.budget = budget;
  return batch;
}

ReadBatch enter_read_batch(const AssetFs& fs, ReadBatch batch, bool recording) {
  stack().push_back(StackEntry{batch, &fs, recording});
  return batch;
}

ReadBatch enter_captured_batch(CapturedFiles captured, const AssetFs& fs) {
  auto batch = std::make_shared<ReadBatchState>();
  batch->captured = std::move(captured);
  return enter_read_batch(fs, std::move(batch), false);
}

void leave_read_batch(const ReadBatch& batch) {
  auto& entries = stack();
  std::erase_if(entries, [&](const StackEntry& e) { return e.batch == batch; });
}

std::optional<std::optional<SharedBytes>> lookup_read_batches(const AssetFs& fs, std::string_view path) {
  auto& entries = stack();
  if (entries.empty()) return std::nullopt;
  const std::string key(path);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->fs != &fs) continue;
    const auto& files = it->batch->captured.files;
    if (auto found = files.find(key); found != files.end()) return found->second;
  }
  return std::nullopt;
}

void record_in_read_batch(const AssetFs& fs, std::string_view path, const std::optional<SharedBytes>& answer) {
  auto& entries = stack();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->recording || it->fs != &fs) continue;
    auto& c = it->batch->captured;
    const std::string key(path);
    if (c.files.contains(key)) return;
    std::uint64_t cost = saturating_add(path.size(), 128);
    if (answer) cost = saturating_add(cost, (*answer)->capacity());
    const std::uint64_t remaining = c.used > c.budget ? 0 : c.budget - c.used;
    if (cost > remaining) {
      c.overflowed = true;
      return;
    }
    c.used = saturating_add(c.used, cost);
    c.files.emplace(key, answer);
    return;  // only the topmost recording batch records
  }
}

CapturedFiles finish_read_batch(ReadBatch batch) {
  leave_read_batch(batch);
  ZK_INVARIANT(batch.use_count() == 1, "capture scope released");
  CapturedFiles out = std::move(batch->captured);
  return out;
}

ReadBatchScope::ReadBatchScope(const AssetFs& fs, std::uint64_t budget) : batch_(new_read_batch(budget)) {
  enter_read_batch(fs, batch_, true);
}

ReadBatchScope::~ReadBatchScope() {
  if (batch_) leave_read_batch(batch_);
}

CapturedFiles ReadBatchScope::finish() { return finish_read_batch(std::move(batch_)); }

}  // namespace zarvok::fs
