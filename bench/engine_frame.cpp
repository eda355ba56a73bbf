// One empty frame of the schedule (every stage, no features), with the frame meter off and on, and the cost of a
// single stage mark with the meter off and on.
#include <benchmark/benchmark.h>

#include "engine/app.hpp"
#include "engine/profiler.hpp"
#include "engine/render_placeholders.hpp"
#include "engine/time.hpp"
#include "zarvok/app/diag/medidor.hpp"
#include "zarvok/app/native/native.hpp"

namespace {

using namespace zarvok;

void empty_frame(benchmark::State& state) {
  const bool meter = state.range(0) != 0;
  engine::frame_profiler_force_for_tests(meter ? 1 : 0);
  engine::App app;
  app.add_plugins(engine::minimal_plugins());
  app.add_plugin(std::make_unique<engine::RenderPlugin>());
  app.world().get_resource<engine::TimeUpdateStrategy>()->fixed_step = true;
  if (meter) app::add_frame_meter(app);
  app::use_single_threaded_schedules(app.world());
  app::use_single_threaded_schedules(app.sub_app(engine::kRenderApp)->world);
  app.update();
  for (auto _ : state) app.update();
  engine::profile_reset();
  engine::frame_profiler_force_for_tests(-1);
}

void stage_mark(benchmark::State& state) {
  engine::frame_profiler_force_for_tests(state.range(0) != 0 ? 1 : 0);
  const char* label = state.range(1) == 0 ? "u:update" : "j:logica";
  for (auto _ : state) engine::profile_mark(label);
  engine::profile_reset();
  engine::frame_profiler_force_for_tests(-1);
}

}  // namespace

BENCHMARK(empty_frame)->ArgName("meter")->Arg(0)->Arg(1);
BENCHMARK(stage_mark)->ArgNames({"meter", "thread_slot"})->Args({0, 0})->Args({1, 0})->Args({1, 1});
BENCHMARK_MAIN();
