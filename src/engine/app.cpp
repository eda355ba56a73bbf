#include "engine/app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/check.hpp"
#include "engine/profiler.hpp"
#include "engine/task_pool.hpp"
#include "engine/time.hpp"

namespace zarvok::engine {

// ---- plugin groups ----

PluginGroup& PluginGroup::add(std::unique_ptr<Plugin> plugin) {
  members_.push_back(Member{std::move(plugin), true});
  return *this;
}

PluginGroup& PluginGroup::set(std::unique_ptr<Plugin> plugin) {
  for (auto& m : members_) {
    if (m.plugin->name() == plugin->name()) {
      m.plugin = std::move(plugin);
      return *this;
    }
  }
  base::fatal("plugin group has no member {} to replace", plugin->name());
}

PluginGroup& PluginGroup::disable(std::string_view name) {
  for (auto& m : members_) {
    if (m.plugin->name() == name) m.enabled = false;
  }
  return *this;
}

bool PluginGroup::has(std::string_view name) const {
  return std::any_of(members_.begin(), members_.end(),
                     [&](const Member& m) { return m.enabled && m.plugin->name() == name; });
}

std::vector<std::unique_ptr<Plugin>> PluginGroup::take() {
  std::vector<std::unique_ptr<Plugin>> out;
  for (auto& m : members_) {
    if (m.enabled) out.push_back(std::move(m.plugin));
  }
  members_.clear();
  return out;
}

SubApp::SubApp() {
  world.insert_resource(Schedules{});
  extract = [](World&, World& sub) { run_schedule(sub, ScheduleLabel{"ExtractSchedule"}); };
}

// ---- app ----

App::App() : world_(std::make_unique<World>()) {
  world_->insert_resource(Schedules{});
  auto& schedules = *world_->get_resource<Schedules>();
  for (const ScheduleLabel* label :
       {&PreStartup, &Startup, &PostStartup, &First, &PreUpdate, &Update, &PostUpdate, &Last}) {
    schedules.entry(*label);
  }
  add_message<AppExit>();
  add_systems(First, system("update_messages", [this](World& w) {
                       for (auto& update : message_updaters_) update(w);
                     }).in_set(MessageUpdateSystems));
}

App::~App() {
  // Sub-apps first: their extract steps may refer to the main world.
  sub_apps_.clear();
  world_.reset();
  plugins_.clear();
}

App& App::add_systems(const ScheduleLabel& label, SystemConfigs systems) {
  schedule(label).add_systems(std::move(systems));
  return *this;
}

App& App::configure_set(const ScheduleLabel& label, SystemSet set, SetConfig config) {
  schedule(label).configure_set(set, std::move(config));
  return *this;
}

Schedule& App::schedule(const ScheduleLabel& label) { return world_->init_resource<Schedules>().entry(label); }

App& App::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (is_plugin_added(plugin->name())) base::fatal("plugin {} was already added", plugin->name());
  Plugin* raw = plugin.get();
  plugins_.push_back(std::move(plugin));
  raw->build(*this);
  return *this;
}

App& App::add_plugins(PluginGroup group) {
  for (auto& p : group.take()) add_plugin(std::move(p));
  return *this;
}

bool App::is_plugin_added(std::string_view name) const {
  return std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p->name() == name; });
}

SubApp& App::insert_sub_app(std::string name, std::unique_ptr<SubApp> sub_app) {
  for (auto& [n, s] : sub_apps_) {
    if (n == name) {
      s = std::move(sub_app);
      return *s;
    }
  }
  sub_apps_.emplace_back(std::move(name), std::move(sub_app));
  return *sub_apps_.back().second;
}

SubApp* App::sub_app(std::string_view name) {
  for (auto& [n, s] : sub_apps_) {
    if (n == name) return s.get();
  }
  return nullptr;
}

App& App::set_runner(Runner runner) {
  runner_ = std::move(runner);
  return *this;
}

void App::finish_plugins() {
  if (plugins_finished_) return;
  plugins_finished_ = true;
  // A plugin may add plugins while it finishes; walk by index.
  for (;;) {
    bool all_ready = true;
    for (std::size_t i = 0; i < plugins_.size(); ++i) all_ready = plugins_[i]->ready(*this) && all_ready;
    if (all_ready) break;
    std::this_thread::yield();
  }
  for (std::size_t i = 0; i < plugins_.size(); ++i) plugins_[i]->finish(*this);
  for (std::size_t i = 0; i < plugins_.size(); ++i) plugins_[i]->cleanup(*this);
}

void App::update() {
  finish_plugins();
  World& w = *world_;
  if (!started_) {
    started_ = true;
    for (const ScheduleLabel* label : {&PreStartup, &Startup, &PostStartup}) run_schedule(w, *label);
  }
  for (const ScheduleLabel* label : {&First, &PreUpdate, &Update, &PostUpdate, &Last}) run_schedule(w, *label);
  w.clear_trackers();
  for (auto& [name, sub] : sub_apps_) {
    // The render world is updated right after the main world on this thread, so there is no wait for it to
    // come back; the hand-over itself is the extraction.
    auto wait_start = profile_clock_ns();
    auto arrived = profile_clock_ns();
    sub->world.insert_resource(MainWorld{&w});
    sub->extract(w, sub->world);
    sub->world.remove_resource<MainWorld>();
    auto extracted = profile_clock_ns();
    add_render_waits(arrived - wait_start, extracted - arrived);
    run_schedule(sub->world, sub->update_schedule);
    sub->world.clear_trackers();
  }
}

std::optional<std::uint8_t> App::should_exit() {
  auto* exits = world_->get_resource<Messages<AppExit>>();
  if (!exits) return std::nullopt;
  auto seen = exit_cursor_.read(*exits);
  if (seen.empty()) return std::nullopt;
  return seen.front()->code;
}

std::uint8_t App::run() {
  Runner runner = runner_ ? runner_ : Runner(run_until_exit);
  return runner(*this);
}

std::uint8_t run_until_exit(App& app) {
  for (;;) {
    app.update();
    if (auto code = app.should_exit()) return *code;
  }
}

void configure_post_update_sets(App& app) {
  using namespace post_update_sets;
  app.schedule(PostUpdate)
      .chain_sets(
          {TransformPropagate, CalculateBounds, UpdateFrusta, VisibilityPropagate, CheckVisibility, MarkNewlyHidden});
}

// ---- minimal plugins ----

namespace {

class TaskPoolPlugin final : public Plugin {
 public:
  std::string name() const override { return "task_pools"; }
  void build(App& app) override {
    auto sizes = task_pool_sizes(std::max(1u, std::thread::hardware_concurrency()));
    app.insert_resource(ComputeTaskPool{std::make_shared<TaskPool>("compute", sizes.compute)});
    app.insert_resource(IoTaskPool{std::make_shared<TaskPool>("io", sizes.io)});
    app.insert_resource(AsyncComputeTaskPool{std::make_shared<TaskPool>("async compute", sizes.async_compute)});
  }
};

}  // namespace

PluginGroup minimal_plugins() {
  PluginGroup group;
  group.add(std::make_unique<TaskPoolPlugin>());
  group.add(std::make_unique<TimePlugin>());
  return group;
}

}  // namespace zarvok::engine
