// The world: resources by type, main-thread-only resources, entities with components, deferred commands.
//
// One world belongs to one application (the main app or a sub-app). Resources are found by their C++ type.
// Main-thread-only ("non-send") resources remember the thread that owns the world and stop the program when
// any other thread touches them.
//
// Entities are an index and a generation: a despawned entity's index is reused with the next generation, so a
// stale id never reaches the new entity. Ids can be reserved from any thread (`reserve_entity`, what deferred
// commands use); a reserved entity becomes alive, without components, when the world next flushes (before any
// spawn or despawn and before deferred commands are applied).
//
// Each component type lives in its own sparse set: a dense array of values with the entities and the added and
// changed ticks beside them, and a sparse index from entity index to dense slot. Removing swaps the last value
// into the hole, so pointers and references into a store are valid only until a component of that type is
// added or removed. Removing a component (or despawning an entity that has it) is recorded in that type's
// removal log, which readers follow with their own cursor; `clear_trackers` (once per frame) drops what is more
// than a frame old.
//
// The hierarchy: `Parent` on a child names its parent, `Children` on the parent lists its children in order.
// Change them only through `set_parent` / `remove_parent` (or the commands of the same name), which keep both
// sides in step; despawning an entity takes it out of its parent's list and leaves its children without a parent.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// The parent of a child entity.
struct Parent {
  Entity entity;
  friend bool operator==(const Parent&, const Parent&) = default;
};

// The children of an entity, in order. Never empty: the component goes with the last child.
struct Children {
  std::vector<Entity> entities;
};

class World;
template <class... Terms>
class Query;

namespace detail {

// What every component store has, whatever the component's type.
struct ErasedStore {
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  std::vector<std::uint32_t> sparse;  // entity index -> dense slot
  std::vector<Entity> entities;
  std::vector<Tick> added;
  std::vector<Tick> changed;

  virtual ~ErasedStore() = default;
  // False when the entity had no such component.
  virtual bool remove(Entity e) = 0;

  std::uint32_t slot_of(Entity e) const {
    if (e.index >= sparse.size()) return kAbsent;
    std::uint32_t slot = sparse[e.index];
    return slot != kAbsent && entities[slot] == e ? slot : kAbsent;
  }
  bool contains(Entity e) const { return slot_of(e) != kAbsent; }
  std::size_t size() const { return entities.size(); }
};

template <class T>
struct ComponentStore final : ErasedStore {
  std::vector<T> values;

  T* get(Entity e) {
    std::uint32_t slot = slot_of(e);
    return slot == kAbsent ? nullptr : &values[slot];
  }
  void insert(Entity e, T value, Tick tick) {
    if (std::uint32_t slot = slot_of(e); slot != kAbsent) {
      values[slot] = std::move(value);
      changed[slot] = tick;
      return;
    }
    if (e.index >= sparse.size()) sparse.resize(e.index + 1, kAbsent);
    sparse[e.index] = static_cast<std::uint32_t>(entities.size());
    entities.push_back(e);
    values.push_back(std::move(value));
    added.push_back(tick);
    changed.push_back(tick);
  }
  bool remove(Entity e) override {
    std::uint32_t slot = slot_of(e);
    if (slot == kAbsent) return false;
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
    return true;
  }
};

// The entities that lost a component of one type, oldest first. Entries carry consecutive ids from the first
// ever recorded, so a reader's cursor is just the id of the next entry it has not seen.
class RemovalLog {
 public:
  void record(Entity e) { entries_.push_back(e); }
  // The entries at or after `cursor` that are still kept; moves the cursor past them. The span is valid until
  // the next removal of this type or the next `update`.
  std::span<const Entity> read(std::uint64_t& cursor) const {
    std::uint64_t from = cursor > first_id_ ? cursor : first_id_;
    std::size_t offset = static_cast<std::size_t>(std::min<std::uint64_t>(from - first_id_, entries_.size()));
    cursor = first_id_ + entries_.size();
    return std::span<const Entity>(entries_).subspan(offset);
  }
  // Ends a frame: entries recorded before the previous update are dropped.
  void update() {
    std::size_t drop = static_cast<std::size_t>(frame_start_ - first_id_);
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
    first_id_ = frame_start_;
    frame_start_ = first_id_ + entries_.size();
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entity> entries_;
  std::uint64_t first_id_ = 0;     // id of entries_[0]
  std::uint64_t frame_start_ = 0;  // id of the first entry recorded since the last update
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
  // Flushes reserved entities, then runs the commands in the order they were queued.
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
  // The tick that writes made now are stamped with.
  Tick change_tick() const { return change_tick_.load(std::memory_order_relaxed); }
  // Starts a system run: returns the tick the run writes at and advances the counter past it, so that whatever
  // is written after the run (later systems, applied commands, code between frames) is newer than the run and
  // shows as changed on its next run, while the run's own writes do not.
  Tick increment_change_tick() { return change_tick_.fetch_add(1, std::memory_order_relaxed); }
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

  // ---- entities ----
  Entity spawn();
  template <class... Cs>
  Entity spawn_with(Cs... components) {
    Entity e = spawn();
    (insert<Cs>(e, std::move(components)), ...);
    return e;
  }
  // An id for an entity that becomes alive at the next flush. Safe to call from any thread, alongside other
  // readers of the world, as long as nothing spawns, despawns or flushes meanwhile.
  Entity reserve_entity();
  // Makes every reserved entity alive (without components).
  void flush_entities();
  bool alive(Entity e) const;
  // Removes the entity and every component it has, and unlinks it from the hierarchy. False when it was not
  // alive.
  bool despawn(Entity e);
  std::size_t entity_count() const { return alive_count_; }

  // ---- components ----
  // Adds or replaces the component; nothing happens for an entity that is not alive.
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
  // Like get, but marks the component changed at the current tick.
  template <class T>
  T* get_mut(Entity e) {
    auto* s = find_store<T>();
    if (!s) return nullptr;
    std::uint32_t slot = s->slot_of(e);
    if (slot == detail::ErasedStore::kAbsent) return nullptr;
    s->changed[slot] = change_tick();
    return &s->values[slot];
  }
  // Ticks of an entity's component: (added, changed), or nothing when it has none.
  template <class T>
  std::optional<std::pair<Tick, Tick>> component_ticks(Entity e) const {
    const detail::ErasedStore* s = find_erased(typeid(T));
    std::uint32_t slot = s ? s->slot_of(e) : detail::ErasedStore::kAbsent;
    if (slot == detail::ErasedStore::kAbsent) return std::nullopt;
    return std::pair{s->added[slot], s->changed[slot]};
  }
  // Removes the component and records the removal. False when the entity had none.
  template <class T>
  bool remove(Entity e) {
    return remove_erased(typeid(T), e);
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

  // ---- removal logs ----
  // The removals of T not yet seen through `cursor` (see RemovalLog::read).
  template <class T>
  std::span<const Entity> removed(std::uint64_t& cursor) const {
    auto it = removals_.find(std::type_index(typeid(T)));
    if (it == removals_.end()) return {};
    return it->second.read(cursor);
  }
  // Ends a frame for the removal logs: what was recorded before the previous call is dropped.
  void clear_trackers();

  // ---- hierarchy ----
  // Makes `child` a child of `parent`, last in its list, taking it out of its previous parent's list. False
  // (nothing changes) when either is not alive or the link would make a cycle (`parent` is `child` or one of its
  // descendants).
  bool set_parent(Entity child, Entity parent);
  // Takes `child` out of its parent's list and removes its Parent. False when it had no parent.
  bool remove_parent(Entity child);

  // ---- deferred commands ----
  CommandQueue& commands() { return commands_; }
  void apply_commands() { commands_.apply(*this); }

 private:
  template <class...>
  friend class Query;

  // The store of a component type, or null while no entity ever had one.
  detail::ErasedStore* find_erased(const std::type_info& type) {
    auto it = stores_.find(std::type_index(type));
    return it == stores_.end() ? nullptr : it->second.get();
  }
  const detail::ErasedStore* find_erased(const std::type_info& type) const {
    auto it = stores_.find(std::type_index(type));
    return it == stores_.end() ? nullptr : it->second.get();
  }

  template <class T>
  detail::ComponentStore<T>& store() {
    auto key = std::type_index(typeid(T));
    auto it = stores_.find(key);
    if (it == stores_.end()) it = stores_.emplace(key, std::make_unique<detail::ComponentStore<T>>()).first;
    return static_cast<detail::ComponentStore<T>&>(*it->second);
  }
  template <class T>
  detail::ComponentStore<T>* find_store() {
    return static_cast<detail::ComponentStore<T>*>(find_erased(typeid(T)));
  }
  bool remove_erased(const std::type_info& type, Entity e);
  // Takes `child` out of `parent`'s Children, dropping the component when it empties.
  void unlink_child(Entity parent, Entity child);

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
  std::unordered_map<std::type_index, detail::RemovalLog> removals_;
  std::vector<std::uint32_t> generations_;
  std::vector<bool> alive_;
  std::vector<std::uint32_t> free_;  // despawned indexes, reused from the back
  // Free indexes not yet reserved: positive while reservations come from `free_`; at or below zero, -cursor
  // indexes past the end of `generations_` are reserved as well.
  std::atomic<std::int64_t> free_cursor_{0};
  std::size_t alive_count_ = 0;
  CommandQueue commands_;
};

}  // namespace zarvok::engine
