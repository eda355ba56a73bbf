#include "engine/world.hpp"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/check.hpp"

namespace zarvok::engine {

std::string type_name_of(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return out;
}

void CommandQueue::apply(World& world) {
  world.flush_entities();
  // A command may queue further commands; those run in the same pass, after the ones already waiting.
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    auto command = std::move(commands_[i]);
    command(world);
  }
  commands_.clear();
}

World::World() : main_thread_(std::this_thread::get_id()) {}

World::~World() {
  // Resources go before components, in no particular order; main-thread resources are dropped on the
  // owner's thread only.
  for (auto& [key, box] : resources_) {
    if (box.main_thread_only) check_main_thread(box.type_name);
  }
}

void World::check_main_thread(std::string_view type_name) const {
  if (std::this_thread::get_id() == main_thread_) return;
  std::ostringstream here;
  here << std::this_thread::get_id();
  base::fatal("main-thread resource {} touched from thread {}, which does not own the world", type_name, here.str());
}

Entity World::reserve_entity() {
  std::int64_t n = free_cursor_.fetch_sub(1, std::memory_order_relaxed);
  if (n > 0) {
    std::uint32_t index = free_[static_cast<std::size_t>(n - 1)];
    return Entity{index, generations_[index]};
  }
  return Entity{static_cast<std::uint32_t>(generations_.size() + static_cast<std::size_t>(-n)), 0};
}

void World::flush_entities() {
  std::int64_t cursor = free_cursor_.load(std::memory_order_relaxed);
  std::size_t kept = cursor > 0 ? static_cast<std::size_t>(cursor) : 0;
  if (kept == free_.size() && cursor >= 0) return;
  for (std::size_t i = kept; i < free_.size(); ++i) {
    alive_[free_[i]] = true;
    ++alive_count_;
  }
  free_.resize(kept);
  if (cursor < 0) {
    std::size_t extra = static_cast<std::size_t>(-cursor);
    generations_.resize(generations_.size() + extra, 0);
    alive_.resize(alive_.size() + extra, true);
    alive_count_ += extra;
  }
  free_cursor_.store(static_cast<std::int64_t>(free_.size()), std::memory_order_relaxed);
}

Entity World::spawn() {
  flush_entities();
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(generations_.size());
    generations_.push_back(0);
    alive_.push_back(false);
  }
  alive_[index] = true;
  ++alive_count_;
  free_cursor_.store(static_cast<std::int64_t>(free_.size()), std::memory_order_relaxed);
  return Entity{index, generations_[index]};
}

bool World::alive(Entity e) const {
  return e.index < alive_.size() && alive_[e.index] && generations_[e.index] == e.generation;
}

bool World::despawn(Entity e) {
  flush_entities();
  if (!alive(e)) return false;
  if (const Parent* parent = get<Parent>(e)) unlink_child(parent->entity, e);
  if (const Children* children = get<Children>(e)) {
    for (Entity child : std::vector<Entity>(children->entities)) remove_erased(typeid(Parent), child);
  }
  for (auto& [key, store] : stores_) {
    if (store->remove(e)) removals_[key].record(e);
  }
  alive_[e.index] = false;
  ++generations_[e.index];
  free_.push_back(e.index);
  free_cursor_.store(static_cast<std::int64_t>(free_.size()), std::memory_order_relaxed);
  --alive_count_;
  return true;
}

bool World::remove_erased(const std::type_info& type, Entity e) {
  auto it = stores_.find(std::type_index(type));
  if (it == stores_.end() || !it->second->remove(e)) return false;
  removals_[it->first].record(e);
  return true;
}

void World::clear_trackers() {
  for (auto& [key, log] : removals_) log.update();
}

void World::unlink_child(Entity parent, Entity child) {
  Children* children = get_mut<Children>(parent);
  if (!children) return;
  std::erase(children->entities, child);
  if (children->entities.empty()) remove<Children>(parent);
}

bool World::set_parent(Entity child, Entity parent) {
  if (!alive(child) || !alive(parent)) return false;
  // The new parent must not be the child itself or below it.
  for (Entity up = parent;;) {
    if (up == child) return false;
    const Parent* link = get<Parent>(up);
    if (!link) break;
    up = link->entity;
  }
  if (const Parent* old = get<Parent>(child)) {
    if (old->entity == parent) return true;
    unlink_child(old->entity, child);
  }
  insert(child, Parent{parent});
  if (Children* children = get_mut<Children>(parent)) {
    children->entities.push_back(child);
  } else {
    insert(parent, Children{{child}});
  }
  return true;
}

bool World::remove_parent(Entity child) {
  const Parent* parent = get<Parent>(child);
  if (!parent) return false;
  unlink_child(parent->entity, child);
  return remove<Parent>(child);
}

}  // namespace zarvok::engine
