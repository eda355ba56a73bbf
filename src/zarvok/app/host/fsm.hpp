// The hero's state machines are JSON tables shipped with the game: states keyed by decimal id, each naming its
// successor per event in "cond". This reads one row of such a table and fires events of the upper-body machine.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

struct FsmStateRow {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::string> on_enter;
  std::optional<std::string> on_exit;
  base::Json definition;                      // the whole state object
  std::map<std::string, std::uint32_t> cond;  // event name -> target, in byte order of the names
};

// The row of the member under `it` (advancing it), or none at `end`. `tables` is the document whose "callbacks"
// member holds the states' enter and exit actions. A broken table (a state id that is no 32-bit number, a state
// without "cond" or "name", a target that is no 32-bit unsigned integer) stops the program: the tables are part of
// the program.
std::optional<FsmStateRow> next_state_row(base::JsonObject::const_iterator& it, base::JsonObject::const_iterator end,
                                          const base::Json& tables);

// An event of the upper-body machine: an error (a StateMachine error for an event the table does not know), or
// whether a transition was made.
using UpperResult = HostResult<bool>;

// The enter check's answers: a definite refusal, a definite result, or undecided.
struct UpperRefused {};
using UpperEnterCheck = std::variant<std::monostate, UpperRefused, UpperResult>;

// What the hero's own state machine decides.
struct UpperBodyChecks {
  std::function<bool()> events_blocked;
  std::function<UpperEnterCheck(std::uint32_t target)> may_enter;
  std::function<std::optional<UpperResult>(std::uint32_t from, std::uint32_t target)> exit_and_enter;
  std::function<UpperResult(std::uint32_t target)> transition;
};

// Fires `event` in upper-body state `state`, looked up in `table`. The event "stop" is never blocked.
UpperResult fire_upper_event(const base::Json& table, std::int32_t state, std::string_view event,
                             const UpperBodyChecks& hero);

}  // namespace zarvok::app
