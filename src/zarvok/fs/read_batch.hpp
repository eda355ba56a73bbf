// Read batches: a per-thread memo of file answers in front of the asset cache and the mounted roots.
//
// A recording batch captures every answer read_asset gives on its thread (a missing file included); the
// captured answers can move to another thread and be entered there as a replay batch, whose reads get exactly
// the captured answers without touching the disk or the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs {

inline constexpr std::uint64_t kCaptureBudget = 67'108'864;

// Captured answers: a path (normalised and redirected) to its bytes, or nullopt for a known-missing file.
struct CapturedFiles {
  std::unordered_map<std::string, std::optional<SharedBytes>> files;
  std::uint64_t used = 0;
  std::uint64_t budget = kCaptureBudget;
  bool overflowed = false;
};

// Never leaves the thread that made it; only CapturedFiles crosses threads.
struct ReadBatchState {
  CapturedFiles captured;
};
using ReadBatch = std::shared_ptr<ReadBatchState>;

ReadBatch new_read_batch(std::uint64_t budget = kCaptureBudget);
ReadBatch enter_read_batch(const AssetFs& fs, ReadBatch batch, bool recording);
ReadBatch enter_captured_batch(CapturedFiles captured, const AssetFs& fs);
void leave_read_batch(const ReadBatch& batch);

// Not found: nullopt. Found: the stored answer (bytes, or nullopt inside for known-missing).
std::optional<std::optional<SharedBytes>> lookup_read_batches(const AssetFs& fs, std::string_view path);
void record_in_read_batch(const AssetFs& fs, std::string_view path, const std::optional<SharedBytes>& answer);
// Leaves the batch, drops the caller's reference and takes its captured answers out. Every other reference must
// be gone: a batch still shared stops the program ("capture scope released").
CapturedFiles finish_read_batch(ReadBatch batch);

// Holds the capturing caller's reference: dropped without finish(), it leaves the batch.
class ReadBatchScope {
 public:
  ReadBatchScope(const AssetFs& fs, std::uint64_t budget = kCaptureBudget);
  ReadBatchScope(const ReadBatchScope&) = delete;
  ReadBatchScope& operator=(const ReadBatchScope&) = delete;
  ~ReadBatchScope();
  const ReadBatch& batch() const { return batch_; }
  CapturedFiles finish();

 private:
  ReadBatch batch_;
};

}  // namespace zarvok::fs
