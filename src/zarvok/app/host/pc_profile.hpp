// The snapshot of the machine taken once at start-up: processor name and clock, graphics adapters with their
// memory, the primary display's mode and the monitor's native resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvok::app {

struct RegistryAdapter {
  std::string name;
  std::uint64_t video_memory_mib = 0;  // whole mebibytes, rounded down
  friend bool operator==(const RegistryAdapter&, const RegistryAdapter&) = default;
};

struct PcProfile {
  std::string cpu_name;  // "?" when unknown
  std::vector<RegistryAdapter> adapters;
  std::uint32_t current_mode_known = 0;
  std::uint32_t current_width = 0;
  std::uint32_t current_height = 0;
  std::uint32_t current_refresh_hz = 0;
  std::uint32_t native_known = 0;
  std::uint32_t native_width = 0;
  std::uint32_t native_height = 0;
  std::uint32_t max_cpu_mhz = 0;
  std::uint32_t max_refresh_hz = 0;
  friend bool operator==(const PcProfile&, const PcProfile&) = default;
};

inline constexpr std::size_t kAdapterLimit = 16;
inline constexpr unsigned kProcessorLimit = 256;

// The graphics adapters with a memory figure, in index order, from `first` up to `limit` (exclusive).
std::vector<RegistryAdapter> registry_adapters(std::size_t first, std::size_t limit);

// Reads the machine. Never fails: what cannot be read stays 0, unset or "?".
PcProfile collect_pc_profile();

// Stores the process-wide profile once; a later store is discarded. True when this call stored it.
bool store_pc_profile(PcProfile profile);

// A copy of the stored profile; none before it was stored (and in updater runs).
std::optional<PcProfile> pc_profile();

}  // namespace zarvok::app
