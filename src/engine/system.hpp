// Systems: plain functions over the world or over typed parameters.
//
// A system's parameters say what it touches: `Res<T>` / `ResMut<T>` (a resource), `OptRes<T>` / `OptResMut<T>`
// (a resource that may be absent), `NonSend<T>` / `NonSendMut<T>` (a main-thread resource), `MessageReader<T>`
// / `MessageWriter<T>`, `Query<...>` (entities and their components, see query.hpp), `RemovedComponents<T>`
// (entities that lost a T), `Commands` (deferred changes), `Local<T>` (the system's own state) or `World&` (the
// whole world: an exclusive system). A parameter that cannot be fetched (a missing resource, an unregistered message
// type) keeps the system from running; the error goes to the app's error handler. A system returns nothing,
// or `SystemResult` to report an error of its own.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/message.hpp"
#include "engine/query.hpp"
#include "engine/world.hpp"

namespace zarvok::engine {

using SystemResult = std::expected<void, std::string>;

// What a system reads and writes, for the multi-threaded executor's conflict test.
struct Access {
  std::vector<std::pair<std::type_index, bool>> resources;   // (type, written)
  std::vector<std::pair<std::type_index, bool>> components;  // (type, written)
  bool main_thread = false;                                  // touches a main-thread resource
  bool exclusive = false;                                    // takes the whole world

  void read(std::type_index t) { resources.emplace_back(t, false); }
  void write(std::type_index t) { resources.emplace_back(t, true); }
  void read_component(std::type_index t) { components.emplace_back(t, false); }
  void write_component(std::type_index t) { components.emplace_back(t, true); }
  bool conflicts_with(const Access& other) const;
};

// What a running system knows about itself.
struct SystemMeta {
  std::string name;
  Tick last_run = 0;  // change tick of its previous run (0 before the first)
  Tick this_run = 0;
  CommandQueue* commands = nullptr;
};

// ---- parameters ----

template <class T>
class Res {
 public:
  Res(const T* value, Tick changed, Tick added, Tick last_run)
      : value_(value), changed_(changed), added_(added), last_run_(last_run) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  bool is_changed() const { return changed_ > last_run_; }
  bool is_added() const { return added_ > last_run_; }

 private:
  const T* value_;
  Tick changed_, added_, last_run_;
};

template <class T>
class ResMut {
 public:
  explicit ResMut(T* value) : value_(value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

template <class T>
class OptRes {
 public:
  explicit OptRes(const T* value) : value_(value) {}
  const T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  const T* operator->() const { return value_; }

 private:
  const T* value_;
};

template <class T>
class OptResMut {
 public:
  explicit OptResMut(T* value) : value_(value) {}
  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

template <class T>
class NonSend {
 public:
  explicit NonSend(const T* value) : value_(value) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

 private:
  const T* value_;
};

template <class T>
class NonSendMut {
 public:
  explicit NonSendMut(T* value) : value_(value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

template <class T>
class Local {
 public:
  explicit Local(T* value) : value_(value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

// Deferred changes to the world, applied in order when the system's schedule run ends. An entity spawned here
// has its id at once (reserved) and is alive, with its components, from then on. Commands on an entity that is
// gone by then do nothing.
class Commands {
 public:
  Commands(CommandQueue* queue, World* world) : queue_(queue), world_(world) {}
  void push(std::function<void(World&)> command) { queue_->push(std::move(command)); }
  template <class T>
  void insert_resource(T value) {
    push([v = std::make_shared<T>(std::move(value))](World& w) { w.insert_resource<T>(std::move(*v)); });
  }
  template <class... Cs>
  Entity spawn(Cs... components) {
    Entity e = world_->reserve_entity();
    if constexpr (sizeof...(Cs) > 0) {
      push([e, tuple = std::make_shared<std::tuple<Cs...>>(std::move(components)...)](World& w) {
        std::apply([&](auto&... c) { (w.insert(e, std::move(c)), ...); }, *tuple);
      });
    }
    return e;
  }
  template <class T>
  void insert(Entity e, T value) {
    push([e, v = std::make_shared<T>(std::move(value))](World& w) { w.insert<T>(e, std::move(*v)); });
  }
  template <class T>
  void remove(Entity e) {
    push([e](World& w) { w.remove<T>(e); });
  }
  void despawn(Entity e) {
    push([e](World& w) { w.despawn(e); });
  }
  void set_parent(Entity child, Entity parent) {
    push([child, parent](World& w) { w.set_parent(child, parent); });
  }
  void remove_parent(Entity child) {
    push([child](World& w) { w.remove_parent(child); });
  }

 private:
  CommandQueue* queue_;
  World* world_;
};

// The entities that lost a T (removed or despawned) since this reader last looked, each seen once by each
// reader, for up to two frames after the removal.
template <class T>
class RemovedComponents {
 public:
  RemovedComponents(const World* world, std::uint64_t* cursor) : world_(world), cursor_(cursor) {}
  // Valid until the next removal of a T (commands applied) or the end of the frame.
  std::span<const Entity> read() { return world_->removed<T>(*cursor_); }

 private:
  const World* world_;
  std::uint64_t* cursor_;
};

template <class T>
class MessageReader {
 public:
  MessageReader(const Messages<T>* messages, MessageCursor<T>* cursor) : messages_(messages), cursor_(cursor) {}
  std::vector<const T*> read() { return cursor_->read(*messages_); }
  void clear() { cursor_->clear(*messages_); }

 private:
  const Messages<T>* messages_;
  MessageCursor<T>* cursor_;
};

template <class T>
class MessageWriter {
 public:
  explicit MessageWriter(Messages<T>* messages) : messages_(messages) {}
  void write(T message) { messages_->write(std::move(message)); }

 private:
  Messages<T>* messages_;
};

inline constexpr const char* kNonSendMissing = "Non-send data not found";
inline constexpr const char* kMessageMissing = "Message not initialized";

// Param<P>: how a parameter of type P is declared and fetched. Item is what the function receives.
template <class P>
struct Param;

template <>
struct Param<World> {
  struct State {};
  using Item = std::reference_wrapper<World>;
  static void access(Access& a) { a.exclusive = true; }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) { return std::ref(w); }
};

template <class T>
struct Param<Res<T>> {
  struct State {};
  using Item = Res<T>;
  static void access(Access& a) { a.read(typeid(T)); }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta& m) {
    const T* value = w.get_resource<T>();
    if (!value) return std::unexpected("Resource not found: " + type_name_of(typeid(T)));
    auto ticks = *w.resource_ticks<T>();
    return Res<T>(value, ticks.second, ticks.first, m.last_run);
  }
};

template <class T>
struct Param<ResMut<T>> {
  struct State {};
  using Item = ResMut<T>;
  static void access(Access& a) { a.write(typeid(T)); }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) {
    T* value = w.get_resource_mut<T>();
    if (!value) return std::unexpected("Resource not found: " + type_name_of(typeid(T)));
    return ResMut<T>(value);
  }
};

template <class T>
struct Param<OptRes<T>> {
  struct State {};
  using Item = OptRes<T>;
  static void access(Access& a) { a.read(typeid(T)); }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) {
    return OptRes<T>(w.get_resource<T>());
  }
};

template <class T>
struct Param<OptResMut<T>> {
  struct State {};
  using Item = OptResMut<T>;
  static void access(Access& a) { a.write(typeid(T)); }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) {
    return OptResMut<T>(w.get_resource_mut<T>());
  }
};

template <class T>
struct Param<NonSend<T>> {
  struct State {};
  using Item = NonSend<T>;
  static void access(Access& a) {
    a.read(typeid(T));
    a.main_thread = true;
  }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) {
    const T* value = w.get_non_send<T>();
    if (!value) return std::unexpected(kNonSendMissing);
    return NonSend<T>(value);
  }
};

template <class T>
struct Param<NonSendMut<T>> {
  struct State {};
  using Item = NonSendMut<T>;
  static void access(Access& a) {
    a.write(typeid(T));
    a.main_thread = true;
  }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) {
    T* value = w.get_non_send_mut<T>();
    if (!value) return std::unexpected(kNonSendMissing);
    return NonSendMut<T>(value);
  }
};

template <class T>
struct Param<Local<T>> {
  using State = T;
  using Item = Local<T>;
  static void access(Access&) {}
  static std::expected<Item, std::string> fetch(World&, State& s, SystemMeta&) { return Local<T>(&s); }
};

template <>
struct Param<Commands> {
  struct State {};
  using Item = Commands;
  static void access(Access&) {}
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta& m) { return Commands(m.commands, &w); }
};

template <class... Terms>
struct Param<Query<Terms...>> {
  struct State {};
  using Item = Query<Terms...>;
  static void access(Access& a) { (declare<Terms>(a), ...); }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta& m) {
    return Query<Terms...>(w, m.last_run, m.this_run);
  }

 private:
  template <class Term>
  static void declare(Access& a) {
    using T = detail::QueryTerm<Term>;
    if constexpr (!std::is_void_v<typename T::Component>) {
      if constexpr (T::kWrites) {
        a.write_component(typeid(typename T::Component));
      } else {
        a.read_component(typeid(typename T::Component));
      }
    }
  }
};

template <class T>
struct Param<RemovedComponents<T>> {
  using State = std::uint64_t;
  using Item = RemovedComponents<T>;
  // Removal logs change only while commands are applied or a system has the whole world.
  static void access(Access& a) { a.read_component(typeid(T)); }
  static std::expected<Item, std::string> fetch(World& w, State& cursor, SystemMeta&) {
    return RemovedComponents<T>(&w, &cursor);
  }
};

template <class T>
struct Param<MessageReader<T>> {
  using State = MessageCursor<T>;
  using Item = MessageReader<T>;
  static void access(Access& a) { a.read(typeid(Messages<T>)); }
  static std::expected<Item, std::string> fetch(World& w, State& s, SystemMeta&) {
    const Messages<T>* store = w.get_resource<Messages<T>>();
    if (!store) return std::unexpected(kMessageMissing);
    return MessageReader<T>(store, &s);
  }
};

template <class T>
struct Param<MessageWriter<T>> {
  struct State {};
  using Item = MessageWriter<T>;
  static void access(Access& a) { a.write(typeid(Messages<T>)); }
  static std::expected<Item, std::string> fetch(World& w, State&, SystemMeta&) {
    Messages<T>* store = w.get_resource_mut<Messages<T>>();
    if (!store) return std::unexpected(kMessageMissing);
    return MessageWriter<T>(store);
  }
};

// ---- systems ----

class System {
 public:
  virtual ~System() = default;
  const std::string& name() const { return meta_.name; }
  const Access& access() const { return access_; }
  bool exclusive() const { return access_.exclusive; }
  // Fetches the parameters and runs the body. A parameter error is returned without running the body.
  virtual SystemResult run(World& world) = 0;
  // Applies the commands the system queued.
  void apply_deferred(World& world) { commands_.apply(world); }
  bool has_deferred() const { return !commands_.empty(); }

 protected:
  SystemMeta meta_;
  Access access_;
  CommandQueue commands_;
};

class Condition {
 public:
  virtual ~Condition() = default;
  virtual std::expected<bool, std::string> evaluate(World& world) = 0;
  const std::string& name() const { return meta_.name; }

 protected:
  SystemMeta meta_;
  CommandQueue commands_;
};

namespace detail {

template <class F>
struct FnTraits : FnTraits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};

template <class A>
using ParamOf = Param<std::remove_cvref_t<A>>;

template <class R, class F, class... Args>
class Invoker {
 public:
  explicit Invoker(F f) : f_(std::move(f)) {}

  static void declare(Access& access) { (ParamOf<Args>::access(access), ...); }

  std::expected<R, std::string> call(World& world, SystemMeta& meta) {
    return call_impl(world, meta, std::index_sequence_for<Args...>{});
  }

 private:
  template <std::size_t... I>
  std::expected<R, std::string> call_impl(World& world, SystemMeta& meta, std::index_sequence<I...>) {
    std::tuple<std::optional<typename ParamOf<Args>::Item>...> items;
    std::string error;
    bool ok = (fetch_one<I>(world, meta, items, error) && ...);
    if (!ok) return std::unexpected(std::move(error));
    if constexpr (std::is_void_v<R>) {
      f_(*std::get<I>(items)...);
      return {};
    } else {
      return f_(*std::get<I>(items)...);
    }
  }
  template <std::size_t I, class Items>
  bool fetch_one(World& world, SystemMeta& meta, Items& items, std::string& error) {
    using A = std::tuple_element_t<I, std::tuple<Args...>>;
    auto fetched = ParamOf<A>::fetch(world, std::get<I>(states_), meta);
    if (!fetched) {
      error = std::move(fetched.error());
      return false;
    }
    std::get<I>(items).emplace(std::move(*fetched));
    return true;
  }

  F f_;
  std::tuple<typename ParamOf<Args>::State...> states_;
};

template <class F, class Tuple>
struct InvokerFor;
template <class F, class... Args>
struct InvokerFor<F, std::tuple<Args...>> {
  using Type = Invoker<typename FnTraits<F>::Result, F, Args...>;
};

template <class F>
class FunctionSystem final : public System {
 public:
  FunctionSystem(std::string name, F f) : invoker_(std::move(f)) {
    meta_.name = std::move(name);
    meta_.commands = &commands_;
    InvokerType::declare(access_);
  }
  SystemResult run(World& world) override {
    meta_.this_run = world.increment_change_tick();
    auto result = invoker_.call(world, meta_);
    meta_.last_run = meta_.this_run;
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_same_v<Result, SystemResult>) {
      return *result;
    } else {
      return {};
    }
  }

 private:
  using Result = typename FnTraits<F>::Result;
  static_assert(std::is_void_v<Result> || std::is_same_v<Result, SystemResult>,
                "a system returns void or SystemResult");
  using InvokerType = typename InvokerFor<F, typename FnTraits<F>::Args>::Type;
  InvokerType invoker_;
};

template <class F>
class FunctionCondition final : public Condition {
 public:
  FunctionCondition(std::string name, F f) : invoker_(std::move(f)) {
    meta_.name = std::move(name);
    meta_.commands = &commands_;
  }
  std::expected<bool, std::string> evaluate(World& world) override {
    meta_.this_run = world.increment_change_tick();
    auto result = invoker_.call(world, meta_);
    meta_.last_run = meta_.this_run;
    return result;
  }

 private:
  static_assert(std::is_same_v<typename FnTraits<F>::Result, bool>, "a run condition returns bool");
  using InvokerType = typename InvokerFor<F, typename FnTraits<F>::Args>::Type;
  InvokerType invoker_;
};

}  // namespace detail

template <class F>
std::unique_ptr<System> make_system(std::string name, F f) {
  return std::make_unique<detail::FunctionSystem<F>>(std::move(name), std::move(f));
}

template <class F>
std::unique_ptr<Condition> make_condition(std::string name, F f) {
  return std::make_unique<detail::FunctionCondition<F>>(std::move(name), std::move(f));
}

}  // namespace zarvok::engine
