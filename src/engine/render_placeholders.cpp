#include "engine/render_placeholders.hpp"

#include <algorithm>

namespace zarvok::engine {

void Diagnostic::add(double value) {
  history.push_back(value);
  sum += value;
  while (history.size() > max_history) {
    sum -= history.front();
    history.pop_front();
  }
  smoothed = smoothed ? *smoothed + smoothing * (value - *smoothed) : value;
}

std::optional<double> Diagnostic::average() const {
  if (history.empty()) return std::nullopt;
  return sum / static_cast<double>(history.size());
}

Diagnostic& DiagnosticsStore::entry(std::string_view path) {
  for (auto& d : diagnostics) {
    if (d.path == path) return d;
  }
  Diagnostic& d = diagnostics.emplace_back();
  d.path = std::string(path);
  return d;
}

const Diagnostic* DiagnosticsStore::find(std::string_view path) const {
  auto it = std::find_if(diagnostics.begin(), diagnostics.end(), [&](const Diagnostic& d) { return d.path == path; });
  return it == diagnostics.end() ? nullptr : &*it;
}

void RenderPlugin::build(App& app) {
  configure_post_update_sets(app);
  auto sub = std::make_unique<SubApp>();
  sub->update_schedule = RenderSchedule;
  auto& schedules = *sub->world.get_resource<Schedules>();
  schedules.entry(ExtractSchedule);
  {
    using namespace render_sets;
    auto& render = schedules.entry(RenderSchedule);
    render.chain_sets({ExtractCommands, PrepareAssets, PrepareMeshes, ManageViews, Specialize, PrepareViews, Queue,
                       PhaseSort, Prepare, Render, Cleanup, PostCleanup});
    // Steps inside a step: meshes are queued, then swept, within queue; resources and then bind groups are
    // prepared within prepare.
    render.configure_set(QueueMeshes, SetConfig{{Queue}, {}, {}, {}});
    render.configure_set(QueueSweep, SetConfig{{Queue}, {}, {QueueMeshes}, {}});
    render.configure_set(PrepareResources, SetConfig{{Prepare}, {}, {}, {}});
    render.configure_set(PrepareBindGroups, SetConfig{{Prepare}, {}, {PrepareResources}, {}});
    render.add_systems(
        system("run_render_graph", [](World& w) { run_schedule(w, RenderGraphSchedule); }).in_set(Render));
  }
  {
    using namespace graph_sets;
    schedules.entry(RenderGraphSchedule).chain_sets({Begin, graph_sets::Render, Submit, Finish});
  }
  // The render world's schedules may spread their systems over the compute pool; the game's executor switches
  // choose which of them run on one thread.
  for (const ScheduleLabel* label : {&ExtractSchedule, &RenderSchedule, &RenderGraphSchedule}) {
    schedules.entry(*label).set_executor(make_multi_threaded_executor());
  }
  app.insert_sub_app(kRenderApp, std::move(sub));
}

}  // namespace zarvok::engine
