// The world: resources by type, main-thread-only resources, entities with components, deferred commands.
//
// One world belongs to one application (the main app or a sub-app). Resources are found by their C++ type.
// Main-thread-only ("non-send") resources remember the thread that owns the world and stop the program when
// any other thread touches them. Entities are plain ids; each component type lives in its own sparse set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarvok::engine {

// Change ticks: the world's counter advances once per system run; a value is "changed" for a system when it
// was written after that system last ran.
using Tick = std::uint32_t;

// A short readable name of a C++ type, for messages.
std::string type_name_of(const std::type_info& type);

struct Entity {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend bool operator==(Entity, Entity) = default;
  std::uint64_t bits() const { return (std::uint64_t{generation} << 32) | index; }
};

class World;

namespace detail {

struct ErasedStore {
  virtual ~ErasedStore() = default;
  virtual void remove(Entity e) = 0;
  virtual std::size_t size() const = 0;
};

template <class T>
struct ComponentStore final : ErasedStore {
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  std::vector<std::uint32_t> sparse;  // entity index -> dense slot
  std::vector<Entity> entities;
  std::vector<T> values;
  std::vector<Tick> added;
  std::vector<Tick> changed;

  T* get(Entity e) {
    if (e.index >= sparse.size() || sparse[e.index] == kAbsent) return nullptr;
    std::uint32_t slot = sparse[e.index];
    return entities[slot] == e ? &values[slot] : nullptr;
  }
  void insert(Entity e, T value, Tick tick) {
    if (T* existing = get(e)) {
      *existing = std::move(value);
      changed[sparse[e.index]] = tick;
      return;
    }
    if (e.index >= sparse.size()) sparse.resize(e.index + 1, kAbsent);
    sparse[e.index] = static_cast<std::uint32_t>(entities.size());
    entities.push_back(e);
    values.push_back(std::move(value));
    added.push_back(tick);
    changed.push_back(tick);
  }
  void remove(Entity e) override {
    if (!get(e)) return;
    std::uint32_t slot = sparse[e.index];
    std::uint32_t last = static_cast<std::uint32_t>(entities.size() - 1);
    if (slot != last) {
      entities[slot] = entities[last];
      values[slot] = std::move(values[last]);
      added[slot] = added[last];
      changed[slot] = changed[last];
      sparse[entities[slot].index] = slot;
    }
    entities.pop_back();
    values.pop_back();
    added.pop_back();
    changed.pop_back();
    sparse[e.index] = kAbsent;
  }
  std::size_t size() const override { return entities.size(); }
};

struct ResourceBox {
  std::unique_ptr<void, void (*)(void*)> value{nullptr, nullptr};  // type-erased owner
  Tick added = 0;
  Tick changed = 0;
  bool main_thread_only = false;
  std::string type_name;
};

}  // namespace detail

// Deferred world changes, queued by systems and applied when their schedule run ends.
class CommandQueue {
 public:
  void push(std::function<void(World&)> command) { commands_.push_back(std::move(command)); }
  bool empty() const { return commands_.empty(); }
  void apply(World& world);

 private:
  std::vector<std::function<void(World&)>> commands_;
};

class World {
 public:
  World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // ---- change ticks ----
  Tick change_tick() const { return change_tick_.load(std::memory_order_relaxed); }
  Tick increment_change_tick() { return change_tick_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The thread that owns the world: the only one allowed to touch main-thread resources.
  std::thread::id main_thread() const { return main_thread_; }

  // ---- resources (any thread) ----
  template <class T>
  T& insert_resource(T value) {
    return insert_box<T>(std::make_unique<T>(std::move(value)), false);
  }
  // Inserts T{} unless a T is already there; returns the one in the world either way.
  template <class T>
  T& init_resource() {
    if (T* existing = get_resource<T>()) return *existing;
    return insert_resource<T>(T{});
  }
  template <class T>
  T* get_resource() {
    detail::ResourceBox* box = find_box<T>(false);
    return box ? static_cast<T*>(box->value.get()) : nullptr;
  }
  // Like get_resource, but marks the resource changed at the current tick.
  template <class T>
  T* get_resource_mut() {
    detail::ResourceBox* box = find_box<T>(false);
    if (!box) return nullptr;
    box->changed = change_tick();
    return static_cast<T*>(box->value.get());
  }
  template <class T>
  bool contains_resource() const {
    return resources_.count(std::type_index(typeid(T))) != 0;
  }
  template <class T>
  std::unique_ptr<T> remove_resource() {
    return take_box<T>(false);
  }

  // ---- main-thread-only resources ----
  template <class T>
  T& insert_non_send(T value) {
    return insert_non_send_ptr<T>(std::make_unique<T>(std::move(value)));
  }
  template <class T>
  T& insert_non_send_ptr(std::unique_ptr<T> value) {
    check_main_thread(type_name_of(typeid(T)));
    return insert_box<T>(std::move(value), true);
  }
  template <class T>
  T& init_non_send() {
    if (T* existing = get_non_send<T>()) return *existing;
    return insert_non_send<T>(T{});
  }
  template <class T>
  T* get_non_send() {
    detail::ResourceBox* box = find_box<T>(true);
    return box ? static_cast<T*>(box->value.get()) : nullptr;
  }
  template <class T>
  T* get_non_send_mut() {
    detail::ResourceBox* box = find_box<T>(true);
    if (!box) return nullptr;
    box->changed = change_tick();
    return static_cast<T*>(box->value.get());
  }
  // Takes a main-thread resource out of the world; put it back with insert_non_send_ptr.
  template <class T>
  std::unique_ptr<T> remove_non_send() {
    return take_box<T>(true);
  }

  // Ticks of a resource (either kind): (added, changed), or nothing when absent.
  template <class T>
  std::optional<std::pair<Tick, Tick>> resource_ticks() const {
    auto it = resources_.find(std::type_index(typeid(T)));
    if (it == resources_.end()) return std::nullopt;
    return std::pair{it->second.added, it->second.changed};
  }

  // ---- entities and components ----
  Entity spawn();
  template <class... Cs>
  Entity spawn_with(Cs... components) {
    Entity e = spawn();
    (insert<Cs>(e, std::move(components)), ...);
    return e;
  }
  bool alive(Entity e) const;
  // Removes the entity and every component it has. False when it was not alive.
  bool despawn(Entity e);
  std::size_t entity_count() const { return alive_count_; }

  template <class T>
  void insert(Entity e, T value) {
    if (!alive(e)) return;
    store<T>().insert(e, std::move(value), change_tick());
  }
  template <class T>
  T* get(Entity e) {
    auto* s = find_store<T>();
    return s ? s->get(e) : nullptr;
  }
  template <class T>
  void remove(Entity e) {
    if (auto* s = find_store<T>()) s->remove(e);
  }
  // Every entity with all of Cs, in the order of the first component's store. The pointers stay valid until a
  // component of one of these types is added or removed.
  template <class First, class... Rest>
  std::vector<std::tuple<Entity, First*, Rest*...>> query() {
    std::vector<std::tuple<Entity, First*, Rest*...>> out;
    auto* first = find_store<First>();
    if (!first) return out;
    for (std::size_t i = 0; i < first->entities.size(); ++i) {
      Entity e = first->entities[i];
      std::tuple<Rest*...> rest{get<Rest>(e)...};
      bool all = std::apply([](auto*... p) { return ((p != nullptr) && ...); }, rest);
      if (all) out.push_back(std::tuple_cat(std::tuple<Entity, First*>{e, &first->values[i]}, rest));
    }
    return out;
  }
  template <class T>
  std::vector<Entity> entities_with() {
    auto* s = find_store<T>();
    return s ? s->entities : std::vector<Entity>{};
  }

  // ---- deferred commands ----
  CommandQueue& commands() { return commands_; }
  void apply_commands() { commands_.apply(*this); }

 private:
  template <class T>
  detail::ComponentStore<T>& store() {
    auto key = std::type_index(typeid(T));
    auto it = stores_.find(key);
    if (it == stores_.end()) it = stores_.emplace(key, std::make_unique<detail::ComponentStore<T>>()).first;
    return static_cast<detail::ComponentStore<T>&>(*it->second);
  }
  template <class T>
  detail::ComponentStore<T>* find_store() {
    auto it = stores_.find(std::type_index(typeid(T)));
    return it == stores_.end() ? nullptr : static_cast<detail::ComponentStore<T>*>(it->second.get());
  }

  template <class T>
  T& insert_box(std::unique_ptr<T> value, bool main_thread_only) {
    auto key = std::type_index(typeid(T));
    T* raw = value.get();
    detail::ResourceBox box;
    box.value = std::unique_ptr<void, void (*)(void*)>(value.release(), [](void* p) { delete static_cast<T*>(p); });
    box.added = box.changed = change_tick();
    box.main_thread_only = main_thread_only;
    box.type_name = type_name_of(typeid(T));
    auto it = resources_.find(key);
    if (it != resources_.end()) {
      if (it->second.main_thread_only) check_main_thread(it->second.type_name);
      box.added = it->second.added;
      it->second = std::move(box);
    } else {
      resources_.emplace(key, std::move(box));
    }
    return *raw;
  }
  template <class T>
  detail::ResourceBox* find_box(bool main_thread_only) {
    auto it = resources_.find(std::type_index(typeid(T)));
    if (it == resources_.end() || it->second.main_thread_only != main_thread_only) return nullptr;
    if (main_thread_only) check_main_thread(it->second.type_name);
    return &it->second;
  }
  template <class T>
  std::unique_ptr<T> take_box(bool main_thread_only) {
    auto it = resources_.find(std::type_index(typeid(T)));
    if (it == resources_.end() || it->second.main_thread_only != main_thread_only) return nullptr;
    if (main_thread_only) check_main_thread(it->second.type_name);
    std::unique_ptr<T> out(static_cast<T*>(it->second.value.release()));
    resources_.erase(it);
    return out;
  }
  void check_main_thread(std::string_view type_name) const;

  std::atomic<Tick> change_tick_{1};
  std::thread::id main_thread_;
  std::unordered_map<std::type_index, detail::ResourceBox> resources_;
  std::unordered_map<std::type_index, std::unique_ptr<detail::ErasedStore>> stores_;
  std::vector<std::uint32_t> generations_;
  std::vector<bool> alive_;
  std::vector<std::uint32_t> free_;
  std::size_t alive_count_ = 0;
  CommandQueue commands_;
};

}  // namespace zarvok::engine
