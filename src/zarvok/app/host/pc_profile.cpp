#include "zarvok/app/host/pc_profile.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/sync.hpp"
#include "platform/system_info.hpp"

namespace zarvok::app {

namespace {

// Written once at start-up, read by copy afterwards.
base::Guarded<std::optional<PcProfile>> stored;

bool listed(const platform::VulkanAdapter& device) {
  const std::string_view name = base::trim_ascii(device.name);
  return device.kind != platform::VulkanAdapterKind::Cpu && device.device_local_bytes > 0 && !name.empty() &&
         name != "?";
}

}  // namespace

std::vector<RegistryAdapter> profile_adapters(const std::vector<platform::VulkanAdapter>* vulkan,
                                              std::span<const platform::GpuAdapter> drm, std::size_t first,
                                              std::size_t limit) {
  std::vector<RegistryAdapter> adapters;
  if (vulkan != nullptr && std::any_of(vulkan->begin(), vulkan->end(), listed)) {
    for (std::size_t index = first; index < std::min(limit, vulkan->size()); ++index) {
      const platform::VulkanAdapter& device = (*vulkan)[index];
      if (listed(device))
        adapters.push_back({std::string(base::trim_ascii(device.name)), device.device_local_bytes >> 20});
    }
    return adapters;
  }
  for (const platform::GpuAdapter& adapter : drm) {
    if (adapter.name.empty() || adapter.name == "?") continue;
    adapters.push_back({adapter.name, adapter.memory_bytes >> 20});
  }
  return adapters;
}

std::vector<RegistryAdapter> registry_adapters(std::size_t first, std::size_t limit, std::string_view vulkan_loader) {
  const auto vulkan = platform::vulkan_adapters(vulkan_loader);
  const auto drm = platform::gpu_adapters(first, limit);
  return profile_adapters(vulkan ? &*vulkan : nullptr, drm, first, limit);
}

PcProfile collect_pc_profile() {
  PcProfile profile;
  // The current mode and refresh rate belong to the window shell, which does not exist this early on this
  // platform: they stay unknown, and so does the best refresh rate, which is only looked for at the current size.
  profile.cpu_name = platform::cpu_name();
  const unsigned count = std::min(platform::logical_processor_count(), kProcessorLimit);
  profile.max_cpu_mhz = platform::max_cpu_mhz(std::max(count, 1u));
  profile.adapters = registry_adapters(0, kAdapterLimit);
  // Native resolution: the preferred mode of the first connected output, only that one.
  const auto displays = platform::connected_displays();
  if (!displays.empty() && !displays.front().modes.empty()) {
    const auto [w, h] = displays.front().modes.front();
    if (w != 0 && h != 0) {
      profile.native_known = 1;
      profile.native_width = w;
      profile.native_height = h;
    }
  }
  return profile;
}

bool store_pc_profile(PcProfile profile) {
  auto slot = stored.lock();
  if (slot->has_value()) return false;
  *slot = std::move(profile);
  return true;
}

std::optional<PcProfile> pc_profile() { return *stored.lock(); }

}  // namespace zarvok::app
