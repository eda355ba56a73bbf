#include "zarvok/app/values/gpu_class.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zarvok::app {
namespace {

TEST(GpuClass, Classify) {
  struct Case {
    const char* name;
    std::uint8_t type;
    GpuClass expected;
  };
  using enum GpuClass;
  for (const Case& c : std::vector<Case>{
           {"Microsoft Basic Render Driver", 2, Software},
           {"llvmpipe (LLVM 15.0.6, 256 bits)", 4, Software},
           {"NVIDIA GeForce RTX 3060", 4, Software},
           {"NVIDIA GeForce RTX 3060", 3, Weak},
           {"SwiftShader Device", 3, Software},
           {"NVIDIA GeForce GT 730", 2, Weak},
           {"NVIDIA GeForce GTX 1060 6GB", 2, Normal},
           {"NVIDIA GeForce 9800 GT", 2, Weak},
           {"NVIDIA GeForce 210", 2, Weak},
           {"NVIDIA GeForce 605", 2, Weak},
           {"NVIDIA Quadro K1200", 2, Weak},
           {"NVIDIA Quadro K2200", 2, Normal},
           {"NVIDIA Quadro FX 580", 2, Weak},
           {"NVIDIA NVS 315", 2, Weak},
           {"NVIDIA GeForce MX150", 2, Weak},
           {"NVIDIA GeForce MX250", 2, Normal},
           {"AMD Radeon HD 5450", 2, Weak},
           {"AMD Radeon HD 7850", 2, Normal},
           {"AMD Radeon R5 230", 2, Weak},
           {"AMD Radeon RX 580", 2, Normal},
           {"ATI Mobility Radeon HD 4250", 1, Weak},
           {"", 2, Normal},
           {"", 3, Weak},
           {"", 4, Software},
           {"Intel(R) UHD Graphics 630", 1, Weak},
           {"Intel(R) Iris(R) Xe Graphics", 1, Normal},
           {"Intel(R) Arc(TM) A750 Graphics", 2, Normal},
           {"Moore Threads MTT S80", 2, Normal},
       }) {
    EXPECT_EQ(classify_gpu(c.name, c.type), c.expected) << c.name << " type " << int(c.type);
  }
}

TEST(GpuClass, NumberAfter) {
  EXPECT_EQ(number_after("gt 730", "gt "), 730u);
  EXPECT_EQ(number_after("gt x", "gt "), std::nullopt);
  EXPECT_EQ(number_after("gtx 1060", "gt "), std::nullopt);
  EXPECT_EQ(number_after("hd 4294967295", "hd "), 4294967295u);
  EXPECT_EQ(number_after("hd 4294967296", "hd "), std::nullopt);
  EXPECT_EQ(number_after("mx", "mx"), std::nullopt);
}

TEST(GpuClass, ShortNames) {
  EXPECT_EQ(short_hardware_name("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz"), "Intel Core i5-8400");
  EXPECT_EQ(short_hardware_name("AMD Ryzen 5 3600 6-Core Processor"), "AMD Ryzen 5 3600");
  EXPECT_EQ(short_hardware_name("NVIDIA GeForce RTX 3060 Laptop GPU"), "GeForce RTX 3060 Laptop GPU");
  // Words split at any Unicode white space; the marks go after joining, so a lone "(TM)" leaves two blanks.
  EXPECT_EQ(short_hardware_name("  AMD\tRadeon\xE3\x80\x80(TM) (r) Series  "), "AMD Radeon  (r)");
  EXPECT_EQ(short_hardware_name("Dual-Core Core CPUs"), "Core CPUs");
}

PcProfileView profile() {
  PcProfileView p;
  p.processor = "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz";
  p.memory_mib = 16384;
  p.d3d12_adapter = GpuAdapter{"NVIDIA GeForce GTX 1060 6GB", 2};
  p.vulkan_adapter = GpuAdapter{"NVIDIA GeForce GTX 1060 6GB (Vulkan)", 2};
  p.monitor_refresh_hz = 143;
  p.desktop_refresh_hz = 60;
  return p;
}

TEST(PcSummary, Portuguese) {
  ProposedGraphics g;
  g.quality = 1;
  g.medium_view_distance = true;
  g.fps_limit = 60;
  EXPECT_EQ(pc_profile_summary(profile(), g, false, 1, "pt-br"),
            "Seu PC: 16 GB \u00b7 Intel Core i5-8400 \u00b7 GeForce GTX 1060 6GB\n"
            "Recomendado: Modo leve desligado \u00b7 gráficos Equilibrado\n"
            "60 FPS (monitor 144 Hz) \u00b7 DirectX 12 \u00b7 distância Médio\n"
            "Ao aplicar, o jogo fecha e abre de novo.");
}

TEST(PcSummary, EnglishAndSpanish) {
  PcProfileView p = profile();
  p.memory_mib = 16385;
  p.monitor_refresh_hz = 59;
  ProposedGraphics g;
  g.quality = 7;  // clamped to Ultra HD
  g.resolution_3d = 900;
  g.backend = 1;
  g.fps_limit = 144;
  g.light_mode = true;
  EXPECT_EQ(pc_profile_summary(p, g, true, 0, "en-us"),
            "Your PC: 17 GB \u00b7 Intel Core i5-8400 \u00b7 GeForce GTX 1060 6GB (Vulkan)\n"
            "Set: Light mode on \u00b7 graphics Ultra HD\n"
            "144 FPS \u00b7 Vulkan \u00b7 3D resolution 900\n"
            "You can change it in Settings > Graphics.");
  g.quality = -2;
  g.resolution_3d = 0;
  p.d3d12_adapter.reset();
  p.vulkan_adapter = GpuAdapter{"llvmpipe", 4};
  p.memory_mib = 0;
  EXPECT_EQ(pc_profile_summary(p, g, false, 9, "es-es"),
            "Tu PC: 0 GB \u00b7 Intel Core i5-8400 \u00b7 sin tarjeta de video\n"
            "Recomendado: Modo ligero activado \u00b7 gráficos Ligera\n"
            "144 FPS \u00b7 Vulkan \u00b7 distancia Baja\n"
            "Al aplicar, se usa al abrir el juego de nuevo.");
}

TEST(PcSummary, OtherTagsArePortugueseAndMonitorNotes) {
  PcProfileView p = profile();
  p.desktop_refresh_hz = 0;  // unknown desktop rate: no note
  ProposedGraphics g;
  for (const char* tag : {"fr-fr", "", "en-usx"}) {
    const std::string text = pc_profile_summary(p, g, false, 0, tag);
    EXPECT_TRUE(text.starts_with("Seu PC: ")) << tag;
    EXPECT_EQ(text.find("monitor"), std::string::npos);
  }
  p.desktop_refresh_hz = 1;  // reads as 60
  p.monitor_refresh_hz = 60;
  EXPECT_EQ(pc_profile_summary(p, g, false, 0, "pt-br").find("monitor"), std::string::npos);
  p.monitor_refresh_hz = 239;
  p.desktop_refresh_hz = 164;
  EXPECT_NE(pc_profile_summary(p, g, false, 0, "pt-br").find("0 FPS (monitor 240 Hz) "), std::string::npos);
}

}  // namespace
}  // namespace zarvok::app
