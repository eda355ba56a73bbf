// The "memory log" thread: once a minute, the machine's free memory and the game's own use, on standard output
// and as a "memory" event of the test log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_info.hpp"

namespace zarvok::app {

// Where key/value diagnostics go besides standard output (the test log, once it runs). May be empty.
using KvEventSink = std::function<void(std::string_view key, std::string_view line)>;

// "system memory: RAM free {} of {} MB, commit free {} MB; game working set {} MB, private {} MB, page faults {}
// in 60 s"; `page_faults` is the count of the minute.
std::string format_memory_line(const platform::MemoryStatus& machine, const platform::ProcessMemory& process,
                               std::uint32_t page_faults);

// One minute's report: the line, or none when a reading failed (the previous fault count then stays).
std::optional<std::string> memory_log_step(std::uint32_t& previous_faults);

// The thread body; never returns.
[[noreturn]] void memory_log_loop(KvEventSink sink);

}  // namespace zarvok::app
