#include "engine/world.hpp"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdio>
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

Entity World::spawn() {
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
  return Entity{index, generations_[index]};
}

bool World::alive(Entity e) const {
  return e.index < alive_.size() && alive_[e.index] && generations_[e.index] == e.generation;
}

bool World::despawn(Entity e) {
  if (!alive(e)) return false;
  for (auto& [key, store] : stores_) store->remove(e);
  alive_[e.index] = false;
  ++generations_[e.index];
  free_.push_back(e.index);
  --alive_count_;
  return true;
}

}  // namespace zarvok::engine
