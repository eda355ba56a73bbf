// One empty frame of the schedule (every stage, no features), with the frame meter off and on, and the cost of a
// single stage mark with the meter off and on. Then the world's own costs against plain vector loops doing the
// same work in the same run (the `vs_vector` counter is the ratio of the two times): a query over 10,000
// entities that writes one component from another, and transform propagation over a 3-level hierarchy of 10,000
// entities (100 roots, 9 children each, 10 grandchildren each) whose roots all moved.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/app.hpp"
#include "engine/profiler.hpp"
#include "engine/render_placeholders.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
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

constexpr int kEntities = 10'000;

// Runs `body` as many times as the benchmark ran and returns the seconds it took.
template <class Body>
double seconds_for(benchmark::IterationCount iterations, Body&& body) {
  auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void query_10k(benchmark::State& state) {
  engine::World world;
  for (int i = 0; i < kEntities; ++i) {
    world.spawn_with(engine::Transform::from_xyz(static_cast<float>(i), 0, 0), engine::GlobalTransform{});
  }
  auto pass = [&] {
    engine::Query<const engine::Transform&, engine::Mut<engine::GlobalTransform>> q(world);
    for (auto [local, global] : q) global->translation = global.get().translation + local.translation;
  };
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) pass();
  double query_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  struct Row {
    engine::Transform local;
    engine::GlobalTransform global;
    engine::Tick changed = 0;
  };
  std::vector<Row> rows(kEntities);
  for (int i = 0; i < kEntities; ++i) rows[static_cast<std::size_t>(i)].local.translation.x = static_cast<float>(i);
  double vector_seconds = seconds_for(state.iterations(), [&] {
    for (Row& r : rows) {
      r.global.translation = r.global.translation + r.local.translation;
      r.changed = 1;
    }
    benchmark::ClobberMemory();
  });
  state.counters["vs_vector"] = query_seconds / vector_seconds;
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void propagate_10k(benchmark::State& state) {
  engine::App app;
  app.add_plugin(std::make_unique<engine::TransformPlugin>());
  engine::World& world = app.world();
  std::vector<engine::Entity> roots;
  auto local = [](int i) {
    return engine::Transform{{static_cast<float>(i % 7), 1, 0},
                             engine::Quat::from_axis_angle({0, 0, 1}, 0.01f * static_cast<float>(i)),
                             {1, 1, 1}};
  };
  int n = 0;
  for (int r = 0; r < 100; ++r) {
    engine::Entity root = world.spawn_with(local(n++), engine::GlobalTransform{});
    roots.push_back(root);
    for (int c = 0; c < 9; ++c) {
      engine::Entity child = world.spawn_with(local(n++), engine::GlobalTransform{});
      world.set_parent(child, root);
      for (int g = 0; g < 10; ++g) {
        engine::Entity grandchild = world.spawn_with(local(n++), engine::GlobalTransform{});
        world.set_parent(grandchild, child);
      }
    }
  }
  engine::run_schedule(world, engine::PostUpdate);
  float step = 0;
  auto frame = [&] {
    step += 1;
    for (engine::Entity root : roots) world.get_mut<engine::Transform>(root)->translation.z = step;
    engine::run_schedule(world, engine::PostUpdate);
  };
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) frame();
  double engine_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The same composition over flat arrays, parents before children.
  struct Node {
    engine::Transform local;
    engine::GlobalTransform global;
    int parent = -1;
  };
  std::vector<Node> nodes;
  n = 0;
  for (int r = 0; r < 100; ++r) {
    int root = static_cast<int>(nodes.size());
    nodes.push_back({local(n++), {}, -1});
    for (int c = 0; c < 9; ++c) {
      int child = static_cast<int>(nodes.size());
      nodes.push_back({local(n++), {}, root});
      for (int g = 0; g < 10; ++g) nodes.push_back({local(n++), {}, child});
    }
  }
  double vector_seconds = seconds_for(state.iterations(), [&] {
    step += 1;
    for (Node& node : nodes) {
      if (node.parent < 0) {
        node.local.translation.z = step;
        node.global = engine::GlobalTransform::from(node.local);
      } else {
        node.global = nodes[static_cast<std::size_t>(node.parent)].global.mul_transform(node.local);
      }
    }
    benchmark::ClobberMemory();
  });
  state.counters["vs_vector"] = engine_seconds / vector_seconds;
  state.SetItemsProcessed(state.iterations() * kEntities);
}

}  // namespace

BENCHMARK(query_10k);
BENCHMARK(propagate_10k);
BENCHMARK(empty_frame)->ArgName("meter")->Arg(0)->Arg(1);
BENCHMARK(stage_mark)->ArgNames({"meter", "thread_slot"})->Args({0, 0})->Args({1, 0})->Args({1, 1});
BENCHMARK_MAIN();
