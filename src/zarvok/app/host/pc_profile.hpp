// The snapshot of the machine taken once at start-up: processor name and clock, graphics adapters with their
// memory, the primary display's mode and the monitor's native resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.hpp"
#include "platform/vulkan_adapters.hpp"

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
//
// The Vulkan loader is the first source: its devices are numbered in the loader's order, and each hardware
// device (integrated, discrete, virtual or other) with a name and device-local memory is listed with the sum of
// its device-local heaps. Software rasterisers (CPU devices) are never listed: their "device-local" heap is plain
// system memory, and they are no more a graphics card than the basic display driver a Windows adapter list
// leaves out. When the loader or every driver is missing, or the loader offers no hardware device, the /sys DRM
// listing takes over (cards whose driver publishes its dedicated memory), numbered by card. The two are not
// merged: they describe the same cards, and a merged list would show a card twice under two names.
std::vector<RegistryAdapter> registry_adapters(std::size_t first, std::size_t limit,
                                               std::string_view vulkan_loader = platform::kVulkanLoaderName);

// The choice above over readings already taken: `vulkan` is the loader's full device list (none when the probe
// failed), `drm` the /sys listing for the same index range.
std::vector<RegistryAdapter> profile_adapters(const std::vector<platform::VulkanAdapter>* vulkan,
                                              std::span<const platform::GpuAdapter> drm, std::size_t first,
                                              std::size_t limit);

// Reads the machine. Never fails: what cannot be read stays 0, unset or "?".
PcProfile collect_pc_profile();

// Stores the process-wide profile once; a later store is discarded. True when this call stored it.
bool store_pc_profile(PcProfile profile);

// A copy of the stored profile; none before it was stored (and in updater runs).
std::optional<PcProfile> pc_profile();

}  // namespace zarvok::app
