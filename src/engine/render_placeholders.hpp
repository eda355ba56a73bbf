// The render side as it stands until the renderer has a library of its own: the render world (a sub-app filled
// each frame by an extract step, then run through the render schedule, whose sets follow one another in the
// renderer's order; the render-graph schedule runs inside the render set), and the placeholder types that the
// renderer will own (meshes, visibility, images, render phases, GPU diagnostics). Everything here moves to the
// renderer's library when it lands.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/asset.hpp"

namespace zarvok::engine {

inline const ScheduleLabel ExtractSchedule{"ExtractSchedule"};
inline const ScheduleLabel RenderSchedule{"Render"};
inline const ScheduleLabel RenderGraphSchedule{"RenderGraph"};

inline constexpr const char* kRenderApp = "render";

// The render schedule's sets, in this order.
namespace render_sets {
inline const SystemSet ExtractCommands{"apply extract commands"};
inline const SystemSet PrepareAssets{"prepare assets"};
inline const SystemSet PrepareMeshes{"prepare meshes"};
inline const SystemSet ManageViews{"create views"};
inline const SystemSet Specialize{"specialize"};
inline const SystemSet PrepareViews{"prepare views"};
inline const SystemSet Queue{"queue"};
inline const SystemSet QueueMeshes{"queue meshes"};
inline const SystemSet QueueSweep{"queue sweep"};
inline const SystemSet PhaseSort{"phase sort"};
inline const SystemSet Prepare{"prepare"};
inline const SystemSet PrepareResources{"prepare resources"};
inline const SystemSet PrepareBindGroups{"prepare bind groups"};
inline const SystemSet Render{"render"};
inline const SystemSet Cleanup{"cleanup"};
inline const SystemSet PostCleanup{"post cleanup"};
}  // namespace render_sets

// The render-graph schedule's sets, in this order.
namespace graph_sets {
inline const SystemSet Begin{"graph begin"};
inline const SystemSet Render{"graph render"};
inline const SystemSet Submit{"graph submit"};
inline const SystemSet Finish{"graph finish"};
}  // namespace graph_sets

// ---- what the renderer keeps in the worlds ----

// A 3D mesh drawn for an entity, whether the entity was visible in some view this frame, and whether its mesh is
// skinned.
struct Mesh3d {
  std::uint64_t mesh = 0;
};
struct ViewVisibility {
  bool visible = false;
};
struct SkinnedMesh {};

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> data;
};

// The sun's shadow switch.
struct ShadowSettings {
  bool on = false;
};

// Render phases of the views (render world): binned phases hold draw batches (bins) by batch key, sorted phases
// hold individual items.
struct BinnedRenderPhase {
  std::map<std::uint64_t, std::vector<Entity>> bins;
};
struct SortedRenderPhase {
  std::vector<Entity> items;
};
struct Opaque3d {};
struct AlphaMask3d {};
struct Transparent3d {};
template <class Kind>
struct ViewBinnedRenderPhases {
  std::map<std::uint64_t, BinnedRenderPhase> views;  // by view entity bits
};
template <class Kind>
struct ViewSortedRenderPhases {
  std::map<std::uint64_t, SortedRenderPhase> views;
};

// GPU diagnostics: per render pass, measurements under paths such as "render/<pass>/elapsed_gpu" (milliseconds)
// and "render/<pass>/fragment_shader_invocations". The renderer fills the store once the facility is enabled.
struct Diagnostic {
  std::string path;
  std::deque<double> history;  // the latest measurements, oldest first
  double sum = 0;              // of the history
  std::optional<double> smoothed;
  std::size_t max_history = 120;
  double smoothing = 2.0 / 21.0;

  void add(double value);
  std::optional<double> average() const;
};
struct DiagnosticsStore {
  std::vector<Diagnostic> diagnostics;
  Diagnostic& entry(std::string_view path);
  const Diagnostic* find(std::string_view path) const;
};
// Present once the GPU diagnostics facility is enabled (per-pass GPU time stamps and pipeline statistics).
struct GpuDiagnosticsEnabled {};

// Adds the render sub-app ("render") with its extract, render and render-graph schedules.
class RenderPlugin final : public Plugin {
 public:
  std::string name() const override { return "render"; }
  void build(App& app) override;
};

}  // namespace zarvok::engine
