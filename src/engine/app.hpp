// The application: a main world with its schedules, plugins, optional sub-apps (the render world) and a runner.
//
// Each `update` runs Startup once (PreStartup, Startup, PostStartup), then First, PreUpdate, Update, PostUpdate
// and Last on the main world, then every sub-app: its extract step with the main world at hand, then its own
// schedule. Each world's removal logs are aged once it has run its frame. `run` hands the app to its runner (by
// default: update until an exit message) and returns the 8-bit code of the first `AppExit` message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/message.hpp"
#include "engine/schedule.hpp"
#include "engine/world.hpp"

namespace zarvok::engine {

inline const ScheduleLabel PreStartup{"PreStartup"};
inline const ScheduleLabel Startup{"Startup"};
inline const ScheduleLabel PostStartup{"PostStartup"};
inline const ScheduleLabel First{"First"};
inline const ScheduleLabel PreUpdate{"PreUpdate"};
inline const ScheduleLabel Update{"Update"};
inline const ScheduleLabel PostUpdate{"PostUpdate"};
inline const ScheduleLabel Last{"Last"};

// Message stores are rotated in this set, at the start of First.
inline const SystemSet MessageUpdateSystems{"message update"};

// The sets of PostUpdate that transforms and visibility run in, in this order.
namespace post_update_sets {
inline const SystemSet TransformPropagate{"transform propagate"};
inline const SystemSet CalculateBounds{"calculate bounds"};
inline const SystemSet UpdateFrusta{"update frusta"};
inline const SystemSet VisibilityPropagate{"visibility propagate"};
inline const SystemSet CheckVisibility{"check visibility"};
inline const SystemSet MarkNewlyHidden{"mark newly hidden"};
}  // namespace post_update_sets

// Asks the app to end; `run` returns the code of the first one sent.
struct AppExit {
  std::uint8_t code = 0;
};

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void build(App& app) = 0;
  // Polled before the first update (while main-thread work goes on) until every plugin is ready.
  virtual bool ready(App&) { return true; }
  virtual void finish(App&) {}
  virtual void cleanup(App&) {}
};

// An ordered set of plugins whose members can be replaced or left out before it is added.
class PluginGroup {
 public:
  PluginGroup& add(std::unique_ptr<Plugin> plugin);
  // Replaces the member of the same name; fatal when there is none.
  PluginGroup& set(std::unique_ptr<Plugin> plugin);
  // Leaves a member out; a name that is not a member is ignored.
  PluginGroup& disable(std::string_view name);
  bool has(std::string_view name) const;
  std::vector<std::unique_ptr<Plugin>> take();

 private:
  struct Member {
    std::unique_ptr<Plugin> plugin;
    bool enabled = true;
  };
  std::vector<Member> members_;
};

// A world of its own (the render world) updated after the main world.
struct SubApp {
  World world;
  // Copies what this world needs from the main world; runs the extract schedule by default.
  std::function<void(World& main, World& sub)> extract;
  // The schedule run after the extract step.
  ScheduleLabel update_schedule{"Render"};
  SubApp();
};

// The main world as the extract step of a sub-app sees it.
struct MainWorld {
  World* world = nullptr;
};

class App {
 public:
  using Runner = std::function<std::uint8_t(App&)>;

  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  World& world() { return *world_; }

  template <class T>
  App& insert_resource(T value) {
    world_->insert_resource<T>(std::move(value));
    return *this;
  }
  template <class T>
  App& init_resource() {
    world_->init_resource<T>();
    return *this;
  }
  template <class T>
  App& insert_non_send(T value) {
    world_->insert_non_send<T>(std::move(value));
    return *this;
  }
  template <class T>
  App& init_non_send() {
    world_->init_non_send<T>();
    return *this;
  }

  App& add_systems(const ScheduleLabel& schedule, SystemConfigs systems);
  App& configure_set(const ScheduleLabel& schedule, SystemSet set, SetConfig config);
  Schedule& schedule(const ScheduleLabel& label);

  // Registers a message type: its store, and its rotation once per frame.
  template <class T>
  App& add_message() {
    if (world_->contains_resource<Messages<T>>()) return *this;
    world_->insert_resource(Messages<T>{});
    message_updaters_.push_back([](World& w) {
      if (auto* m = w.get_resource_mut<Messages<T>>()) m->update();
    });
    return *this;
  }

  // Builds the plugin at once. Fatal when a plugin of that name was added before.
  App& add_plugin(std::unique_ptr<Plugin> plugin);
  App& add_plugins(PluginGroup group);
  bool is_plugin_added(std::string_view name) const;

  SubApp& insert_sub_app(std::string name, std::unique_ptr<SubApp> sub_app);
  SubApp* sub_app(std::string_view name);

  App& set_runner(Runner runner);
  // Waits for every plugin to be ready, then finishes and cleans them up. Run by the first update.
  void finish_plugins();
  // One frame.
  void update();
  // The exit code asked for since the app last looked, when one was (the first message wins).
  std::optional<std::uint8_t> should_exit();
  // Hands the app to the runner; returns its exit code.
  std::uint8_t run();

 private:
  std::unique_ptr<World> world_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(World&)>> message_updaters_;
  std::vector<std::pair<std::string, std::unique_ptr<SubApp>>> sub_apps_;
  MessageCursor<AppExit> exit_cursor_;
  Runner runner_;
  bool plugins_finished_ = false;
  bool started_ = false;
};

// Configures the PostUpdate sets in their order. Part of every app that draws; harmless without one.
void configure_post_update_sets(App& app);

// The runner used when none is set: updates until an exit message arrives.
std::uint8_t run_until_exit(App& app);

// The minimal group: task pools and time. Members: "task_pools", "time".
PluginGroup minimal_plugins();

}  // namespace zarvok::engine
