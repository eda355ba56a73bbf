// The graphics adapters the system's Vulkan loader offers, read at run time. The loader is opened with dlopen, so
// the game starts (and simply lists nothing from here) on a machine without the loader or without any driver.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarvok::platform {

// The loader's usual shared-object name.
inline constexpr std::string_view kVulkanLoaderName = "libvulkan.so.1";

// The device types Vulkan reports, with the API's own numbers.
enum class VulkanAdapterKind : std::uint8_t { Other = 0, IntegratedGpu = 1, DiscreteGpu = 2, VirtualGpu = 3, Cpu = 4 };

struct VulkanAdapter {
  std::string name;  // the driver's device name, as reported
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  VulkanAdapterKind kind = VulkanAdapterKind::Other;
  std::uint64_t device_local_bytes = 0;  // sum of the device-local memory heaps
  friend bool operator==(const VulkanAdapter&, const VulkanAdapter&) = default;
};

struct VulkanProbeError {
  enum class Kind : std::uint8_t {
    NoLoader,     // the loader library could not be opened or lacks its entry point
    NoInstance,   // the loader refused to create an instance (typically: no driver installed)
    Enumeration,  // the instance could not list its devices
  };
  Kind kind;
  std::string message;  // "vulkan: ..." for the log
  friend bool operator==(const VulkanProbeError&, const VulkanProbeError&) = default;
};

// Every physical device, in the loader's order. A working loader with no usable device gives an empty list or
// `NoInstance`, depending on whether any driver manifest was found. `loader` names the library to open.
// Drivers the loader brought in stay loaded afterwards: the renderer opens them again soon after, and some
// (the LLVM-based ones) do not take being unloaded and reloaded well.
std::expected<std::vector<VulkanAdapter>, VulkanProbeError> vulkan_adapters(
    std::string_view loader = kVulkanLoaderName);

}  // namespace zarvok::platform
