// The state one test log shares between its producers, its writer thread and its finishing step.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

// A bounded multi-producer, multi-consumer queue that never blocks: a push into a full queue and a pop from an empty
// one fail at once. (Sequence-numbered cells, each on a cache line of its own.)
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : cells_(capacity), mask_(capacity - 1) {
    for (std::size_t i = 0; i < capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }

  bool try_push(T&& value) {
    std::size_t position = enqueue_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[position & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
      if (difference == 0) {
        if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
      } else if (difference < 0) {
        return false;  // full
      } else {
        position = enqueue_.load(std::memory_order_relaxed);
      }
    }
    cell->value = std::move(value);
    cell->sequence.store(position + 1, std::memory_order_release);
    // The next push goes to the next cell, which the consumer emptied long ago: fetch it now, while the producer
    // does other work, and not when it is needed.
    __builtin_prefetch(&cells_[(position + 1) & mask_], 1);
    return true;
  }

  // Entries waiting; exact only when no push or pop is under way.
  std::size_t approx_size() const {
    const std::size_t tail = dequeue_.load(std::memory_order_relaxed);
    const std::size_t head = enqueue_.load(std::memory_order_relaxed);
    return head >= tail ? head - tail : 0;
  }

  // Moves the oldest entry out; false when there is none.
  bool try_pop(T& out) {
    std::size_t position = dequeue_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[position & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1);
      if (difference == 0) {
        if (dequeue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
      } else if (difference < 0) {
        return false;  // empty
      } else {
        position = dequeue_.load(std::memory_order_relaxed);
      }
    }
    out = std::move(cell->value);
    cell->value = T{};
    cell->sequence.store(position + mask_ + 1, std::memory_order_release);
    return true;
  }

 private:
  struct alignas(64) Cell {
    std::atomic<std::size_t> sequence{0};
    T value{};
  };
  std::vector<Cell> cells_;
  std::size_t mask_;
  alignas(64) std::atomic<std::size_t> enqueue_{0};
  alignas(64) std::atomic<std::size_t> dequeue_{0};
};

struct SecondCount {
  std::uint64_t count = 0;
  std::uint8_t lines = 0;
};

// What the per-frame records and the call recorder share; touched only under the admission lock.
struct FrameRecordState {
  std::optional<double> previous_frame_time;
  std::optional<std::uint64_t> current_second;
  std::optional<std::uint64_t> last_account;
  std::deque<std::string> recent_names;  // at most 12, oldest first
  std::uint64_t frames_since_status = 0;
  double longest_interval = 0;
  std::map<std::pair<std::string, std::string>, SecondCount> second_counts;  // (kind, name), at most 96 keys
  std::map<std::string, std::uint64_t> overflow_counts;                      // per kind
};

struct AdmissionState {
  LocalStateSnapshot snapshot;
  TestLogSegmentRef segment;
  std::string phase_label = "connecting";
  FrameRecordState frame;
  std::uint64_t admission_us = 0;
};

// The writer's final answer to finish_test_log: nothing or one error, sent once.
struct TestLogReply {
  std::mutex mutex;
  std::condition_variable ready;
  bool sent = false;
  bool closed = false;  // the writer went away without answering
  std::optional<TestLogError> error;
};

// Fields are grouped by who writes them, each group on cache lines of its own, so that the writer's passes do not
// take away from a producer's cache what the producer reads on every line.
struct TestLogShared {
  BoundedQueue<TestLogMessage> queue{kTestLogQueueCapacity};
  // Emptied line buffers the writer hands back for producers to fill again, so that a line's memory is taken and
  // given back on the producer's side and does not move between the threads' allocator caches with every line.
  BoundedQueue<std::string> spare{kTestLogQueueCapacity};
  static constexpr std::size_t kSpareLineBytes = 1024;  // larger buffers are freed, not kept

  // Read on every line; written once or twice in a run (or, for `dropped`, when lines are lost).
  alignas(64) std::atomic<bool> stop{false};
  std::atomic<bool> receiver_gone{false};
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  std::chrono::milliseconds finish_wait{2000};
  std::atomic<std::uint64_t> dropped{0};

  // The producers'.
  alignas(64) std::mutex admission_lock;
  AdmissionState admission;  // guarded by admission_lock

  // The writer's. It sleeps between passes on its own timer (testlog/writer.cpp paces it so that steady traffic
  // never fills the queue past the wake mark). A producer wakes it only for a new file, or when its line takes the
  // queue to the wake mark: the first producer to find it asleep does, once per sleep. Every other line costs the
  // producer no system call.
  alignas(64) std::mutex wake_mutex;
  std::condition_variable wake;
  bool wake_pending = false;  // guarded by wake_mutex
  std::atomic<bool> writer_asleep{false};
  std::atomic<bool> maintenance_enabled{true};
  std::atomic<std::uint64_t> errors{0};
  std::atomic<std::uint64_t> writer_us{0};

  std::mutex finish_lock;
  std::shared_ptr<TestLogReply> reply = std::make_shared<TestLogReply>();

  static constexpr std::size_t kWakeMark = kTestLogQueueCapacity * 3 / 4;

  // An empty buffer for a new line: a spare one when there is one.
  std::string line_buffer() {
    std::string buffer;
    (void)spare.try_pop(buffer);
    return buffer;
  }
  // Gives the buffer of a written line back (the writer only).
  void return_line_buffer(std::string&& buffer) {
    if (buffer.capacity() > kSpareLineBytes) return;
    buffer.clear();
    (void)spare.try_push(std::move(buffer));
  }

  // Queues a message without waiting; false when the queue is full or the writer is gone.
  bool try_send(TestLogMessage message);
  // Wakes the writer if it sleeps, and makes it look at the queue and the stop flag once more if it is about to.
  void wake_writer();
};

inline void add_saturating(std::uint64_t& total, std::uint64_t amount) {
  total = total > UINT64_MAX - amount ? UINT64_MAX : total + amount;
}

inline std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// Admission: the lock is tried once and never waited for. `fn(state)` runs with the lock held and the stop
// flag checked; a busy lock costs one dropped record. The time spent is added to the admission time.
template <class Fn>
void testlog_admit(TestLogShared& shared, Fn&& fn) {
  if (shared.stop.load(std::memory_order_acquire)) return;
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(shared.admission_lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    shared.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (shared.stop.load(std::memory_order_acquire)) return;
  fn(shared.admission);
  add_saturating(shared.admission.admission_us, micros_since(start));
}

// testlog_write_line for callers that already hold the admission lock.
void testlog_write_line_locked(TestLogShared& shared, const TestLogSegmentRef& segment, base::Json record, double t);

// Serialises a record compactly, as every line is written.
std::string testlog_serialize(const base::Json& record);

}  // namespace zarvok::app
