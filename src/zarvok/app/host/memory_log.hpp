// The "memory log" worker: once a minute, the machine's free memory and the game's own use, on standard output
// and as a "memory" event of the test log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/system_info.hpp"

namespace zarvok::app {

// Where key/value diagnostics go besides standard output (the test log, once it runs). May be empty.
using KvEventSink = std::function<void(std::string_view key, std::string_view line)>;

inline constexpr std::chrono::milliseconds kMemoryLogInterval = std::chrono::minutes(1);

// "system memory: RAM free {} of {} MB, commit free {} MB; game working set {} MB, private {} MB, page faults {}
// in 60 s"; `page_faults` is the count of the minute.
std::string format_memory_line(const platform::MemoryStatus& machine, const platform::ProcessMemory& process,
                               std::uint32_t page_faults);

// One minute's report: the line, or none when a reading failed (the previous fault count then stays).
std::optional<std::string> memory_log_step(std::uint32_t& previous_faults);

// The worker's body: after every `interval`, the line on standard output and to `sink`. Returns as soon as `stop`
// is requested, without a last report.
void memory_log_loop(const KvEventSink& sink, std::stop_token stop,
                     std::chrono::milliseconds interval = kMemoryLogInterval);

// The running memory log. The game starts it once it knows it runs as the game (not the updater) and keeps it for
// its whole run; when it ends, the worker stops at once and is joined. A worker that cannot start is skipped: the
// game runs without the memory log.
class MemoryLog {
 public:
  explicit MemoryLog(KvEventSink sink, std::chrono::milliseconds interval = kMemoryLogInterval);
  MemoryLog(const MemoryLog&) = delete;
  MemoryLog& operator=(const MemoryLog&) = delete;
  ~MemoryLog() = default;  // the jthread asks the worker to stop and joins it

  bool running() const { return worker_.joinable(); }

 private:
  std::jthread worker_;
};

}  // namespace zarvok::app
