// The processor measurement and the CPU switches of config.ini, applied once at start.
//
// The switches let a slow machine, or a tester, turn expensive work off without a new build. They are read from
// the section zarvok_cpu, each key falling back to the section zarvok_android when zarvok_cpu does not hold it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/world.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {

struct CpuMeasurement {
  unsigned processors = 1;  // logical processors, at least 1
  double ghz = 0;           // single-core estimate
  bool weak_cpu = false;
};

// Fewer than 5 logical processors or a single-core estimate below 3.6 GHz.
bool is_weak_cpu(unsigned processors, double ghz);

// Times a fixed integer mixing loop three times and takes the fastest run as 10,000,000 cycles.
CpuMeasurement cpu_benchmark();

struct CpuSwitchReading {
  std::vector<std::pair<std::string_view, bool>> flags;  // the integer-valued switches, in table order
  std::vector<std::string> overrides;                    // "name = true" / "name = false", in the same order
  std::optional<std::vector<std::string>> cycle;         // the rows of the CPU profile cycle to start, if any
};

// Reads the switches. The cycle comes from `ciclo` of zarvok_cpu ("|"-separated names, trimmed, empty ones
// dropped) unless the document had lines it could not read; without one, profiling asks for the one row "base".
CpuSwitchReading read_cpu_switches(const IniDocument& config, bool profiling);

// "cpu: {n} processadores logicos, um nucleo ~{ghz} GHz; cpu_lenta {} (automatico {}){ (config.ini: ...)}"
std::string cpu_report_line(const CpuMeasurement& cpu, bool cpu_lenta, const std::vector<std::string>& overrides);

// At start: clears cpu_lenta, sets the switches config.ini holds, starts the profile cycle, measures the
// processor and reports the line on standard output and in the test log under "cpu".
void apply_cpu_start(const IniDocument& config, bool profiling);

// Which render-world schedules run on one thread before every schedule of both worlds does: `extrair_unico` for
// the extraction schedule, `render_unico` for the others (each on when it holds an integer other than 0).
struct RenderExecutorSwitches {
  bool extract_single = false;
  bool render_single = false;
};
RenderExecutorSwitches read_render_executor_switches(const IniDocument& config);

// Gives the chosen schedules of the render world the single-threaded executor and logs "Zarvok cpu:
// extrair_unico = {}, render_unico = {}, um fio: {names}". Returns the names; nothing (and no log) when the world
// has no schedules.
std::optional<std::vector<std::string>> apply_render_executor_switches(engine::World& render_world,
                                                                       const RenderExecutorSwitches& switches);

}  // namespace zarvok::app
