#include "zarvok/app/diag/medidor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/profiler.hpp"
#include "engine/render_placeholders.hpp"
#include "engine/time.hpp"

namespace zarvok::app {
namespace {

using engine::App;

class Meter : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::frame_profiler_force_for_tests(1);
    engine::profile_reset();
    engine::take_render_waits();
  }
  void TearDown() override {
    engine::profile_reset();
    engine::frame_profiler_force_for_tests(-1);
  }
  static std::uint64_t calls(std::string_view label) {
    for (auto& s : engine::profile_steps()) {
      if (s.label == label) return s.calls;
    }
    return 0;
  }
};

std::vector<std::string> run_order(engine::Schedule& schedule) {
  std::vector<std::string> names;
  for (auto i : schedule.order()) names.push_back(schedule.nodes()[i].system->name());
  return names;
}

// Asserts that `names` holds `expected` in this relative order.
void expect_in_order(const std::vector<std::string>& names, const std::vector<std::string>& expected) {
  std::ptrdiff_t last = -1;
  for (auto& e : expected) {
    auto it = std::find(names.begin(), names.end(), e);
    ASSERT_NE(it, names.end()) << e << " is missing";
    EXPECT_GT(it - names.begin(), last) << e << " is out of place";
    last = it - names.begin();
  }
}

engine::SystemConfigs probe(const char* name) {
  return engine::system(name, []() {});
}

TEST_F(Meter, MarksStandBetweenTheEngineSteps) {
  App app;
  app.add_plugins(engine::minimal_plugins());
  app.add_plugin(std::make_unique<engine::RenderPlugin>());
  {
    using namespace engine::post_update_sets;
    app.add_systems(engine::PostUpdate, probe("propagate").in_set(TransformPropagate));
    app.add_systems(engine::PostUpdate, probe("bounds").in_set(CalculateBounds));
    app.add_systems(engine::PostUpdate, probe("frusta").in_set(UpdateFrusta));
    app.add_systems(engine::PostUpdate, probe("vis").in_set(VisibilityPropagate));
    app.add_systems(engine::PostUpdate, probe("check").in_set(CheckVisibility));
    app.add_systems(engine::PostUpdate, probe("hide").in_set(MarkNewlyHidden));
  }
  auto& render = *app.sub_app(engine::kRenderApp)->world.get_resource<engine::Schedules>();
  {
    using namespace engine::render_sets;
    auto& r = render.entry(engine::RenderSchedule);
    const std::vector<std::pair<const char*, engine::SystemSet>> probes = {{"extract", ExtractCommands},
                                                                           {"assets", PrepareAssets},
                                                                           {"meshes", PrepareMeshes},
                                                                           {"views", ManageViews},
                                                                           {"specialize", Specialize},
                                                                           {"prep views", PrepareViews},
                                                                           {"queue", Queue},
                                                                           {"queue meshes", QueueMeshes},
                                                                           {"sweep", QueueSweep},
                                                                           {"sort", PhaseSort},
                                                                           {"prepare", Prepare},
                                                                           {"resources", PrepareResources},
                                                                           {"bind groups", PrepareBindGroups},
                                                                           {"cleanup", Cleanup},
                                                                           {"post cleanup", PostCleanup}};
    for (auto& [name, set] : probes) r.add_systems(probe(name).in_set(set));
    render.entry(engine::RenderGraphSchedule).add_systems(probe("passes").in_set(engine::graph_sets::Render));
    render.entry(engine::RenderGraphSchedule).add_systems(probe("submit").in_set(engine::graph_sets::Submit));
    render.entry(engine::RenderGraphSchedule).add_systems(probe("finish").in_set(engine::graph_sets::Finish));
  }
  add_frame_meter(app);

  auto& schedules = *app.world().get_resource<engine::Schedules>();
  expect_in_order(run_order(*schedules.get(engine::PostUpdate)),
                  {"u:update", "propagate", "u:propagate", "bounds", "frusta", "u:bounds+frusta", "vis",
                   "u:vis propagate", "check", "u:check visibility", "hide", "u:hidden"});
  expect_in_order(run_order(*schedules.get(engine::First)), {"u:extrair", "update_time"});
  expect_in_order(run_order(*schedules.get(engine::Last)), {"u:postupdate resto", "record_render_waits"});
  auto render_order = run_order(*render.get(engine::RenderSchedule));
  expect_in_order(render_order, {"r:extract cmds",
                                 "assets",
                                 "r:prepare assets",
                                 "meshes",
                                 "r:prepare meshes",
                                 "views",
                                 "specialize",
                                 "prep views",
                                 "r:views+specialize",
                                 "queue",
                                 "queue meshes",
                                 "sweep",
                                 "r:queue",
                                 "sort",
                                 "r:sort",
                                 "prepare",
                                 "resources",
                                 "bind groups",
                                 "r:prepare",
                                 "run_render_graph",
                                 "r:present",
                                 "cleanup",
                                 "post cleanup"});
  expect_in_order(render_order, {"r", "r:extract cmds"});
  expect_in_order(render_order, {"extract", "r:extract cmds"});
  expect_in_order(render_order, {"cleanup", "r:cleanup"});
  expect_in_order(run_order(*render.get(engine::RenderGraphSchedule)),
                  {"r:grafo", "passes", "r:passes", "submit", "r:submit", "finish"});
}

TEST_F(Meter, EveryFrameBooksItsStagesOnce) {
  App app;
  app.add_plugins(engine::minimal_plugins());
  app.add_plugin(std::make_unique<engine::RenderPlugin>());
  add_frame_meter(app);
  for (int i = 0; i < 3; ++i) app.update();
  // "u:extrair" books from the previous frame's last mark, so not in the first frame.
  EXPECT_EQ(calls("u:extrair"), 2u);
  for (auto label : {"u:update", "u:propagate", "u:hidden", "u:postupdate resto", "r:extract cmds", "r:present",
                     "r:cleanup", "r:grafo", "r:submit"}) {
    EXPECT_EQ(calls(label), 3u) << label;
  }
  EXPECT_EQ(calls("r"), 0u);
  // The render world is updated after the main world: its extraction is booked by the next frame's Last.
  EXPECT_EQ(calls("x:extracao"), 2u);
}

TEST_F(Meter, WithoutARenderWorldOnlyTheMainWorldIsMarked) {
  App app;
  app.add_plugins(engine::minimal_plugins());
  add_frame_meter(app);
  for (int i = 0; i < 2; ++i) app.update();
  EXPECT_EQ(calls("u:update"), 2u);
  for (auto& s : engine::profile_steps()) EXPECT_FALSE(s.label.starts_with("r")) << s.label;
  EXPECT_EQ(calls("x:extracao"), 0u);
}

TEST_F(Meter, RenderWaitsAreBookedOnlyWhenTheyGrew) {
  record_render_waits();
  EXPECT_TRUE(engine::profile_steps().empty());
  engine::add_render_waits(0, 250);
  engine::add_render_waits(0, 50);
  record_render_waits();
  record_render_waits();
  auto steps = engine::profile_steps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].label, "x:extracao");
  EXPECT_EQ(steps[0].total_ns, 300u);
  EXPECT_EQ(steps[0].calls, 1u);
}

TEST(MeterOff, StageMarksBookNothing) {
  engine::frame_profiler_force_for_tests(0);
  engine::profile_reset();
  App app;
  app.add_systems(engine::Update, engine::chain(stage_mark("u:pre first+preupdate"), stage_mark("u:pre entrada"),
                                                stage_mark("u:pre look_warp")));
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_TRUE(engine::profile_steps().empty());
  engine::frame_profiler_force_for_tests(-1);
}

TEST(GpuReports, SwitchParsing) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> n;
  };
  for (const Case& c :
       {Case{"0", 0}, Case{"1", 1}, Case{"30", 30}, Case{"45", 45}, Case{"+45", 45}, Case{"4294967295", 4294967295u},
        Case{"-1", std::nullopt}, Case{"", std::nullopt}, Case{"4294967296", std::nullopt}, Case{"4x", std::nullopt},
        Case{"+", std::nullopt}, Case{" 4", std::nullopt}}) {
    EXPECT_EQ(parse_gpu_passes_switch(c.text), c.n) << c.text;
  }
}

TEST(GpuReports, PassesAreCollectedEvery30thRunAndFormatted) {
  set_gpu_pass_list({});
  engine::DiagnosticsStore store;
  store.entry("render/main_opaque_pass_3d/elapsed_gpu").add(1.26);
  store.entry("render/main_opaque_pass_3d/fragment_shader_invocations").add(3.0 * 921600.0);
  store.entry("render/zarvok ui/elapsed_gpu").add(0.42);
  store.entry("render/elapsed_gpu").add(9.0);  // no room for a pass name between the two ends
  std::uint32_t runs = 0;
  for (int i = 0; i < 29; ++i)
    collect_gpu_passes(engine::OptRes<engine::DiagnosticsStore>(&store), engine::Local<std::uint32_t>(&runs));
  EXPECT_EQ(format_gpu_passes(), "");
  collect_gpu_passes(engine::OptRes<engine::DiagnosticsStore>(&store), engine::Local<std::uint32_t>(&runs));
  EXPECT_EQ(format_gpu_passes(), "opaco 1.3 (3.0x)  ui 0.4");
  store.entry("render/main_opaque_pass_3d/vertex_shader_invocations").add(187000.0);
  runs = 29;
  collect_gpu_passes(engine::OptRes<engine::DiagnosticsStore>(&store), engine::Local<std::uint32_t>(&runs));
  EXPECT_EQ(format_gpu_passes(), "opaco 187k vert 1.3 (3.0x)  ui 0.4");
  EXPECT_EQ(format_gpu_passes(1), "opaco 187k vert 1.3 (3.0x)");
  // Without a store nothing advances.
  std::uint32_t idle = 29;
  collect_gpu_passes(engine::OptRes<engine::DiagnosticsStore>(nullptr), engine::Local<std::uint32_t>(&idle));
  EXPECT_EQ(idle, 29u);
  set_gpu_pass_list({});
}

TEST(GpuReports, PrinterEveryPeriodEvenWithoutPasses) {
  set_gpu_pass_list({});
  struct Case {
    std::uint32_t n;
    std::uint32_t period;
  };
  for (const Case& c : {Case{0, 30}, Case{30, 30}, Case{45, 45}}) {
    App app;
    app.add_systems(engine::Last, print_gpu_passes_system(c.n));
    ::testing::internal::CaptureStdout();
    for (std::uint32_t i = 0; i < 2 * c.period; ++i) app.update();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, gpu_passes_line(c.period) + gpu_passes_line(2 * c.period)) << c.n;
  }
  EXPECT_EQ(gpu_passes_line(30), "Zarvok GPU ms (passe, fragmentos/pixel) quadro 30: \n");
}

TEST(GpuReports, GpuTimesLine) {
  engine::DiagnosticsStore store;
  EXPECT_EQ(gpu_times_line(store), "gpu times (ms a frame): total 0.00: \n");
  auto& a = store.entry("render/shadow/elapsed_gpu");
  a.add(1.0);
  a.add(2.0);
  store.entry("render/main_opaque_pass_3d/elapsed_gpu").add(4.0);
  store.entry("render/bloom/elapsed_gpu");  // no measurement yet
  store.entry("render/main_opaque_pass_3d/fragment_shader_invocations").add(5.0);
  EXPECT_EQ(gpu_times_line(store), "gpu times (ms a frame): total 5.50: main_opaque_pass_3d 4.00, shadow 1.50\n");
}

TEST(FrameTimes, Summary) {
  EXPECT_EQ(summarize_frame_times({}, 1.0), "nenhum quadro");
  EXPECT_EQ(summarize_frame_times({120, 10, 40, 20}, 2.0),
            "4 quadros (2.0 por segundo), media 47.50 ms, p50 40.00, p99 120.00, maior 120.0, acima de 33 ms 2, "
            "acima de 100 ms 1");
  EXPECT_THAT(summarize_frame_times({33.3f, 33.31f}, 0.0),
              ::testing::AllOf(::testing::StartsWith("2 quadros (2000.0 por segundo)"),
                               ::testing::HasSubstr("acima de 33 ms 1,")));
}

TEST_F(Meter, SceneAndPhaseCounts) {
  App app;
  app.add_plugins(engine::minimal_plugins());
  app.add_plugin(std::make_unique<engine::RenderPlugin>());
  add_frame_meter(app);
  auto& w = app.world();
  w.spawn_with(engine::Mesh3d{1}, engine::ViewVisibility{true});
  w.spawn_with(engine::Mesh3d{2}, engine::ViewVisibility{true}, engine::SkinnedMesh{});
  w.spawn_with(engine::Mesh3d{3}, engine::ViewVisibility{false}, engine::SkinnedMesh{});
  w.spawn();
  auto& render = app.sub_app(engine::kRenderApp)->world;
  engine::ViewBinnedRenderPhases<engine::Opaque3d> opaque;
  opaque.views[1].bins[10] = {};
  opaque.views[1].bins[11] = {};
  opaque.views[2].bins[10] = {};
  render.insert_resource(std::move(opaque));
  engine::ViewSortedRenderPhases<engine::Transparent3d> transparent;
  transparent.views[1].items.resize(5);
  render.insert_resource(std::move(transparent));
  auto values = [] {
    std::map<std::string, std::uint64_t> out;
    for (auto& [k, v] : engine::profile_values()) out[k] = v;
    return out;
  };
  for (int i = 0; i < 29; ++i) app.update();
  EXPECT_EQ(values().count("entidades"), 0u);
  EXPECT_EQ(values()["fase opaca lotes"], 3u);
  EXPECT_EQ(values()["fase mascara lotes"], 0u);
  EXPECT_EQ(values()["fase transp itens"], 5u);
  app.update();
  auto v = values();
  EXPECT_EQ(v["entidades"], 4u);
  EXPECT_EQ(v["malhas visiveis"], 2u);
  EXPECT_EQ(v["com ossos"], 1u);
  EXPECT_EQ(v["imagens"], 0u);
  EXPECT_EQ(v["sombra"], 0u);
  w.insert_resource(engine::ShadowSettings{true});
  engine::Assets<engine::Image> images;
  images.add(engine::Image{});
  w.insert_resource(std::move(images));
  for (int i = 0; i < 30; ++i) app.update();
  EXPECT_EQ(values()["sombra"], 1u);
  EXPECT_EQ(values()["imagens"], 1u);
}

}  // namespace
}  // namespace zarvok::app
