#include "zarvok/app/diag/testlog/writer.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "platform/file_io.hpp"
#include "zarvok/app/diag/testlog/posix.hpp"
#include "zarvok/app/diag/testlog/shared.hpp"

namespace zarvok::app {

namespace {

TestLogError lock_error(const platform::OsError& error, const std::filesystem::path& path) {
  return TestLogError{TestLogError::Kind::io,
                      error.locked() ? "cannot lock " + path.string() + ": locked" : error.message()};
}

// Opens the segment's file: under the folder's coordination lock, create it new and lock it at once.
std::expected<OpenTestLogFile, TestLogError> open_segment_file(const std::filesystem::path& folder,
                                                               const TestLogSegmentRef& segment) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(
        TestLogError{TestLogError::Kind::io, fmt::format("cannot create {}: {}", folder.string(), ec.message())});
  }
  const std::filesystem::path path = folder / (segment->stem + ".jsonl");

  auto coordination_fd = open_coordination_file(folder);
  if (!coordination_fd) return std::unexpected(coordination_fd.error());
  auto coordination =
      platform::lock_open_file(*coordination_fd, platform::LockMode::exclusive, platform::LockWait::block);
  if (!coordination) return std::unexpected(lock_error(coordination.error(), folder / ".writer.lock"));

  auto fd = platform::create_new_file(path);
  if (!fd) {
    return std::unexpected(TestLogError{
        fd.error() == EEXIST ? TestLogError::Kind::already_exists : TestLogError::Kind::io, fd.error().message()});
  }
  auto file = platform::lock_open_file(*fd, platform::LockMode::exclusive, platform::LockWait::try_once);
  if (!file) {
    if (file.error().locked()) {
      return std::unexpected(TestLogError{TestLogError::Kind::would_block, "new testlog was claimed"});
    }
    return std::unexpected(lock_error(file.error(), path));
  }
  coordination->release();

  OpenTestLogFile open{path, segment->number, segment, std::move(*file), {}};
  open.buffer.reserve(kTestLogWriteBuffer);
  open.buffer = segment->head_line;
  segment->byte_count.fetch_add(segment->head_line.size(), std::memory_order_relaxed);
  return open;
}

// Writes the buffer out; what could not be written stays in it for the next try.
TestLogResult write_out(OpenTestLogFile& file) {
  auto written = write_all(file.file.fd(), file.buffer);
  file.buffer.erase(0, written.bytes);
  if (!written.error.empty()) {
    return std::unexpected(
        TestLogError{TestLogError::Kind::io, fmt::format("cannot write {}: {}", file.path.string(), written.error)});
  }
  return {};
}

TestLogResult append_line(OpenTestLogFile& file, const std::string& line) {
  if (file.buffer.size() + line.size() > kTestLogWriteBuffer) {
    if (auto result = write_out(file); !result) return result;
  }
  file.buffer += line;
  file.segment->byte_count.fetch_add(line.size(), std::memory_order_relaxed);
  return {};
}

}  // namespace

std::expected<int, TestLogError> open_coordination_file(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / ".writer.lock";
  const TestLogError not_regular{TestLogError::Kind::other, "testlog coordination is not a regular file"};
  auto failed = [&](const platform::OsError& error) {
    return TestLogError{TestLogError::Kind::io, fmt::format("cannot open {}: {}", path.string(), error.text())};
  };
  // Opened without blocking, so a pipe or a device in its place is refused at once; created when missing. A
  // second round covers a file that appears between the two.
  for (int round = 0; round < 2; ++round) {
    auto opened = platform::open_regular_file(path, O_RDWR | O_NOFOLLOW);
    if (opened) return opened->release();
    const int code = opened.error().code;
    if (code == platform::OsError::kNotRegularFile || code == ELOOP) return std::unexpected(not_regular);
    if (code != ENOENT) return std::unexpected(failed(opened.error()));
    auto created = platform::open_new_file(path, 0644);
    if (created) return created->release();
    if (created.error().code != EEXIST) return std::unexpected(failed(created.error()));
  }
  return std::unexpected(not_regular);
}

TestLogResult write_test_log_message(TestLogWriter& writer, const TestLogMessage& message) {
  auto& current = writer.current_;
  if (current && current->segment_number == message.segment->number) {
    if (message.line) return append_line(*current, *message.line);
    return {};
  }
  if (current) {
    if (auto result = write_out(*current); !result) return result;
    current.reset();  // closing the file releases its lock
  }
  auto opened = open_segment_file(writer.folder_, message.segment);
  if (!opened) return std::unexpected(opened.error());
  current = std::move(*opened);
  if (message.line) return append_line(*current, *message.line);
  return {};
}

TestLogResult flush_test_log_writer(TestLogWriter& writer) {
  if (!writer.current_) return {};
  return write_out(*writer.current_);
}

TestLogWriter::~TestLogWriter() {
  if (current_) (void)write_out(*current_);
}

TestLogResult TestLogWriter::write(const TestLogMessage& message) { return write_test_log_message(*this, message); }
TestLogResult TestLogWriter::flush() { return flush_test_log_writer(*this); }
TestLogResult TestLogWriter::maintain(const std::atomic<bool>& enabled, const std::atomic<bool>& stop) {
  return maintain_test_logs(*this, enabled, stop);
}

std::optional<std::filesystem::path> TestLogWriter::current_path() const {
  if (!current_) return std::nullopt;
  return current_->path;
}

// ---- the writer thread ----

namespace {

using Clock = std::chrono::steady_clock;

// When the writer looks at the queue. Producers do not wake it for ordinary lines, so it sleeps on a timer of
// its own: at most until the next flush, and less while lines arrive, so that about half the queue
// fills between two looks. The pace is judged again each time the writer finds the queue empty, from the lines
// taken since it last did. A burst that outruns the judged pace reaches the wake mark, and the producer that
// takes the queue there wakes the writer.
class WriterPacing {
 public:
  static constexpr std::size_t kLinesPerLook = kTestLogQueueCapacity / 2;
  static constexpr std::chrono::milliseconds kShortestSleep{1};

  explicit WriterPacing(Clock::time_point start) : since_(start) {}

  // The next message: one already waiting, or else the first to arrive before the deadline, before the pace says
  // to look again, or before the stop flag is set (nothing then).
  std::optional<TestLogMessage> receive(TestLogShared& shared, Clock::time_point flush_deadline) {
    TestLogMessage message;
    if (shared.queue.try_pop(message)) {
      ++taken_;
      return message;
    }
    const auto now = Clock::now();
    const auto look = std::min(flush_deadline, now + sleep_after(now - since_, flush_deadline - now));
    since_ = now;
    taken_ = 0;

    bool received = false;
    {
      std::unique_lock lock(shared.wake_mutex);
      shared.wake_pending = false;  // an earlier wake is answered by the look just below
      shared.writer_asleep.store(true, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      received = shared.queue.try_pop(message);
      if (!received && !shared.stop.load(std::memory_order_acquire)) {
        shared.wake.wait_until(lock, look, [&] { return shared.wake_pending; });
        received = shared.queue.try_pop(message);
      }
      shared.writer_asleep.store(false, std::memory_order_relaxed);
    }
    if (!received) return std::nullopt;
    ++taken_;
    return message;
  }

 private:
  // How long to sleep when `taken_` lines were taken over `spent`; never past `longest`.
  Clock::duration sleep_after(Clock::duration spent, Clock::duration longest) const {
    if (longest <= Clock::duration::zero()) return Clock::duration::zero();
    if (taken_ == 0) return longest;
    const Clock::duration paced = spent * kLinesPerLook / taken_;
    return std::clamp<Clock::duration>(paced, std::min<Clock::duration>(kShortestSleep, longest), longest);
  }

  Clock::time_point since_;  // when the writer last found the queue empty
  std::size_t taken_ = 0;    // messages taken since
};

std::string drop_line(std::uint64_t records) {
  base::Json record = base::Json::object();
  record.set("t", testlog_exact_number(testlog_wall_clock()));
  record.set("k", "drop");
  record.set("scope", "process");
  record.set("records", records);
  record.set("reason", "admission_budget_or_busy");
  return testlog_serialize(record) + "\n";
}

}  // namespace

void run_test_log_writer(std::shared_ptr<TestLogShared> shared, std::unique_ptr<TestLogWriterOps> writer,
                         TestLogTimings timings, std::stop_token stop) {
  const std::stop_callback on_stop(stop, [shared] {
    shared->stop.store(true, std::memory_order_release);
    shared->wake_writer();
  });
  auto last_flush = Clock::now();
  auto last_maintenance = last_flush;
  WriterPacing pacing(last_flush);
  std::optional<TestLogError> first_error;
  bool pruned = false;

  auto note = [&](TestLogResult result) {
    if (result) return;
    shared->errors.fetch_add(1, std::memory_order_relaxed);
    if (!first_error) {
      first_error = result.error();
      base::log_line(base::LogLevel::error, "testlog", fmt::format("testlog: {}", *first_error));
    }
  };
  auto write_drop_record = [&](const TestLogSegmentRef& segment) {
    // Looked at before it is taken, so that a pass with nothing lost leaves the producers' line alone.
    if (shared->dropped.load(std::memory_order_relaxed) == 0) return;
    const std::uint64_t records = shared->dropped.exchange(0, std::memory_order_acq_rel);
    if (records != 0 && segment) note(writer->write(TestLogMessage{drop_line(records), segment}));
  };
  auto write_message = [&](TestLogMessage message) {
    write_drop_record(message.segment);
    note(writer->write(message));
    if (message.line) shared->return_line_buffer(std::move(*message.line));
    if (!pruned) {
      pruned = true;
      note(writer->prune(shared->stop));
    }
  };

  for (;;) {
    const bool stopping = shared->stop.load(std::memory_order_acquire);
    std::optional<TestLogMessage> message;
    if (!stopping) {
      message = pacing.receive(*shared, last_flush + timings.flush_every);
    } else {
      TestLogMessage waiting;
      if (shared->queue.try_pop(waiting)) message = std::move(waiting);
    }
    const auto pass_start = Clock::now();

    if (message) {
      write_message(std::move(*message));
    } else if (stopping) {
      std::unique_lock lock(shared->admission_lock, std::try_to_lock);
      if (!lock.owns_lock()) {
        std::this_thread::yield();
      } else {
        TestLogMessage waiting;
        if (!shared->queue.try_pop(waiting)) {
          // Drained: no producer can be admitting while we hold the lock.
          write_drop_record(shared->admission.segment);
          break;
        }
        write_message(std::move(waiting));
      }
    }

    const auto now = Clock::now();
    if (now - last_flush >= timings.flush_every) {
      note(writer->flush());
      last_flush = now;
    }
    if (now - last_maintenance >= timings.maintain_every &&
        shared->maintenance_enabled.load(std::memory_order_acquire) && !shared->stop.load(std::memory_order_acquire)) {
      note(writer->maintain(shared->maintenance_enabled, shared->stop));
      last_maintenance = Clock::now();
    }
    shared->writer_us.fetch_add(micros_since(pass_start), std::memory_order_relaxed);
  }

  std::optional<TestLogError> result = first_error;
  if (auto flushed = writer->flush(); !flushed) {
    shared->errors.fetch_add(1, std::memory_order_relaxed);
    result = flushed.error();
  }
  shared->receiver_gone.store(true, std::memory_order_release);
  writer.reset();
  auto reply = shared->reply;
  shared.reset();
  {
    std::lock_guard lock(reply->mutex);
    reply->sent = true;
    reply->error = std::move(result);
  }
  reply->ready.notify_all();
}

}  // namespace zarvok::app
