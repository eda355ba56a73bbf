// Queries: typed views of the entities that have a set of components.
//
// `Query<Terms...>` lists what each matching entity yields and which entities match:
//   - `Entity`        yields the entity;
//   - `const T&`      requires T and yields it for reading;
//   - `Ref<T>`        requires T and yields it for reading, with its added/changed ticks;
//   - `Mut<T>`        requires T and yields a writer that marks the component changed when written through;
//   - `const T*`      yields T when the entity has one, null otherwise (does not restrict the match);
//   - `With<T>` / `Without<T>`    require T / its absence, yield nothing;
//   - `Added<T>` / `Changed<T>`   require T added / changed (added counts as changed) since the system last ran.
// An item is a std::tuple of the yielded values in the order of the terms: `for (auto [e, t, g] : query)`.
//
// Iteration walks the smallest store among the required components and checks the others by entity index: no
// allocation per call. At least one term must require a component. References and writers stay valid until a
// component of one of these types is added or removed, which in a system only happens when its commands are
// applied; an exclusive system that changes the world directly must not hold them across such a change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#include "engine/world.hpp"

namespace zarvok::engine {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Added {};
template <class T>
struct Changed {};

// A component for reading, with its change ticks as the reading system sees them.
template <class T>
class Ref {
 public:
  Ref(const T* value, Tick added, Tick changed, Tick last_run)
      : value_(value), added_(added), changed_(changed), last_run_(last_run) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  const T& get() const { return *value_; }
  bool is_added() const { return added_ > last_run_; }
  bool is_changed() const { return changed_ > last_run_; }

 private:
  const T* value_;
  Tick added_, changed_, last_run_;
};

// A component for writing. Every access through `*` or `->` marks it changed at the running system's tick;
// `get` reads without marking, so a system can compare before it writes.
template <class T>
class Mut {
 public:
  Mut(T* value, Tick* changed, Tick added, Tick last_run, Tick this_run)
      : value_(value), changed_(changed), added_(added), last_run_(last_run), this_run_(this_run) {}
  T& operator*() const {
    *changed_ = this_run_;
    return *value_;
  }
  T* operator->() const {
    *changed_ = this_run_;
    return value_;
  }
  const T& get() const { return *value_; }
  void set_changed() const { *changed_ = this_run_; }
  bool is_added() const { return added_ > last_run_; }
  bool is_changed() const { return *changed_ > last_run_; }

 private:
  T* value_;
  Tick* changed_;
  Tick added_, last_run_, this_run_;
};

namespace detail {

// How one query term finds, filters and yields. `Component` is the type it touches (void for none);
// `kRequired`: the entity must have it; `kExcluded`: the entity must not; `Items`: what it adds to the item.
template <class Term>
struct QueryTerm;

template <>
struct QueryTerm<Entity> {
  using Component = void;
  static constexpr bool kRequired = false, kExcluded = false, kWrites = false;
  using Items = std::tuple<Entity>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore*, std::uint32_t, Entity e, Tick, Tick) { return Items{e}; }
};

template <class T>
struct QueryTerm<const T&> {
  using Component = T;
  static constexpr bool kRequired = true, kExcluded = false, kWrites = false;
  using Items = std::tuple<const T&>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore* s, std::uint32_t slot, Entity, Tick, Tick) {
    return Items{static_cast<ComponentStore<T>*>(s)->values[slot]};
  }
};

template <class T>
struct QueryTerm<Ref<T>> {
  using Component = T;
  static constexpr bool kRequired = true, kExcluded = false, kWrites = false;
  using Items = std::tuple<Ref<T>>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore* s, std::uint32_t slot, Entity, Tick last_run, Tick) {
    return Items{Ref<T>(&static_cast<ComponentStore<T>*>(s)->values[slot], s->added[slot], s->changed[slot], last_run)};
  }
};

template <class T>
struct QueryTerm<Mut<T>> {
  using Component = T;
  static constexpr bool kRequired = true, kExcluded = false, kWrites = true;
  using Items = std::tuple<Mut<T>>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore* s, std::uint32_t slot, Entity, Tick last_run, Tick this_run) {
    return Items{Mut<T>(&static_cast<ComponentStore<T>*>(s)->values[slot], &s->changed[slot], s->added[slot], last_run,
                        this_run)};
  }
};

template <class T>
struct QueryTerm<const T*> {
  using Component = T;
  static constexpr bool kRequired = false, kExcluded = false, kWrites = false;
  using Items = std::tuple<const T*>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore* s, std::uint32_t slot, Entity, Tick, Tick) {
    if (slot == ErasedStore::kAbsent) return Items{nullptr};
    return Items{&static_cast<ComponentStore<T>*>(s)->values[slot]};
  }
};

template <class T>
struct QueryTerm<With<T>> {
  using Component = T;
  static constexpr bool kRequired = true, kExcluded = false, kWrites = false;
  using Items = std::tuple<>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore*, std::uint32_t, Entity, Tick, Tick) { return {}; }
};

template <class T>
struct QueryTerm<Without<T>> {
  using Component = T;
  static constexpr bool kRequired = false, kExcluded = true, kWrites = false;
  using Items = std::tuple<>;
  static bool accept(const ErasedStore*, std::uint32_t, Tick) { return true; }
  static Items fetch(ErasedStore*, std::uint32_t, Entity, Tick, Tick) { return {}; }
};

template <class T>
struct QueryTerm<Added<T>> {
  using Component = T;
  static constexpr bool kRequired = true, kExcluded = false, kWrites = false;
  using Items = std::tuple<>;
  static bool accept(const ErasedStore* s, std::uint32_t slot, Tick last_run) { return s->added[slot] > last_run; }
  static Items fetch(ErasedStore*, std::uint32_t, Entity, Tick, Tick) { return {}; }
};

template <class T>
struct QueryTerm<Changed<T>> {
  using Component = T;
  static constexpr bool kRequired = true, kExcluded = false, kWrites = false;
  using Items = std::tuple<>;
  static bool accept(const ErasedStore* s, std::uint32_t slot, Tick last_run) { return s->changed[slot] > last_run; }
  static Items fetch(ErasedStore*, std::uint32_t, Entity, Tick, Tick) { return {}; }
};

template <class... Tuples>
using TupleCat = decltype(std::tuple_cat(std::declval<Tuples>()...));

}  // namespace detail

template <class... Terms>
class Query {
  static constexpr std::size_t kTerms = sizeof...(Terms);
  static_assert((detail::QueryTerm<Terms>::kRequired || ...), "a query needs at least one required component");

 public:
  using Item = detail::TupleCat<typename detail::QueryTerm<Terms>::Items...>;

  // A query over `world` as a system sees it: changes after `last_run` count as new, writes are marked at
  // `this_run`. Outside systems the defaults see everything as new and mark writes at the world's tick.
  explicit Query(World& world, Tick last_run = 0, std::optional<Tick> this_run = std::nullopt)
      : last_run_(last_run), this_run_(this_run.value_or(world.change_tick())) {
    std::size_t i = 0;
    ((stores_[i++] = find_store<Terms>(world)), ...);
    std::size_t smallest = SIZE_MAX;
    for (std::size_t k = 0; k < kTerms; ++k) {
      if (!kRequired[k]) continue;
      if (stores_[k] == nullptr) {
        driver_ = nullptr;  // a required component nobody has: nothing matches
        return;
      }
      if (stores_[k]->size() < smallest) {
        smallest = stores_[k]->size();
        driver_ = stores_[k];
      }
    }
  }

  class Iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Item;

    Iterator() = default;
    Iterator(const Query* query, std::size_t position) : query_(query), position_(position) { settle(); }
    Item operator*() const { return query_->fetch(query_->driver_->entities[position_], slots_); }
    Iterator& operator++() {
      ++position_;
      settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.position_ == b.position_; }

   private:
    // Moves forward to the next entity that matches.
    void settle() {
      if (query_->driver_ == nullptr) return;
      const auto& entities = query_->driver_->entities;
      while (position_ < entities.size() && !query_->match(entities[position_], position_, slots_)) ++position_;
    }

    const Query* query_ = nullptr;
    std::size_t position_ = 0;
    std::array<std::uint32_t, kTerms> slots_{};
  };

  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, driver_ ? driver_->size() : 0); }

  // The item of one entity, when it matches.
  std::optional<Item> get(Entity e) const {
    std::array<std::uint32_t, kTerms> slots{};
    if (driver_ == nullptr || !match(e, kNoPosition, slots)) return std::nullopt;
    return fetch(e, slots);
  }
  bool contains(Entity e) const {
    std::array<std::uint32_t, kTerms> slots{};
    return driver_ != nullptr && match(e, kNoPosition, slots);
  }
  // The only match, when there is exactly one.
  std::optional<Item> single() const {
    auto it = begin();
    if (it == end()) return std::nullopt;
    auto next = it;
    if (++next != end()) return std::nullopt;
    return *it;
  }
  bool empty() const { return begin() == end(); }

 private:
  static constexpr std::array<bool, kTerms> kRequired{detail::QueryTerm<Terms>::kRequired...};

  template <class Term>
  static detail::ErasedStore* find_store(World& world) {
    using C = typename detail::QueryTerm<Term>::Component;
    if constexpr (std::is_void_v<C>) {
      return nullptr;
    } else {
      return world.find_erased(typeid(C));
    }
  }

  static constexpr std::size_t kNoPosition = SIZE_MAX;

  // Whether `e` matches, filling in its slot in each store. `position` is its slot in the driving store when
  // known (iteration), which spares that store's lookup.
  bool match(Entity e, std::size_t position, std::array<std::uint32_t, kTerms>& slots) const {
    return match_terms(e, position, slots, std::index_sequence_for<Terms...>{});
  }
  template <std::size_t... I>
  bool match_terms(Entity e, std::size_t position, std::array<std::uint32_t, kTerms>& slots,
                   std::index_sequence<I...>) const {
    return (match_one<I, Terms>(e, position, slots) && ...);
  }
  template <std::size_t I, class Term>
  bool match_one(Entity e, std::size_t position, std::array<std::uint32_t, kTerms>& slots) const {
    using T = detail::QueryTerm<Term>;
    const detail::ErasedStore* s = stores_[I];
    if (s == nullptr) {
      slots[I] = detail::ErasedStore::kAbsent;
    } else if (s == driver_ && position != kNoPosition) {
      slots[I] = static_cast<std::uint32_t>(position);
    } else {
      slots[I] = s->slot_of(e);
    }
    if constexpr (T::kExcluded) {
      return slots[I] == detail::ErasedStore::kAbsent;
    } else if constexpr (T::kRequired) {
      return slots[I] != detail::ErasedStore::kAbsent && T::accept(s, slots[I], last_run_);
    } else {
      return true;
    }
  }

  Item fetch(Entity e, const std::array<std::uint32_t, kTerms>& slots) const {
    return fetch_terms(e, slots, std::index_sequence_for<Terms...>{});
  }
  template <std::size_t... I>
  Item fetch_terms(Entity e, const std::array<std::uint32_t, kTerms>& slots, std::index_sequence<I...>) const {
    return std::tuple_cat(detail::QueryTerm<Terms>::fetch(stores_[I], slots[I], e, last_run_, this_run_)...);
  }

  std::array<detail::ErasedStore*, kTerms> stores_{};
  detail::ErasedStore* driver_ = nullptr;
  Tick last_run_;
  Tick this_run_;
};

}  // namespace zarvok::engine
