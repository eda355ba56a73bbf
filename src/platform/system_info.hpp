// What the game reads about the machine: processor, memory, displays and graphics adapters, from /proc and /sys.
// Every reader answers "unknown" (none, 0, "?") rather than failing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvok::platform {

// The processor's model name, trimmed; "?" when it cannot be read.
std::string cpu_name();
std::string parse_cpu_name(std::string_view cpuinfo);

// Logical processors online; 0 when the system cannot say.
unsigned logical_processor_count();

// The highest maximum clock over the first `count` logical processors (at most 256), in MHz; 0 when unknown.
// Uses the frequency driver's limits, else the clocks the processor list reports.
std::uint32_t max_cpu_mhz(unsigned count);
std::uint32_t parse_cpuinfo_max_mhz(std::string_view cpuinfo);

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint64_t commit_limit_bytes = 0;
  std::uint64_t committed_bytes = 0;
  std::uint64_t commit_available_bytes() const {
    return commit_limit_bytes > committed_bytes ? commit_limit_bytes - committed_bytes : 0;
  }
};
std::optional<MemoryStatus> memory_status();
std::optional<MemoryStatus> parse_meminfo(std::string_view meminfo);

struct ProcessMemory {
  std::uint64_t working_set_bytes = 0;  // resident set
  std::uint64_t private_bytes = 0;      // anonymous resident memory plus swapped-out memory
  std::uint64_t page_faults = 0;        // minor and major faults since the process started
};
std::optional<ProcessMemory> process_memory();
std::optional<ProcessMemory> parse_process_memory(std::string_view status, std::string_view stat);

// A connected display output and the modes its monitor offers, the preferred (native) one first.
struct DisplayOutput {
  std::string name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> modes;
};
std::vector<DisplayOutput> connected_displays();

// A graphics adapter with the memory it reports; adapters without a memory figure are not listed.
struct GpuAdapter {
  std::string name;
  std::uint64_t memory_bytes = 0;
};
std::vector<GpuAdapter> gpu_adapters(std::size_t first, std::size_t limit);

// The running executable's path; empty when unknown.
std::filesystem::path executable_path();

// The kernel's id of the calling thread.
long current_thread_os_id();

}  // namespace zarvok::platform
