// The call and event recorder: received server calls ("in"), sent requests ("out") and selected game events
// ("ev") are counted per second and per name; the first two of each name per second are written as records,
// without their arguments ("a") when they may hold a credential: the call is sensitive (name_is_sensitive), JSON
// arguments have a key or text that names one, or the argument text mentions one (mentions_secret).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.hpp"
#include "zarvok/app/diag/testlog.hpp"

namespace zarvok::app {

// Produces the argument text of a record. The recorder calls it only for records it writes whose call is not
// sensitive, so arguments withheld by name, area or catalogue are never formatted at all. Non-owning: valid for the
// call it is passed to.
class ArgsText {
 public:
  ArgsText() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, ArgsText> && std::is_invocable_r_v<std::string, const F&>)
      ArgsText(const F& produce)  // NOLINT(google-explicit-constructor)
      : object_(&produce), call_([](const void* object) { return (*static_cast<const F*>(object))(); }) {}

  std::string operator()() const { return call_ ? call_(object_) : std::string("[]"); }

 private:
  const void* object_ = nullptr;
  std::string (*call_)(const void*) = nullptr;
};

// Records one call or event. `kind` is "in", "out", "ev" or "op" (anything else is ignored); `area` is the
// family of the call ("game", "auth"), `local` whether a game event concerns the local player.
void testlog_record_call(const TestLog& log, std::string_view kind, std::optional<std::string_view> area,
                         std::string_view name, ArgsText args, bool local);

// Records a game event of the fixed list with the calling thread's context; local when `local` is set or the
// entity is the context's local entity.
void testlog_record_call_event(std::string_view name, ArgsText args, bool local, std::uint64_t entity_id);

// Records a gameplay event of the fixed vocabulary ("hp_change", "entity_die", "shoot_hit", "enter_scene", ...)
// with the calling thread's context; other names are ignored. The event is counted under ("ev", name) whoever
// it concerns, and written (at most twice per name and second, "a" being json_repr_text of `args`) and
// remembered among the recent names only when it is watched: `about_local` is set, or `entity` is the scope's
// watched entity. Never waits: a busy lock loses the event and counts it as dropped.
void testlog_record_event(std::string_view name, const base::Json& args, bool about_local, std::uint64_t entity);

struct NamedEvent {
  std::string name;
  base::JsonArray args;
};

// Records a game event with JSON arguments and hands it back unchanged: "shoot_hit" as a call record whose
// arguments are format_event_args with positions 2 and 3 as vectors; any other name through
// testlog_record_event as one array, about the local player.
NamedEvent emit_game_event(std::string name, base::JsonArray args);

// A "slow" record when the duration is 50 ms or more. `domain` is "in" or "out".
void testlog_record_slow(const TestLog& log, std::string_view domain, std::string_view name, std::uint64_t seconds,
                         std::uint32_t nanos);

// The session layer's recording interface, called from call_server.
class TestLogCallHook {
 public:
  explicit TestLogCallHook(TestLog log) : log_(std::move(log)) {}
  // On entry of call_server: an "out" record of area "game".
  void record_request(std::string_view name, ArgsText args) const;
  // When call_server returns: a "slow" record of domain "out" when it took 50 ms or more.
  void record_slow_request(std::string_view name, std::chrono::nanoseconds spent) const;

 private:
  TestLog log_;
};

// Times one received call around its handler; reports a "slow" record of domain "in" when dropped.
class SlowCallTimer {
 public:
  SlowCallTimer(std::string_view name, TestLog log);
  ~SlowCallTimer();
  SlowCallTimer(const SlowCallTimer&) = delete;
  SlowCallTimer& operator=(const SlowCallTimer&) = delete;

 private:
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  TestLog log_;
};

// Arguments of a JSON event as script-literal text: "[1,'a',vector(1.0, 2.0, 3.0),]". A three-number array at
// one of the two positions is written as a vector. Texts are cut at 80 characters, nesting at 32 levels; the
// text stops after 300 characters or 1,024 values and then ends with "...".
std::string format_event_args(const base::JsonArray& args, std::size_t vector_a, std::size_t vector_b);

}  // namespace zarvok::app
