#include "platform/vulkan_adapters.hpp"

// Types and entry-point signatures only: every function is looked up through the loader opened at run time, so
// nothing here links against libvulkan.
#define VK_NO_PROTOTYPES
#include <dlfcn.h>
#include <fmt/format.h>
#include <link.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace zarvok::platform {

namespace {

using Error = VulkanProbeError;

std::string result_name(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "VK_ERROR_INCOMPATIBLE_DRIVER";
    default:
      return fmt::format("VkResult {}", static_cast<int>(result));
  }
}

// The file names of every shared object mapped into the process right now.
std::set<std::string> loaded_objects() {
  std::set<std::string> names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        }
        return 0;
      },
      &names);
  return names;
}

// Marks the objects that appeared since `before` as never to be unloaded (they are already loaded, so this only
// changes their flags).
void keep_loaded_since(const std::set<std::string>& before) {
  for (const std::string& name : loaded_objects()) {
    if (before.contains(name)) continue;
    if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(handle);
  }
}

VulkanAdapter describe(VkPhysicalDevice device, PFN_vkGetPhysicalDeviceProperties get_properties,
                       PFN_vkGetPhysicalDeviceMemoryProperties get_memory) {
  VkPhysicalDeviceProperties properties{};
  get_properties(device, &properties);
  VkPhysicalDeviceMemoryProperties memory{};
  get_memory(device, &memory);

  VulkanAdapter adapter;
  adapter.name.assign(properties.deviceName, ::strnlen(properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
  adapter.vendor_id = properties.vendorID;
  adapter.device_id = properties.deviceID;
  switch (properties.deviceType) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      adapter.kind = VulkanAdapterKind::IntegratedGpu;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      adapter.kind = VulkanAdapterKind::DiscreteGpu;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      adapter.kind = VulkanAdapterKind::VirtualGpu;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      adapter.kind = VulkanAdapterKind::Cpu;
      break;
    default:
      adapter.kind = VulkanAdapterKind::Other;
      break;
  }
  const std::uint32_t heaps = std::min<std::uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  for (std::uint32_t i = 0; i < heaps; ++i) {
    if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) == 0) continue;
    const std::uint64_t size = memory.memoryHeaps[i].size;
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - adapter.device_local_bytes;
    adapter.device_local_bytes += std::min(size, room);
  }
  return adapter;
}

}  // namespace

std::expected<std::vector<VulkanAdapter>, VulkanProbeError> vulkan_adapters(std::string_view loader) {
  const std::string loader_name(loader);
  if (loader_name.empty()) {
    // dlopen would hand back the program itself.
    return std::unexpected(Error{Error::Kind::NoLoader, "vulkan: cannot load a library without a name"});
  }
  const std::set<std::string> before = loaded_objects();
  // The loader stays mapped too: the renderer uses it next, and the drivers kept below refer into it.
  void* library = ::dlopen(loader_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(
        Error{Error::Kind::NoLoader, fmt::format("vulkan: cannot load {}: {}", loader_name, why ? why : "unknown")});
  }
  struct Closer {
    void* handle;
    ~Closer() { ::dlclose(handle); }
  } closer{library};

  const auto get_instance_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(library, "vkGetInstanceProcAddr"));
  if (get_instance_proc == nullptr) {
    return std::unexpected(
        Error{Error::Kind::NoLoader, fmt::format("vulkan: {} has no vkGetInstanceProcAddr", loader_name)});
  }
  const auto create_instance =
      reinterpret_cast<PFN_vkCreateInstance>(get_instance_proc(VK_NULL_HANDLE, "vkCreateInstance"));
  if (create_instance == nullptr) {
    return std::unexpected(
        Error{Error::Kind::NoLoader, fmt::format("vulkan: {} has no vkCreateInstance", loader_name)});
  }

  // Only core 1.0 queries are made, so the oldest loader and driver will do.
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "zarvok";
  app.pEngineName = "zarvok";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  create.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  const VkResult created = create_instance(&create, nullptr, &instance);
  if (created != VK_SUCCESS) {
    keep_loaded_since(before);
    return std::unexpected(
        Error{Error::Kind::NoInstance, fmt::format("vulkan: no instance ({})", result_name(created))});
  }

  const auto load = [&](const char* name) { return get_instance_proc(instance, name); };
  const auto destroy_instance = reinterpret_cast<PFN_vkDestroyInstance>(load("vkDestroyInstance"));
  const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(load("vkEnumeratePhysicalDevices"));
  const auto get_properties =
      reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(load("vkGetPhysicalDeviceProperties"));
  const auto get_memory =
      reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(load("vkGetPhysicalDeviceMemoryProperties"));

  std::expected<std::vector<VulkanAdapter>, VulkanProbeError> result;
  if (enumerate == nullptr || get_properties == nullptr || get_memory == nullptr) {
    result = std::unexpected(Error{Error::Kind::Enumeration, "vulkan: the instance lacks core entry points"});
  } else {
    std::vector<VkPhysicalDevice> devices;
    VkResult listed = VK_INCOMPLETE;
    // The count can change between the two calls (a device plugged in): ask again while the list is incomplete.
    while (listed == VK_INCOMPLETE) {
      std::uint32_t count = 0;
      listed = enumerate(instance, &count, nullptr);
      if (listed != VK_SUCCESS) break;
      devices.resize(count);
      listed = enumerate(instance, &count, devices.data());
      devices.resize(count);
    }
    if (listed != VK_SUCCESS) {
      result = std::unexpected(
          Error{Error::Kind::Enumeration, fmt::format("vulkan: cannot list devices ({})", result_name(listed))});
    } else {
      result.emplace();
      for (VkPhysicalDevice device : devices) result->push_back(describe(device, get_properties, get_memory));
    }
  }
  keep_loaded_since(before);
  if (destroy_instance != nullptr) destroy_instance(instance, nullptr);
  return result;
}

}  // namespace zarvok::platform
