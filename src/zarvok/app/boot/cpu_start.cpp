#include "zarvok/app/boot/cpu_start.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "engine/render_placeholders.hpp"
#include "engine/schedule.hpp"
#include "zarvok/app/diag/cpu_profile.hpp"
#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

namespace {

// Where the benchmark leaves its result, so the loop cannot be optimised away.
std::atomic<std::uint64_t> g_benchmark_sink{0};

constexpr std::string_view kCpuSection = "zarvok_cpu";
constexpr std::string_view kFallbackSection = "zarvok_android";

// The switch's integer from zarvok_cpu, or from zarvok_android when zarvok_cpu does not hold the key.
std::optional<std::int64_t> switch_value(const IniDocument& config, std::string_view key) {
  if (ini_get_raw(config, kCpuSection, key)) return ini_get_int(config, kCpuSection, key);
  return ini_get_int(config, kFallbackSection, key);
}

}  // namespace

bool is_weak_cpu(unsigned processors, double ghz) { return processors < 5 || ghz < 3.6; }

CpuMeasurement cpu_benchmark() {
  CpuMeasurement cpu;
  cpu.processors = std::max(1u, std::thread::hardware_concurrency());
  double fastest = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t acc = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t k = 0; k < 2'000'000; ++k) acc = std::rotl((acc ^ k) * 0xbf58476d1ce4e5b9ull, 17);
    g_benchmark_sink.store(acc, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fastest = round == 0 ? seconds : std::min(fastest, seconds);
  }
  cpu.ghz = 10'000'000.0 / std::max(fastest, 1e-9) / 1e9;
  cpu.weak_cpu = is_weak_cpu(cpu.processors, cpu.ghz);
  return cpu;
}

CpuSwitchReading read_cpu_switches(const IniDocument& config, bool profiling) {
  CpuSwitchReading reading;
  for (const std::string_view name : kCpuProfileSwitchNames) {
    const auto value = switch_value(config, name);
    if (!value) continue;
    reading.flags.emplace_back(name, *value != 0);
    reading.overrides.push_back(fmt::format("{} = {}", name, *value != 0));
  }
  if (!config.malformed) {
    if (const auto text = ini_get_raw(config, kCpuSection, "ciclo")) {
      std::vector<std::string> rows;
      for (const std::string_view piece : base::split(*text, '|')) {
        if (const auto row = base::trim_ascii(piece); !row.empty()) rows.emplace_back(row);
      }
      if (!rows.empty()) reading.cycle = std::move(rows);
    }
  }
  if (!reading.cycle && profiling) reading.cycle = std::vector<std::string>{"base"};
  return reading;
}

std::string cpu_report_line(const CpuMeasurement& cpu, bool cpu_lenta, const std::vector<std::string>& overrides) {
  std::string line = fmt::format("cpu: {} processadores logicos, um nucleo ~{:.1f} GHz; cpu_lenta {} (automatico {})",
                                 cpu.processors, cpu.ghz, cpu_lenta, cpu.weak_cpu);
  if (!overrides.empty()) line += fmt::format(" (config.ini: {})", fmt::join(overrides, ", "));
  return line;
}

void apply_cpu_start(const IniDocument& config, bool profiling) {
  const CpuMeasurement cpu = cpu_benchmark();
  std::atomic<bool>* cpu_lenta = cpu_profile_switch("cpu_lenta");
  if (cpu_lenta != nullptr) cpu_lenta->store(false, std::memory_order_relaxed);
  CpuSwitchReading reading = read_cpu_switches(config, profiling);
  for (const auto& [name, on] : reading.flags) {
    if (std::atomic<bool>* flag = cpu_profile_switch(name)) flag->store(on, std::memory_order_relaxed);
  }
  // The renderer's own switches (staging_reusar, grupos_uma_vez, grupos_cache, submit_vazio) and the count of
  // test buildings (construcoes_teste) are read here once the renderer is in the game.
  if (reading.cycle) start_cpu_profile(std::move(*reading.cycle));
  const std::string line =
      cpu_report_line(cpu, cpu_lenta != nullptr && cpu_lenta->load(std::memory_order_relaxed), reading.overrides);
  echo_kv_event("cpu", line);
}

RenderExecutorSwitches read_render_executor_switches(const IniDocument& config) {
  const auto on = [&](std::string_view key) {
    const auto value = switch_value(config, key);
    return value && *value != 0;
  };
  return {on("extrair_unico"), on("render_unico")};
}

std::optional<std::vector<std::string>> apply_render_executor_switches(engine::World& render_world,
                                                                       const RenderExecutorSwitches& switches) {
  auto* schedules = render_world.get_resource_mut<engine::Schedules>();
  if (schedules == nullptr) return std::nullopt;
  std::size_t count = 0;
  std::vector<std::string> single;
  schedules->for_each([&](engine::Schedule& schedule) {
    ++count;
    const bool extraction = schedule.label() == engine::ExtractSchedule;
    if (extraction ? switches.extract_single : switches.render_single) {
      schedule.set_executor(engine::make_single_threaded_executor());
      schedule.mark_executor_uninitialized();
      single.emplace_back(schedule.label().name);
    }
  });
  if (count == 0) return std::nullopt;
  base::log(base::LogLevel::info, "zarvok",
            fmt::format("Zarvok cpu: extrair_unico = {}, render_unico = {}, um fio: {}", switches.extract_single,
                        switches.render_single, fmt::join(single, ", ")));
  return single;
}

}  // namespace zarvok::app
