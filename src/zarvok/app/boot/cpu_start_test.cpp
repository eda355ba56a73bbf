#include "zarvok/app/boot/cpu_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/render_placeholders.hpp"
#include "zarvok/app/diag/cpu_profile.hpp"

namespace zarvok::app {
namespace {

using Flags = std::vector<std::pair<std::string_view, bool>>;

TEST(CpuSwitches, ReadFromTheCpuSectionWithTheFallbackSection) {
  struct Case {
    const char* name;
    std::string config;
    Flags flags;
    std::vector<std::string> overrides;
  };
  const std::vector<Case> cases = {
      {"fallback section alone", "[zarvok_android]\nposes_pool=1\n", {{"poses_pool", true}}, {"poses_pool = true"}},
      {"cpu section wins",
       "[zarvok_cpu]\ncpu_lenta=0\n[zarvok_android]\ncpu_lenta=1\n",
       {{"cpu_lenta", false}},
       {"cpu_lenta = false"}},
      {"a key the cpu section holds as text does not fall back",
       "[zarvok_cpu]\nserial_tf=yes\n[zarvok_android]\nserial_tf=1\n",
       {},
       {}},
      {"DEFAULT fills a key the cpu section lacks",
       "[DEFAULT]\nserial_tf=7\n[zarvok_cpu]\nlod_juntar=0\n",
       {{"serial_tf", true}, {"lod_juntar", false}},
       {"serial_tf = true", "lod_juntar = false"}},
      {"table order, not file order",
       "[zarvok_cpu]\nlod_juntar=1\nmodelos_parados=1\nunknown_switch=1\n",
       {{"modelos_parados", true}, {"lod_juntar", true}},
       {"modelos_parados = true", "lod_juntar = true"}},
  };
  for (const auto& c : cases) {
    const CpuSwitchReading reading = read_cpu_switches(ini_parse(c.config), false);
    EXPECT_EQ(reading.flags, c.flags) << c.name;
    EXPECT_EQ(reading.overrides, c.overrides) << c.name;
  }
}

TEST(CpuSwitches, ProfileCycleRows) {
  using Rows = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string config;
    bool profiling;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"rows trimmed, empty ones dropped", "[zarvok_cpu]\nciclo = base | serial_tf=1+poses_pool=0 || \n", false,
       std::vector<std::string>{"base", "serial_tf=1+poses_pool=0"}},
      {"no cycle without profiling", "", false, std::nullopt},
      {"profiling alone runs the base row", "", true, std::vector<std::string>{"base"}},
      {"only empty rows", "[zarvok_cpu]\nciclo = | \n", true, std::vector<std::string>{"base"}},
      {"the fallback section has no cycle", "[zarvok_android]\nciclo=a|b\n", false, std::nullopt},
      {"a document with unreadable lines", "junk\n[zarvok_cpu]\nciclo=a|b\n", true, std::vector<std::string>{"base"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_cpu_switches(ini_parse(c.config), c.profiling).cycle, c.rows) << c.name;
}

TEST(CpuReport, LineWithAndWithoutOverrides) {
  const CpuMeasurement cpu{8, 3.14, true};
  EXPECT_EQ(cpu_report_line(cpu, false, {}),
            "cpu: 8 processadores logicos, um nucleo ~3.1 GHz; cpu_lenta false (automatico true)");
  EXPECT_EQ(cpu_report_line(cpu, true, {"cpu_lenta = true", "serial_tf = false"}),
            "cpu: 8 processadores logicos, um nucleo ~3.1 GHz; cpu_lenta true (automatico true) (config.ini: "
            "cpu_lenta = true, serial_tf = false)");
}

TEST(CpuMeasurementTest, WeakMachines) {
  EXPECT_TRUE(is_weak_cpu(4, 9.0));
  EXPECT_TRUE(is_weak_cpu(16, 3.59));
  EXPECT_FALSE(is_weak_cpu(5, 3.6));
  const CpuMeasurement measured = cpu_benchmark();
  EXPECT_GE(measured.processors, 1u);
  EXPECT_GT(measured.ghz, 0.0);
  EXPECT_EQ(measured.weak_cpu, is_weak_cpu(measured.processors, measured.ghz));
}

TEST(CpuStart, ClearsCpuLentaAndSetsTheSwitchesConfigIniHolds) {
  std::atomic<bool>* cpu_lenta = cpu_profile_switch("cpu_lenta");
  std::atomic<bool>* poses_pool = cpu_profile_switch("poses_pool");
  std::atomic<bool>* serial_tf = cpu_profile_switch("serial_tf");
  ASSERT_TRUE(cpu_lenta && poses_pool && serial_tf);
  const bool saved[3] = {cpu_lenta->load(), poses_pool->load(), serial_tf->load()};
  cpu_lenta->store(true);
  poses_pool->store(false);
  serial_tf->store(true);

  apply_cpu_start(ini_parse("[zarvok_cpu]\nposes_pool=1\n"), false);
  EXPECT_FALSE(cpu_lenta->load());
  EXPECT_TRUE(poses_pool->load());
  EXPECT_TRUE(serial_tf->load());  // not in config.ini: left as it was

  cpu_lenta->store(saved[0]);
  poses_pool->store(saved[1]);
  serial_tf->store(saved[2]);
}

TEST(RenderExecutorSwitches, ReadAsIntegersWithTheFallbackSection) {
  struct Case {
    std::string config;
    bool extract, render;
  };
  const std::vector<Case> cases = {
      {"", false, false},
      {"[zarvok_cpu]\nextrair_unico=1\nrender_unico=0\n", true, false},
      {"[zarvok_android]\nrender_unico=2\n", false, true},
      {"[zarvok_cpu]\nextrair_unico=yes\n", false, false},
  };
  for (const auto& c : cases) {
    const RenderExecutorSwitches switches = read_render_executor_switches(ini_parse(c.config));
    EXPECT_EQ(switches.extract_single, c.extract) << c.config;
    EXPECT_EQ(switches.render_single, c.render) << c.config;
  }
}

TEST(RenderExecutorSwitches, SwitchTheChosenRenderSchedules) {
  struct Case {
    RenderExecutorSwitches switches;
    std::vector<std::string> single;
  };
  const std::vector<Case> cases = {
      {{true, false}, {"ExtractSchedule"}},
      {{false, true}, {"Render", "RenderGraph"}},
      {{false, false}, {}},
  };
  for (const auto& c : cases) {
    engine::App app;
    app.add_plugin(std::make_unique<engine::RenderPlugin>());
    engine::World& render = app.sub_app(engine::kRenderApp)->world;
    const auto names = apply_render_executor_switches(render, c.switches);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, c.single);
    auto& schedules = *render.get_resource_mut<engine::Schedules>();
    for (const auto& label : {engine::ExtractSchedule, engine::RenderSchedule, engine::RenderGraphSchedule}) {
      const bool chosen = std::find(c.single.begin(), c.single.end(), label.name) != c.single.end();
      EXPECT_EQ(schedules.get(label)->executor().kind(),
                chosen ? engine::ExecutorKind::single_threaded : engine::ExecutorKind::multi_threaded)
          << label.name;
    }
  }
  engine::World bare;
  if (bare.get_resource<engine::Schedules>() == nullptr) {
    EXPECT_FALSE(apply_render_executor_switches(bare, {true, true}).has_value());
  }
}

}  // namespace
}  // namespace zarvok::app
