#include "zarvok/app/diag/medidor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/env.hpp"
#include "base/strings.hpp"
#include "engine/profiler.hpp"
#include "engine/render_placeholders.hpp"
#include "engine/time.hpp"

namespace zarvok::app {

using engine::SystemConfigs;

SystemConfigs stage_mark(const char* label) {
  return engine::system(label, [label]() { engine::profile_mark(label); });
}

void record_render_waits() {
  auto [wait, extraction] = engine::take_render_waits();
  if (wait != 0) engine::profile_add("x:espera render", wait);
  if (extraction != 0) engine::profile_add("x:extracao", extraction);
}

void add_frame_meter(engine::App& app) {
  using namespace engine::post_update_sets;
  app.add_systems(
      engine::PostUpdate,
      engine::group(stage_mark("u:update").before(TransformPropagate).before(CalculateBounds).before(UpdateFrusta),
                    stage_mark("u:propagate").after(TransformPropagate).before(CalculateBounds).before(UpdateFrusta),
                    stage_mark("u:bounds+frusta")
                        .after(TransformPropagate)
                        .after(CalculateBounds)
                        .after(UpdateFrusta)
                        .before(VisibilityPropagate),
                    stage_mark("u:vis propagate").after(VisibilityPropagate).before(CheckVisibility),
                    stage_mark("u:check visibility").after(CheckVisibility).before(MarkNewlyHidden),
                    stage_mark("u:hidden").after(MarkNewlyHidden)));
  app.add_systems(engine::First, stage_mark("u:extrair").before(engine::TimeSystems));
  app.add_systems(engine::Last,
                  engine::chain(stage_mark("u:postupdate resto"),
                                engine::group(engine::system("count_scene_objects", count_scene_objects),
                                              engine::system("record_render_waits", record_render_waits))));

  engine::SubApp* render = app.sub_app(engine::kRenderApp);
  if (!render) return;
  auto& schedules = *render->world.get_resource<engine::Schedules>();
  {
    using namespace engine::render_sets;
    schedules.entry(engine::RenderSchedule)
        .add_systems(engine::group(
            stage_mark("r").in_set(ExtractCommands),
            stage_mark("r:extract cmds").after(ExtractCommands).before(PrepareAssets),
            stage_mark("r:prepare assets").after(PrepareAssets).before(PrepareMeshes),
            stage_mark("r:prepare meshes").after(PrepareMeshes).before(ManageViews),
            stage_mark("r:views+specialize").after(PrepareViews).before(Queue),
            stage_mark("r:queue").after(Queue).before(PhaseSort), stage_mark("r:sort").after(PhaseSort).before(Prepare),
            engine::system("count_phase_batches", count_phase_batches).after(PhaseSort).before(Prepare),
            stage_mark("r:prepare").after(Prepare).before(Render),
            stage_mark("r:present").after(Render).before(Cleanup), stage_mark("r:cleanup").in_set(PostCleanup)));
  }
  {
    using namespace engine::graph_sets;
    schedules.entry(engine::RenderGraphSchedule)
        .add_systems(engine::group(stage_mark("r:grafo").before(Begin),
                                   stage_mark("r:passes").after(engine::graph_sets::Render).before(Submit),
                                   stage_mark("r:submit").after(Submit).before(Finish)));
  }
}

}  // namespace zarvok::app

// ---- metrics ----

namespace zarvok::app {

namespace {

// Largest first by the total order of floats (NaN sorts as the largest positive value does).
bool slower(double a, double b) {
  auto key = [](double v) {
    std::int64_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) > key(b);
}

double smoothed_or_zero(const engine::DiagnosticsStore& store, const std::string& path) {
  const engine::Diagnostic* d = store.find(path);
  return d && d->smoothed ? *d->smoothed : 0.0;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

void count_scene_objects(engine::World& world, engine::Local<std::uint32_t> runs) {
  *runs += 1;
  if (*runs % 30 != 0) return;
  std::uint64_t visible = 0, skinned = 0;
  for (auto [e, mesh, visibility] : world.query<engine::Mesh3d, engine::ViewVisibility>()) {
    if (!visibility->visible) continue;
    ++visible;
    if (world.get<engine::SkinnedMesh>(e)) ++skinned;
  }
  const auto* images = world.get_resource<engine::Assets<engine::Image>>();
  const auto* shadows = world.get_resource<engine::ShadowSettings>();
  engine::profile_value("entidades", world.entity_count());
  engine::profile_value("malhas visiveis", visible);
  engine::profile_value("com ossos", skinned);
  engine::profile_value("imagens", images ? images->len() : 0);
  engine::profile_value("sombra", shadows && shadows->on ? 1 : 0);
}

void count_phase_batches(engine::World& render_world) {
  auto bins = [](const auto* phases) {
    std::uint64_t n = 0;
    if (phases) {
      for (auto& [view, phase] : phases->views) n += phase.bins.size();
    }
    return n;
  };
  std::uint64_t transparent = 0;
  if (const auto* phases = render_world.get_resource<engine::ViewSortedRenderPhases<engine::Transparent3d>>()) {
    for (auto& [view, phase] : phases->views) transparent += phase.items.size();
  }
  engine::profile_value("fase opaca lotes",
                        bins(render_world.get_resource<engine::ViewBinnedRenderPhases<engine::Opaque3d>>()));
  engine::profile_value("fase mascara lotes",
                        bins(render_world.get_resource<engine::ViewBinnedRenderPhases<engine::AlphaMask3d>>()));
  engine::profile_value("fase transp itens", transparent);
}

GpuPassList& gpu_pass_list() {
  static GpuPassList list;
  return list;
}

void set_gpu_pass_list(std::vector<GpuPassEntry> entries) {
  GpuPassList& list = gpu_pass_list();
  std::lock_guard lock(list.mutex);
  list.entries = std::move(entries);
}

void collect_gpu_passes(engine::OptRes<engine::DiagnosticsStore> store, engine::Local<std::uint32_t> runs) {
  if (!store) return;
  *runs += 1;
  if (*runs % 30 != 0) return;
  constexpr std::string_view kPrefix = "render/", kSuffix = "/elapsed_gpu";
  std::vector<GpuPassEntry> entries;
  for (const engine::Diagnostic& d : store->diagnostics) {
    std::string_view path = d.path;
    if (path.size() < 19 || !path.starts_with(kPrefix) || !path.ends_with(kSuffix)) continue;
    std::string pass(path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size()));
    double ms = d.smoothed.value_or(0.0);
    double frags = smoothed_or_zero(*store.get(), "render/" + pass + "/fragment_shader_invocations");
    double verts = smoothed_or_zero(*store.get(), "render/" + pass + "/vertex_shader_invocations");
    std::string name = pass;
    if (verts > 0) name += fmt::format(" {:.0f}k vert", verts / 1000.0);
    entries.push_back(GpuPassEntry{std::move(name), ms, frags});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const GpuPassEntry& a, const GpuPassEntry& b) { return slower(a.ms, b.ms); });
  set_gpu_pass_list(std::move(entries));
}

std::string format_gpu_passes(std::size_t max_count, double reference_pixels) {
  GpuPassList& list = gpu_pass_list();
  std::lock_guard lock(list.mutex);
  std::string out;
  for (std::size_t i = 0; i < std::min(max_count, list.entries.size()); ++i) {
    const GpuPassEntry& e = list.entries[i];
    auto slash = e.name.rfind('/');
    std::string short_name = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
    replace_all(short_name, "main_opaque_pass_3d", "opaco");
    replace_all(short_name, "main_transparent_pass_3d", "transp");
    replace_all(short_name, "zarvok ", "");
    std::string item = fmt::format("{} {:.1f}", short_name, e.ms);
    if (reference_pixels > 0 && e.fragments > 0) item += fmt::format(" ({:.1f}x)", e.fragments / reference_pixels);
    if (!out.empty()) out += "  ";
    out += item;
  }
  return out;
}

std::string gpu_passes_line(std::uint32_t run) {
  return fmt::format("Zarvok GPU ms (passe, fragmentos/pixel) quadro {}: {}\n", run, format_gpu_passes(16, 921600.0));
}

engine::SystemConfigs print_gpu_passes_system(std::uint32_t n) {
  const std::uint32_t period = n >= 31 ? n : 30;
  return engine::system("print_gpu_passes", [period](engine::Local<std::uint32_t> runs) {
    *runs += 1;
    if (*runs % period != 0) return;
    std::string line = gpu_passes_line(*runs);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
}

std::vector<std::pair<std::string, double>> gpu_time_entries(const engine::DiagnosticsStore& store) {
  std::vector<std::pair<std::string, double>> out;
  for (const engine::Diagnostic& d : store.diagnostics) {
    std::string_view path = d.path;
    if (path.size() <= 11 || !path.ends_with("/elapsed_gpu")) continue;
    auto mean = d.average();
    if (!mean) continue;
    while (path.starts_with("render/")) path.remove_prefix(7);
    while (path.ends_with("/elapsed_gpu")) path.remove_suffix(12);
    out.emplace_back(std::string(path), *mean);
  }
  return out;
}

std::string gpu_times_line(const engine::DiagnosticsStore& store) {
  auto entries = gpu_time_entries(store);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return slower(a.second, b.second); });
  double total = 0;
  std::string items;
  for (auto& [name, mean] : entries) {
    total += mean;
    if (!items.empty()) items += ", ";
    items += fmt::format("{} {:.2f}", name, mean);
  }
  return fmt::format("gpu times (ms a frame): total {:.2f}: {}\n", total, items);
}

void print_gpu_times(engine::OptRes<engine::DiagnosticsStore> store,
                     engine::Local<std::optional<std::chrono::steady_clock::time_point>> last_print) {
  if (!store) return;
  auto now = std::chrono::steady_clock::now();
  if (*last_print && (now < **last_print || now - **last_print < std::chrono::seconds(10))) return;
  *last_print = now;
  std::string line = gpu_times_line(*store.get());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void add_gpu_pass_report(engine::App& app, std::uint32_t n) {
  app.init_resource<engine::GpuDiagnosticsEnabled>();
  app.add_systems(engine::Last,
                  engine::chain(engine::system("collect_gpu_passes", collect_gpu_passes), print_gpu_passes_system(n)));
}

std::optional<std::uint32_t> parse_gpu_passes_switch(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return base::parse_uint<std::uint32_t>(text);
}

void add_gpu_reports_from_env(engine::App& app) {
  if (auto text = base::env_text("ZARVOK_GPU_PASSES")) {
    if (auto n = parse_gpu_passes_switch(*text)) add_gpu_pass_report(app, *n);
  }
  if (base::env_switch("ZARVOK_GPU_TIMES").present) {
    app.init_resource<engine::GpuDiagnosticsEnabled>();
    app.add_systems(engine::Last, engine::system("print_gpu_times", print_gpu_times));
  }
}

std::string summarize_frame_times(std::vector<float> frame_ms, double seconds) {
  if (frame_ms.empty()) return "nenhum quadro";
  const std::size_t n = frame_ms.size();
  std::sort(frame_ms.begin(), frame_ms.end(), [](float a, float b) { return slower(b, a); });
  float sum = 0;
  for (float v : frame_ms) sum += v;
  const float mean = sum / static_cast<float>(n);
  const double rate = static_cast<double>(n) / std::max(seconds, 0.001);
  const float p50 = frame_ms[n / 2];
  const float p99 = frame_ms[std::min(n - 1, n * 99 / 100)];
  const float largest = frame_ms[n - 1];
  auto over = [&](float limit) {
    return std::count_if(frame_ms.begin(), frame_ms.end(), [&](float v) { return v > limit; });
  };
  return fmt::format(
      "{} quadros ({:.1f} por segundo), media {:.2f} ms, p50 {:.2f}, p99 {:.2f}, maior {:.1f}, acima de 33 ms {}, "
      "acima de 100 ms {}",
      n, rate, mean, p50, p99, largest, over(33.3f), over(100.0f));
}

}  // namespace zarvok::app
