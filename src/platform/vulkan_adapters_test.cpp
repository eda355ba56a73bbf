#include "platform/vulkan_adapters.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

namespace zarvok::platform {
namespace {

// Mesa's vendor id, which its software rasteriser reports.
constexpr std::uint32_t kMesaVendorId = 0x10005;

TEST(VulkanAdapters, ListsTheSoftwareRasteriserAsACpuDevice) {
  const auto adapters = vulkan_adapters();
  ASSERT_TRUE(adapters) << adapters.error().message;
  const auto llvmpipe = std::find_if(adapters->begin(), adapters->end(),
                                     [](const VulkanAdapter& a) { return a.name.starts_with("llvmpipe"); });
  ASSERT_NE(llvmpipe, adapters->end()) << "the lavapipe driver (mesa-vulkan-drivers) is not installed";
  EXPECT_EQ(llvmpipe->kind, VulkanAdapterKind::Cpu);
  EXPECT_EQ(llvmpipe->vendor_id, kMesaVendorId);
  // Its one heap is system memory marked device-local: some whole number of pages, never nothing.
  EXPECT_GT(llvmpipe->device_local_bytes, 0u);
  EXPECT_EQ(llvmpipe->device_local_bytes % 4096, 0u);
  EXPECT_EQ(llvmpipe->name.find('\0'), std::string::npos);

  // A second probe in the same process (drivers kept loaded) sees the same devices.
  const auto again = vulkan_adapters();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *adapters);
}

TEST(VulkanAdapters, MissingLoaderIsReportedNotFatal) {
  for (const std::string_view name : {"libvulkan-missing.so.1", "/nonexistent/libvulkan.so.1", ""}) {
    const auto adapters = vulkan_adapters(name);
    ASSERT_FALSE(adapters) << name;
    EXPECT_EQ(adapters.error().kind, VulkanProbeError::Kind::NoLoader) << name;
    EXPECT_TRUE(adapters.error().message.starts_with("vulkan: cannot load")) << adapters.error().message;
  }
}

TEST(VulkanAdapters, LibraryWithoutTheEntryPointIsNoLoader) {
  // A real shared object that is not a Vulkan loader.
  const auto adapters = vulkan_adapters("libz.so.1");
  ASSERT_FALSE(adapters);
  EXPECT_EQ(adapters.error().kind, VulkanProbeError::Kind::NoLoader);
  EXPECT_EQ(adapters.error().message, "vulkan: libz.so.1 has no vkGetInstanceProcAddr");
}

TEST(VulkanAdapters, LoaderWithoutAnyDriverGivesNoInstance) {
  // Point the loader at a driver manifest that does not exist: it then finds no driver at all.
  ::setenv("VK_ICD_FILENAMES", "/nonexistent/zarvok_icd.json", 1);
  ::setenv("VK_DRIVER_FILES", "/nonexistent/zarvok_icd.json", 1);
  const auto adapters = vulkan_adapters();
  ::unsetenv("VK_ICD_FILENAMES");
  ::unsetenv("VK_DRIVER_FILES");
  ASSERT_FALSE(adapters);
  EXPECT_EQ(adapters.error().kind, VulkanProbeError::Kind::NoInstance);
  EXPECT_EQ(adapters.error().message, "vulkan: no instance (VK_ERROR_INCOMPATIBLE_DRIVER)");
}

}  // namespace
}  // namespace zarvok::platform
