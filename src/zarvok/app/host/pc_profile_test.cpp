#include "zarvok/app/host/pc_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvok::app {
namespace {

using platform::GpuAdapter;
using platform::VulkanAdapter;
using Kind = platform::VulkanAdapterKind;

constexpr std::uint64_t kMiB = 1ull << 20;

VulkanAdapter device(std::string name, Kind kind, std::uint64_t bytes) {
  return VulkanAdapter{std::move(name), 0x10de, 0x2504, kind, bytes};
}

const VulkanAdapter kLlvmpipe = device("llvmpipe (LLVM 15.0.6, 256 bits)", Kind::Cpu, 16384 * kMiB);

TEST(PcProfileAdapters, ChoiceBetweenTheLoaderAndSys) {
  const std::vector<GpuAdapter> drm = {{"amdgpu 1002:73BF", 16368 * kMiB}, {"?", 4096 * kMiB}, {"", 1024 * kMiB}};
  const std::vector<RegistryAdapter> from_drm = {{"amdgpu 1002:73BF", 16368}};
  struct Case {
    const char* what;
    std::optional<std::vector<VulkanAdapter>> vulkan;  // none: the probe failed
    std::vector<RegistryAdapter> expected;
  };
  const std::vector<Case> cases = {
      {"no loader or no driver", std::nullopt, from_drm},
      {"loader with no device", std::vector<VulkanAdapter>{}, from_drm},
      {"only a software rasteriser", std::vector<VulkanAdapter>{kLlvmpipe}, from_drm},
      {"hardware devices win over /sys; software ones are left out",
       std::vector<VulkanAdapter>{
           kLlvmpipe,
           // A discrete card whose memory shows as a large heap plus the small host-visible window.
           device("NVIDIA GeForce RTX 3060", Kind::DiscreteGpu, 12032 * kMiB + 256 * kMiB),
           device("  Intel(R) UHD Graphics 630 \t", Kind::IntegratedGpu, 0x80000000ull + kMiB - 1),
           device("virgl", Kind::VirtualGpu, 0),  // no device-local memory: no figure to show
           device("   ", Kind::DiscreteGpu, 8192 * kMiB),
           device("?", Kind::DiscreteGpu, 8192 * kMiB),
           device("Radeon sub-MiB", Kind::Other, kMiB - 1),
       },
       {{"NVIDIA GeForce RTX 3060", 12288}, {"Intel(R) UHD Graphics 630", 2048}, {"Radeon sub-MiB", 0}}},
      {"two cards with one name are both listed, in order",
       std::vector<VulkanAdapter>{device("GPU", Kind::DiscreteGpu, 4096 * kMiB),
                                  device("GPU", Kind::DiscreteGpu, 8192 * kMiB)},
       {{"GPU", 4096}, {"GPU", 8192}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(profile_adapters(c.vulkan ? &*c.vulkan : nullptr, drm, 0, kAdapterLimit), c.expected);
  }
}

TEST(PcProfileAdapters, IndexWindowFollowsTheLoaderOrder) {
  // The software rasteriser holds index 0, so the hardware device at index 16 falls outside the window.
  std::vector<VulkanAdapter> devices = {kLlvmpipe};
  for (int i = 1; i <= 16; ++i) devices.push_back(device("GPU " + std::to_string(i), Kind::DiscreteGpu, kMiB * i));
  const auto all = profile_adapters(&devices, {}, 0, kAdapterLimit);
  ASSERT_EQ(all.size(), 15u);
  EXPECT_EQ(all.front(), (RegistryAdapter{"GPU 1", 1}));
  EXPECT_EQ(all.back(), (RegistryAdapter{"GPU 15", 15}));

  const auto tail = profile_adapters(&devices, {}, 14, kAdapterLimit);
  EXPECT_EQ(tail, (std::vector<RegistryAdapter>{{"GPU 14", 14}, {"GPU 15", 15}}));
  // A window past the end lists nothing, and does not fall back to /sys either.
  const std::vector<GpuAdapter> drm = {{"amdgpu", 1024 * kMiB}};
  EXPECT_TRUE(profile_adapters(&devices, drm, 40, 56).empty());
}

TEST(PcProfileAdapters, ThisMachine) {
  // Under the software rasteriser alone the loader offers no graphics card, so the profile lists what /sys
  // lists, exactly as it does when the loader cannot be opened at all.
  const auto probe = platform::vulkan_adapters();
  ASSERT_TRUE(probe) << probe.error().message;
  const auto adapters = registry_adapters(0, kAdapterLimit);
  EXPECT_TRUE(std::none_of(adapters.begin(), adapters.end(),
                           [](const RegistryAdapter& a) { return a.name.starts_with("llvmpipe"); }));
  const bool hardware =
      std::any_of(probe->begin(), probe->end(), [](const VulkanAdapter& d) { return d.kind != Kind::Cpu; });
  if (!hardware) {
    EXPECT_EQ(adapters, registry_adapters(0, kAdapterLimit, "libvulkan-missing.so.1"));
  }

  const PcProfile profile = collect_pc_profile();
  EXPECT_EQ(profile.adapters, adapters);
}

}  // namespace
}  // namespace zarvok::app
