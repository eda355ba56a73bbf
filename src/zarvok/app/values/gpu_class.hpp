// Graphics-adapter classes and the texts of the automatic PC configuration's confirm dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvok::app {

enum class GpuClass : std::uint8_t { Software = 0, Weak = 1, Normal = 2 };

// The start-up log's label of a class: "software (sem placa de vídeo)", "fraco", "normal".
std::string_view gpu_class_label(GpuClass c);

// Device types of an adapter: 0 Other, 1 IntegratedGpu, 2 DiscreteGpu, 3 VirtualGpu, 4 Cpu.
struct GpuAdapter {
  std::string name;
  std::uint8_t device_type = 0;
};

// The number written in ASCII digits right after the first occurrence of `pattern`; nothing when the pattern
// is absent, no digit follows or the number exceeds 4294967295.
std::optional<std::uint32_t> number_after(std::string_view text, std::string_view pattern);

// Sorts an adapter into a class from its name and device type.
GpuClass classify_gpu(std::string_view name, std::uint8_t device_type);

// A processor or adapter name shortened for display ("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz" gives
// "Intel Core i5-8400").
std::string short_hardware_name(std::string_view name);

// What the dialog shows of the PC profile.
struct PcProfileView {
  std::string processor;
  std::uint64_t memory_mib = 0;
  std::optional<GpuAdapter> d3d12_adapter;
  std::optional<GpuAdapter> vulkan_adapter;
  std::optional<std::uint32_t> monitor_refresh_hz;  // the monitor's highest rate, when there is a monitor
  std::uint32_t desktop_refresh_hz = 0;             // 0 when unknown
};

// The settings the automatic configuration proposes.
struct ProposedGraphics {
  std::int64_t quality = 0;  // 0 Leve .. 3 Ultra HD
  bool medium_view_distance = false;
  std::int64_t resolution_3d = 0;  // 0 or less when not used
  std::uint8_t backend = 0;        // 1 Vulkan, anything else Direct3D 12
  std::uint32_t fps_limit = 0;
  bool light_mode = false;
};

// The four lines of the confirm dialog in Portuguese, English ("en-us") or Spanish ("es-es"). `apply_mode`:
// 0 takes effect at once, 1 closes and reopens the game, anything else at the next start.
std::string pc_profile_summary(const PcProfileView& profile, const ProposedGraphics& proposed, bool configured,
                               std::uint8_t apply_mode, std::string_view language_tag);

}  // namespace zarvok::app

namespace zarvok::app {
// classify_gpu under the name the start-up code uses.
inline GpuClass gpu_class(std::string_view name, std::uint8_t device_type) { return classify_gpu(name, device_type); }
}  // namespace zarvok::app
