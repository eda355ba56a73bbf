#include "zarvok/app/host/memory_log.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/thread_name.hpp"

namespace zarvok::app {

std::string format_memory_line(const platform::MemoryStatus& machine, const platform::ProcessMemory& process,
                               std::uint32_t page_faults) {
  return fmt::format(
      "system memory: RAM free {} of {} MB, commit free {} MB; game working set {} MB, private {} MB, page faults "
      "{} in 60 s",
      machine.available_bytes >> 20, machine.total_bytes >> 20, machine.commit_available_bytes() >> 20,
      process.working_set_bytes >> 20, process.private_bytes >> 20, page_faults);
}

std::optional<std::string> memory_log_step(std::uint32_t& previous_faults) {
  const auto process = platform::process_memory();
  const auto machine = platform::memory_status();
  if (!process || !machine) return std::nullopt;
  const auto faults = static_cast<std::uint32_t>(process->page_faults);
  std::string line = format_memory_line(*machine, *process, faults - previous_faults);
  previous_faults = faults;
  return line;
}

void memory_log_loop(const KvEventSink& sink, std::stop_token stop, std::chrono::milliseconds interval) {
  std::uint32_t previous_faults = 0;
  while (true) {
    if (!base::sleep_unless_stopped(stop, interval)) return;
    const auto line = memory_log_step(previous_faults);
    if (!line) continue;
    fmt::print(stdout, "{}\n", *line);
    std::fflush(stdout);
    if (sink) sink("memory", *line);
  }
}

MemoryLog::MemoryLog(KvEventSink sink, std::chrono::milliseconds interval) {
  try {
    worker_ = base::spawn_worker("memory log", [sink = std::move(sink), interval](std::stop_token stop) {
      memory_log_loop(sink, std::move(stop), interval);
    });
  } catch (const std::system_error&) {
  }
}

}  // namespace zarvok::app
