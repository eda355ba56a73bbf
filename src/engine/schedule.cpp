#include "engine/schedule.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <set>
#include <unordered_map>

#include "base/check.hpp"
#include "base/log.hpp"
#include "engine/task_pool.hpp"

namespace zarvok::engine {

void log_system_error(std::string_view kind, std::string_view name, std::string_view error) {
  base::log_error("zarvok_engine", "Encountered an error in {} `{}`: {}", kind, name, error);
}

void report_system_error(World& world, std::string_view kind, std::string_view name, std::string_view error) {
  if (auto* handler = world.get_resource<ErrorHandler>(); handler && handler->handle) {
    handler->handle(kind, name, error);
  } else {
    log_system_error(kind, name, error);
  }
}

bool Access::conflicts_with(const Access& other) const {
  if (exclusive || other.exclusive) return true;
  auto clash = [](const auto& mine, const auto& theirs) {
    for (auto& [type, written] : mine) {
      for (auto& [other_type, other_written] : theirs) {
        if (type == other_type && (written || other_written)) return true;
      }
    }
    return false;
  };
  return clash(resources, other.resources) || clash(components, other.components);
}

// ---- configs ----

SystemConfigs::SystemConfigs(std::unique_ptr<System> system) {
  leaf_.emplace();
  leaf_->system = std::move(system);
}

SystemConfigs SystemConfigs::group(std::vector<SystemConfigs> members) {
  SystemConfigs out;
  out.members_ = std::move(members);
  return out;
}

SystemConfigs group(std::vector<SystemConfigs> members) { return SystemConfigs::group(std::move(members)); }
SystemConfigs chain(std::vector<SystemConfigs> members) { return SystemConfigs::group(std::move(members)).chain(); }

void SystemConfigs::for_each_leaf(const std::function<void(Leaf&)>& fn) {
  if (leaf_) fn(*leaf_);
  for (auto& m : members_) m.for_each_leaf(fn);
}

std::vector<SystemName> SystemConfigs::names() const {
  std::vector<SystemName> out;
  if (leaf_) out.push_back(SystemName{leaf_->system->name()});
  for (auto& m : members_) {
    auto more = m.names();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

SystemConfigs&& SystemConfigs::before(std::string system) && {
  for_each_leaf([&](Leaf& l) { l.before.push_back(SystemName{system}); });
  return std::move(*this);
}
SystemConfigs&& SystemConfigs::before(SystemSet set) && {
  for_each_leaf([&](Leaf& l) { l.before.push_back(set); });
  return std::move(*this);
}
SystemConfigs&& SystemConfigs::after(std::string system) && {
  for_each_leaf([&](Leaf& l) { l.after.push_back(SystemName{system}); });
  return std::move(*this);
}
SystemConfigs&& SystemConfigs::after(SystemSet set) && {
  for_each_leaf([&](Leaf& l) { l.after.push_back(set); });
  return std::move(*this);
}
SystemConfigs&& SystemConfigs::in_set(SystemSet set) && {
  for_each_leaf([&](Leaf& l) { l.sets.push_back(set); });
  return std::move(*this);
}
SystemConfigs&& SystemConfigs::chain() && {
  chained_ = true;
  return std::move(*this);
}
SystemConfigs&& SystemConfigs::run_if_condition(std::shared_ptr<Condition> condition) && {
  // A condition on a group is shared by its members (evaluated for each of them).
  for_each_leaf([&](Leaf& l) { l.conditions.push_back(condition); });
  return std::move(*this);
}

std::vector<SystemConfigs::Leaf> SystemConfigs::into_leaves() && {
  if (chained_) {
    for (std::size_t i = 1; i < members_.size(); ++i) {
      auto previous = members_[i - 1].names();
      members_[i].for_each_leaf([&](Leaf& l) {
        for (auto& name : previous) l.after.push_back(name);
      });
    }
  }
  std::vector<Leaf> out;
  if (leaf_) out.push_back(std::move(*leaf_));
  for (auto& m : members_) {
    auto more = std::move(m).into_leaves();
    for (auto& l : more) out.push_back(std::move(l));
  }
  return out;
}

// ---- schedule ----

Schedule::Schedule(ScheduleLabel label) : label_(std::move(label)), executor_(make_single_threaded_executor()) {}

void Schedule::add_systems(SystemConfigs configs) {
  for (auto& leaf : std::move(configs).into_leaves()) {
    nodes_.push_back(Node{std::move(leaf.system), std::move(leaf.sets), std::move(leaf.before), std::move(leaf.after),
                          std::move(leaf.conditions)});
  }
  dirty_ = true;
}

void Schedule::configure_set(SystemSet set, SetConfig config) {
  auto [it, inserted] = sets_.try_emplace(set.name);
  if (inserted) set_order_.push_back(set.name);
  auto& c = it->second;
  c.parents.insert(c.parents.end(), config.parents.begin(), config.parents.end());
  c.before.insert(c.before.end(), config.before.begin(), config.before.end());
  c.after.insert(c.after.end(), config.after.begin(), config.after.end());
  c.conditions.insert(c.conditions.end(), config.conditions.begin(), config.conditions.end());
  dirty_ = true;
}

void Schedule::chain_sets(const std::vector<SystemSet>& sets) {
  for (std::size_t i = 0; i < sets.size(); ++i) {
    SetConfig c;
    if (i > 0) c.after.push_back(sets[i - 1]);
    configure_set(sets[i], std::move(c));
  }
}

void Schedule::set_executor(std::unique_ptr<Executor> executor) {
  executor_ = std::move(executor);
  executor_initialized_ = false;
}

std::vector<SystemSet> Schedule::all_sets_of(const Node& node) const {
  std::vector<SystemSet> out;
  std::vector<SystemSet> pending = node.sets;
  while (!pending.empty()) {
    SystemSet s = std::move(pending.back());
    pending.pop_back();
    if (std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(s);
    if (auto it = sets_.find(s.name); it != sets_.end()) {
      for (auto& p : it->second.parents) pending.push_back(p);
    }
  }
  return out;
}

void Schedule::build() {
  const std::size_t n = nodes_.size();
  // Every set named anywhere gets two graph nodes: its begin and its end.
  std::unordered_map<std::string_view, std::size_t> set_index;  // views into sets_, set_order_ and nodes_
  auto index_of = [&](std::string_view name) {
    auto [it, inserted] = set_index.try_emplace(name, set_index.size());
    return it->second;
  };
  for (const auto& name : set_order_) index_of(sets_.find(name)->first);
  for (auto& node : nodes_) {
    for (auto& s : node.sets) index_of(s.name);
    for (auto* list : {&node.before, &node.after}) {
      for (auto& t : *list) {
        if (auto* s = std::get_if<SystemSet>(&t)) index_of(s->name);
      }
    }
  }
  for (auto& [name, config] : sets_) {
    for (auto& p : config.parents) index_of(p.name);
    for (auto* list : {&config.before, &config.after}) {
      for (auto& t : *list) {
        if (auto* s = std::get_if<SystemSet>(&t)) index_of(s->name);
      }
    }
  }
  const std::size_t total = n + 2 * set_index.size();
  auto begin_of = [&](const SystemSet& s) { return n + 2 * set_index.at(s.name); };
  auto end_of = [&](const SystemSet& s) { return n + 2 * set_index.at(s.name) + 1; };
  std::vector<std::vector<std::size_t>> out(total);
  auto edge = [&](std::size_t a, std::size_t b) { out[a].push_back(b); };
  auto systems_named = [&](const std::string& name) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < n; ++i) {
      if (nodes_[i].system->name() == name) found.push_back(i);
    }
    return found;
  };
  // Sources and sinks of a target when something is ordered against it. A name that matches no system stands
  // for the set of that name; when there is none either, the relation is a mistake in the program.
  auto resolve = [&](const OrderTarget& t, std::string_view who, std::string_view relation, bool entry) {
    std::string_view set_name;
    if (auto* s = std::get_if<SystemSet>(&t)) {
      set_name = s->name;
    } else {
      const std::string& name = std::get<SystemName>(t).name;
      auto found = systems_named(name);
      if (!found.empty()) return found;
      if (!set_index.contains(name)) {
        base::fatal("schedule {}: `{}` is ordered {} `{}`, which names no system or set", label_.name, who, relation,
                    name);
      }
      set_name = name;
    }
    std::size_t k = set_index.at(set_name);
    return std::vector<std::size_t>{n + 2 * k + (entry ? 0 : 1)};
  };
  auto target_entries = [&](const OrderTarget& t, std::string_view who) {  // nodes to point at ("before" it)
    return resolve(t, who, "before", true);
  };
  auto target_exits = [&](const OrderTarget& t, std::string_view who) {  // nodes to come from ("after" it)
    return resolve(t, who, "after", false);
  };
  for (auto& [name, k] : set_index) edge(n + 2 * k, n + 2 * k + 1);
  for (std::size_t i = 0; i < n; ++i) {
    auto& node = nodes_[i];
    for (auto& s : node.sets) {
      edge(begin_of(s), i);
      edge(i, end_of(s));
    }
    for (auto& t : node.before) {
      for (auto j : target_entries(t, node.system->name())) edge(i, j);
    }
    for (auto& t : node.after) {
      for (auto j : target_exits(t, node.system->name())) edge(j, i);
    }
  }
  for (auto& [name, config] : sets_) {
    SystemSet self{name};
    for (auto& p : config.parents) {
      edge(begin_of(p), begin_of(self));
      edge(end_of(self), end_of(p));
    }
    for (auto& t : config.before) {
      for (auto j : target_entries(t, name)) edge(end_of(self), j);
    }
    for (auto& t : config.after) {
      for (auto j : target_exits(t, name)) edge(j, begin_of(self));
    }
  }

  // Kahn's algorithm; among ready nodes, set nodes first, then systems in the order they were added.
  std::vector<std::size_t> indegree(total, 0);
  for (auto& targets : out) {
    for (auto t : targets) ++indegree[t];
  }
  auto key = [&](std::size_t v) { return v < n ? static_cast<long long>(v) : -1LL - static_cast<long long>(v); };
  std::set<std::pair<long long, std::size_t>> ready;
  for (std::size_t v = 0; v < total; ++v) {
    if (indegree[v] == 0) ready.insert({key(v), v});
  }
  std::vector<std::size_t> topo;
  while (!ready.empty()) {
    auto [k, v] = *ready.begin();
    ready.erase(ready.begin());
    topo.push_back(v);
    for (auto t : out[v]) {
      if (--indegree[t] == 0) ready.insert({key(t), t});
    }
  }
  if (topo.size() != total) {
    std::string stuck;
    for (std::size_t i = 0; i < n; ++i) {
      if (indegree[i] != 0) stuck += (stuck.empty() ? "" : ", ") + nodes_[i].system->name();
    }
    base::fatal("schedule {} has a dependency cycle among: {}", label_.name, stuck);
  }

  order_.clear();
  for (auto v : topo) {
    if (v < n) order_.push_back(v);
  }
  // Predecessors among systems, passing through set nodes.
  std::vector<std::vector<std::size_t>> in(total);
  for (std::size_t a = 0; a < total; ++a) {
    for (auto b : out[a]) in[b].push_back(a);
  }
  std::vector<std::vector<std::size_t>> sys_preds(total);
  for (auto v : topo) {
    std::set<std::size_t> acc;
    for (auto p : in[v]) {
      if (p < n) {
        acc.insert(p);
      } else {
        acc.insert(sys_preds[p].begin(), sys_preds[p].end());
      }
    }
    sys_preds[v].assign(acc.begin(), acc.end());
  }
  preds_.assign(sys_preds.begin(), sys_preds.begin() + static_cast<std::ptrdiff_t>(n));
  dirty_ = false;
}

const std::vector<std::size_t>& Schedule::order() {
  if (dirty_) build();
  return order_;
}

const std::vector<std::vector<std::size_t>>& Schedule::predecessors() {
  if (dirty_) build();
  return preds_;
}

void Schedule::begin_run() { set_verdicts_.clear(); }

bool Schedule::should_run(std::size_t i, World& world) {
  bool run = true;
  for (auto& c : nodes_[i].conditions) {
    auto verdict = c->evaluate(world);
    if (!verdict) {
      report_system_error(world, "condition", c->name(), verdict.error());
      run = false;
    } else if (!*verdict) {
      run = false;
    }
  }
  for (auto& s : all_sets_of(nodes_[i])) {
    auto cached = set_verdicts_.find(s.name);
    if (cached == set_verdicts_.end()) {
      bool set_ok = true;
      if (auto it = sets_.find(s.name); it != sets_.end()) {
        for (auto& c : it->second.conditions) {
          auto verdict = c->evaluate(world);
          if (!verdict) report_system_error(world, "condition", c->name(), verdict.error());
          if (!verdict || !*verdict) set_ok = false;
        }
      }
      cached = set_verdicts_.emplace(s.name, set_ok).first;
    }
    if (!cached->second) run = false;
  }
  return run;
}

void Schedule::end_run(World& world) {
  for (std::size_t i : order_) nodes_[i].system->apply_deferred(world);
  world.apply_commands();
}

void Schedule::run(World& world) {
  if (dirty_) build();
  executor_initialized_ = true;
  executor_->run(*this, world);
}

// ---- executors ----

namespace {

void run_one(Schedule& schedule, World& world, std::size_t i) {
  auto& system = *schedule.nodes()[i].system;
  if (auto result = system.run(world); !result) report_system_error(world, "system", system.name(), result.error());
}

class SingleThreadedExecutor final : public Executor {
 public:
  ExecutorKind kind() const override { return ExecutorKind::single_threaded; }
  void run(Schedule& schedule, World& world) override {
    schedule.begin_run();
    for (std::size_t i : schedule.order()) {
      if (schedule.should_run(i, world)) run_one(schedule, world, i);
    }
    schedule.end_run(world);
  }
};

class MultiThreadedExecutor final : public Executor {
 public:
  ExecutorKind kind() const override { return ExecutorKind::multi_threaded; }
  void run(Schedule& schedule, World& world) override {
    schedule.begin_run();
    const auto& order = schedule.order();
    const auto& preds = schedule.predecessors();
    auto& nodes = schedule.nodes();
    std::vector<bool> done(nodes.size(), false);
    std::size_t remaining = order.size();
    ComputeTaskPool* pool = world.get_resource<ComputeTaskPool>();
    while (remaining > 0) {
      std::vector<std::size_t> ready;
      for (std::size_t i : order) {
        if (done[i]) continue;
        bool ok = std::all_of(preds[i].begin(), preds[i].end(), [&](std::size_t p) { return done[p]; });
        if (ok) ready.push_back(i);
      }
      // The first ready system always runs; others join it while they conflict with nothing in the batch.
      std::vector<std::size_t> batch;
      for (std::size_t i : ready) {
        const Access& a = nodes[i].system->access();
        bool alone = a.exclusive || a.main_thread;
        if (batch.empty()) {
          batch.push_back(i);
          if (alone) break;
          continue;
        }
        if (alone) continue;
        bool clash = std::any_of(batch.begin(), batch.end(),
                                 [&](std::size_t b) { return nodes[b].system->access().conflicts_with(a); });
        if (!clash) batch.push_back(i);
      }
      std::vector<std::size_t> runnable;
      for (std::size_t i : batch) {
        if (schedule.should_run(i, world)) runnable.push_back(i);
      }
      if (runnable.size() <= 1 || pool == nullptr) {
        for (std::size_t i : runnable) run_one(schedule, world, i);
      } else {
        std::vector<std::future<SystemResult>> results;
        for (std::size_t i : runnable) {
          auto* system = nodes[i].system.get();
          results.push_back(pool->spawn([system, &world] { return system->run(world); }));
        }
        for (std::size_t k = 0; k < runnable.size(); ++k) {
          auto result = results[k].get();
          if (!result) report_system_error(world, "system", nodes[runnable[k]].system->name(), result.error());
        }
      }
      for (std::size_t i : batch) done[i] = true;
      remaining -= batch.size();
    }
    schedule.end_run(world);
  }
};

}  // namespace

std::unique_ptr<Executor> make_single_threaded_executor() { return std::make_unique<SingleThreadedExecutor>(); }
std::unique_ptr<Executor> make_multi_threaded_executor() { return std::make_unique<MultiThreadedExecutor>(); }

// ---- schedules ----

Schedule& Schedules::entry(const ScheduleLabel& label) {
  auto it = map_.find(label.name);
  if (it == map_.end()) it = map_.emplace(label.name, std::make_unique<Schedule>(label)).first;
  return *it->second;
}

Schedule* Schedules::get(const ScheduleLabel& label) {
  auto it = map_.find(label.name);
  return it == map_.end() ? nullptr : it->second.get();
}

bool Schedules::contains(const ScheduleLabel& label) const { return map_.contains(label.name); }

std::unique_ptr<Schedule> Schedules::take(const ScheduleLabel& label) {
  auto it = map_.find(label.name);
  if (it == map_.end()) return nullptr;
  auto out = std::move(it->second);
  map_.erase(it);
  return out;
}

void Schedules::put(std::unique_ptr<Schedule> schedule) {
  std::string name = schedule->label().name;
  map_[std::move(name)] = std::move(schedule);
}

bool run_schedule(World& world, const ScheduleLabel& label) {
  auto* schedules = world.get_resource<Schedules>();
  if (!schedules) return false;
  auto schedule = schedules->take(label);
  if (!schedule) return false;
  schedule->run(world);
  // The resource may have been replaced while the schedule ran; put it back into the current one.
  world.init_resource<Schedules>().put(std::move(schedule));
  return true;
}

}  // namespace zarvok::engine
