// Schedules: ordered collections of systems, run by an executor.
//
// Order comes from `before`/`after` relations between systems (by name) and named sets, from chains, and from
// the order in which sets are configured against each other. A set orders its members even when it is empty
// of systems at the point where another system is placed before or after it, so relations pass through sets.
// Ordering by a name that is neither a system nor a set of the schedule stops the program when the schedule is
// built: a misspelt name would otherwise drop the relation without a word.
// Run conditions (of a system or of a set it belongs to) are evaluated on every run of the schedule; a set's
// conditions once per run. Commands that systems queue are applied when the schedule run ends.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/system.hpp"
#include "engine/world.hpp"

namespace zarvok::engine {

// Labels and set names are compared by their text, which they own.
struct ScheduleLabel {
  std::string name;
  friend bool operator==(const ScheduleLabel&, const ScheduleLabel&) = default;
};

struct SystemSet {
  std::string name;
  friend bool operator==(const SystemSet&, const SystemSet&) = default;
};

// A system named by its name; every system of that name in the schedule matches.
struct SystemName {
  std::string name;
};

using OrderTarget = std::variant<SystemName, SystemSet>;

// The app-wide error handler: gets the kind ("system" or "condition"), the name and the error text.
using ErrorHandlerFn = std::function<void(std::string_view kind, std::string_view name, std::string_view error)>;
struct ErrorHandler {
  ErrorHandlerFn handle;
};
// Logs "Encountered an error in {kind} `{name}`: {error}" on the engine log and carries on.
void log_system_error(std::string_view kind, std::string_view name, std::string_view error);

// One system (or several, for a group) with its placement. Built with `system(...)`, `group(...)`.
class SystemConfigs {
 public:
  struct Leaf {
    std::unique_ptr<System> system;
    std::vector<SystemSet> sets;
    std::vector<OrderTarget> before, after;
    std::vector<std::shared_ptr<Condition>> conditions;
  };

  SystemConfigs() = default;
  explicit SystemConfigs(std::unique_ptr<System> system);
  static SystemConfigs group(std::vector<SystemConfigs> members);

  SystemConfigs&& before(std::string system) &&;
  SystemConfigs&& before(SystemSet set) &&;
  SystemConfigs&& after(std::string system) &&;
  SystemConfigs&& after(SystemSet set) &&;
  SystemConfigs&& in_set(SystemSet set) &&;
  // Each member runs after every member before it.
  SystemConfigs&& chain() &&;
  template <class F>
  SystemConfigs&& run_if(F condition) && {
    return std::move(*this).run_if_condition(make_condition("run condition", std::move(condition)));
  }
  SystemConfigs&& run_if_condition(std::shared_ptr<Condition> condition) &&;

  // Flattens into leaves (chains become `after` relations by name).
  std::vector<Leaf> into_leaves() &&;

 private:
  std::vector<SystemName> names() const;
  void for_each_leaf(const std::function<void(Leaf&)>& fn);

  std::optional<Leaf> leaf_;
  std::vector<SystemConfigs> members_;
  bool chained_ = false;
};

template <class F>
SystemConfigs system(std::string name, F f) {
  return SystemConfigs(make_system(std::move(name), std::move(f)));
}
SystemConfigs group(std::vector<SystemConfigs> members);
SystemConfigs chain(std::vector<SystemConfigs> members);
// group(a, b, c): members without an order between them; chain(a, b, c): each after the ones before it.
template <class... C>
requires(sizeof...(C) > 1 || (!std::is_same_v<std::remove_cvref_t<C>, std::vector<SystemConfigs>> && ...)) SystemConfigs
    group(C&&... members) {
  std::vector<SystemConfigs> v;
  (v.push_back(std::forward<C>(members)), ...);
  return group(std::move(v));
}
template <class... C>
requires(sizeof...(C) > 1 || (!std::is_same_v<std::remove_cvref_t<C>, std::vector<SystemConfigs>> && ...)) SystemConfigs
    chain(C&&... members) {
  std::vector<SystemConfigs> v;
  (v.push_back(std::forward<C>(members)), ...);
  return chain(std::move(v));
}

// Placement of a set itself.
struct SetConfig {
  std::vector<SystemSet> parents;
  std::vector<OrderTarget> before, after;
  std::vector<std::shared_ptr<Condition>> conditions;
};

class Schedule;

enum class ExecutorKind { single_threaded, multi_threaded };

class Executor {
 public:
  virtual ~Executor() = default;
  virtual ExecutorKind kind() const = 0;
  // Runs every system of the schedule once, in an order the schedule's graph allows.
  virtual void run(Schedule& schedule, World& world) = 0;
};

// Runs the systems one after another on the calling thread, in the graph's order. Every schedule starts with it.
std::unique_ptr<Executor> make_single_threaded_executor();
// Runs systems that do not conflict side by side on the compute task pool (when the world has one); exclusive
// and main-thread systems run alone on the calling thread.
std::unique_ptr<Executor> make_multi_threaded_executor();

class Schedule {
 public:
  explicit Schedule(ScheduleLabel label);
  Schedule(Schedule&&) = default;
  Schedule& operator=(Schedule&&) = default;

  const ScheduleLabel& label() const { return label_; }
  void add_systems(SystemConfigs configs);
  void configure_set(SystemSet set, SetConfig config);
  // Sets configured in this order run one after another.
  void chain_sets(const std::vector<SystemSet>& sets);

  void set_executor(std::unique_ptr<Executor> executor);
  Executor& executor() { return *executor_; }
  bool executor_initialized() const { return executor_initialized_; }
  void mark_executor_uninitialized() { executor_initialized_ = false; }

  void run(World& world);

  // The systems in the order a single thread runs them (builds the graph when needed). Fatal on a cycle.
  const std::vector<std::size_t>& order();
  // For executors.
  struct Node {
    std::unique_ptr<System> system;
    std::vector<SystemSet> sets;
    std::vector<OrderTarget> before, after;
    std::vector<std::shared_ptr<Condition>> conditions;
  };
  std::vector<Node>& nodes() { return nodes_; }
  // For each system, the indexes of the systems it must follow (direct or through sets).
  const std::vector<std::vector<std::size_t>>& predecessors();
  // Evaluates the conditions of node i (its own and its sets', the latter once per run). False also on errors,
  // which go to the error handler.
  bool should_run(std::size_t i, World& world);
  void begin_run();
  void end_run(World& world);
  std::size_t system_count() const { return nodes_.size(); }

 private:
  void build();
  std::vector<SystemSet> all_sets_of(const Node& node) const;

  ScheduleLabel label_;
  std::vector<Node> nodes_;
  std::map<std::string, SetConfig, std::less<>> sets_;
  std::vector<std::string> set_order_;
  std::unique_ptr<Executor> executor_;
  bool executor_initialized_ = false;
  bool dirty_ = true;
  std::vector<std::size_t> order_;
  std::vector<std::vector<std::size_t>> preds_;
  std::map<std::string, bool, std::less<>> set_verdicts_;
};

// Every schedule of a world, by label. Lives in the world as a resource.
class Schedules {
 public:
  Schedule& entry(const ScheduleLabel& label);
  Schedule* get(const ScheduleLabel& label);
  bool contains(const ScheduleLabel& label) const;
  std::unique_ptr<Schedule> take(const ScheduleLabel& label);
  void put(std::unique_ptr<Schedule> schedule);
  template <class Fn>
  void for_each(Fn&& fn) {
    for (auto& [name, schedule] : map_) fn(*schedule);
  }

 private:
  std::map<std::string, std::unique_ptr<Schedule>, std::less<>> map_;
};

// Runs the world's schedule of that label, when there is one (false otherwise). The schedule is taken out of
// the Schedules resource while it runs, so its systems may touch that resource.
bool run_schedule(World& world, const ScheduleLabel& label);

// Reports an error through the world's ErrorHandler, or log_system_error when it has none.
void report_system_error(World& world, std::string_view kind, std::string_view name, std::string_view error);

}  // namespace zarvok::engine
