#include "engine/profiler.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "base/env.hpp"

namespace zarvok::engine {
namespace {

std::atomic<int> forced{-1};

// Labels are looked up by their text without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using LabelIndex = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

struct Tables {
  std::mutex mutex;
  std::vector<ProfileStep> steps;
  LabelIndex step_index;
  std::vector<std::pair<std::string, std::uint64_t>> values;
  LabelIndex value_index;
};
Tables& tables() {
  static Tables t;
  return t;
}

std::atomic<std::uint64_t> update_slot{0};
std::atomic<std::uint64_t> render_slot{0};
std::atomic<std::uint64_t> render_wait_ns{0};
std::atomic<std::uint64_t> extract_ns{0};
std::atomic<std::uint64_t> reset_epoch{0};

struct ThreadSlots {
  std::uint64_t mark = 0;
  std::uint64_t lap = 0;
  std::uint64_t epoch = 0;
};
thread_local ThreadSlots thread_slots;

ThreadSlots& my_slots() {
  auto epoch = reset_epoch.load(std::memory_order_relaxed);
  if (thread_slots.epoch != epoch) thread_slots = ThreadSlots{0, 0, epoch};
  return thread_slots;
}

const auto start_instant = std::chrono::steady_clock::now();

void book(std::string_view label, std::uint64_t now, std::uint64_t previous) {
  if (label.size() <= 1 || previous == 0) return;
  profile_add(label, now >= previous ? now - previous : 0);
}

}  // namespace

bool frame_profiler_on() {
  int f = forced.load(std::memory_order_relaxed);
  if (f >= 0) return f == 1;
  static const bool on = base::env_switch("ZARVOK_PERFIL").present;
  return on;
}

void frame_profiler_force_for_tests(int on) { forced.store(on); }

std::uint64_t profile_clock_ns() {
  auto d = std::chrono::steady_clock::now() - start_instant;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) + 1;
}

void profile_mark(std::string_view label) {
  if (!frame_profiler_on()) return;
  std::uint64_t now = profile_clock_ns();
  std::uint64_t previous;
  bool update = label == "u" || label.starts_with("u:");
  bool render = label == "r" || label.starts_with("r:");
  if (update) {
    previous = update_slot.exchange(now, std::memory_order_relaxed);
  } else if (render) {
    previous = render_slot.exchange(now, std::memory_order_relaxed);
  } else {
    previous = std::exchange(my_slots().mark, now);
  }
  book(label, now, previous);
}

void profile_lap(std::string_view label) {
  if (!frame_profiler_on()) return;
  std::uint64_t now = profile_clock_ns();
  std::uint64_t previous = std::exchange(my_slots().lap, now);
  if (!label.empty() && previous != 0) profile_add(label, now >= previous ? now - previous : 0);
}

void profile_add(std::string_view label, std::uint64_t ns) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  auto it = t.step_index.find(label);
  if (it == t.step_index.end()) {
    it = t.step_index.emplace(std::string(label), t.steps.size()).first;
    t.steps.push_back(ProfileStep{std::string(label), 0, 0});
  }
  auto& step = t.steps[it->second];
  step.total_ns += ns;
  step.calls += 1;
}

void profile_value(std::string_view label, std::uint64_t value) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  auto it = t.value_index.find(label);
  if (it == t.value_index.end()) {
    t.value_index.emplace(std::string(label), t.values.size());
    t.values.emplace_back(std::string(label), value);
  } else {
    t.values[it->second].second = value;
  }
}

std::vector<ProfileStep> profile_steps() {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  return t.steps;
}

std::vector<std::pair<std::string, std::uint64_t>> profile_values() {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  return t.values;
}

void profile_reset() {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  t.steps.clear();
  t.step_index.clear();
  t.values.clear();
  t.value_index.clear();
  update_slot.store(0);
  render_slot.store(0);
  reset_epoch.fetch_add(1);
}

void add_render_waits(std::uint64_t wait_ns, std::uint64_t extraction_ns) {
  render_wait_ns.fetch_add(wait_ns, std::memory_order_relaxed);
  extract_ns.fetch_add(extraction_ns, std::memory_order_relaxed);
}

std::pair<std::uint64_t, std::uint64_t> take_render_waits() {
  return {render_wait_ns.exchange(0, std::memory_order_relaxed), extract_ns.exchange(0, std::memory_order_relaxed)};
}

}  // namespace zarvok::engine
