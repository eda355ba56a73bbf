// The callback queue of the server-call dispatcher. Server traffic runs as commands made of steps; a step may
// answer with callbacks that must run before anything else. This record keeps that order; the dispatcher's
// loop (which takes entries out and runs them) relies on it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

#include "base/check.hpp"

namespace zarvok::app {

// `Callback` is the dispatcher's record of one callback; `Step` its command step.
template <class Callback, class Step>
struct CallbackDispatch {
  // The entry tagged "continuation" holds a callback of the running command.
  struct Continuation {
    Callback callback;
  };
  using DispatchEntry = std::variant<Continuation, Step>;
  using Command = std::deque<DispatchEntry>;

  std::deque<Command> commands;             // pending commands
  std::optional<Command> current;           // the steps still to run of the running command
  std::deque<DispatchEntry> continuations;  // taken before the next step of `current`
  std::deque<Callback> callbacks;           // standalone callbacks, taken first on each turn
  std::int64_t commands_left = 0;           // commands the dispatcher may still start in this pass
  // Clear while the dispatcher runs a step or a continuation of the current command; set while it runs a
  // standalone callback or reads new traffic.
  bool outside_step = true;
};

// Queues a callback at the front: of `callbacks` outside a step, else of the running command's
// continuations. The dispatcher hands a reply's callbacks over last first, so they end up in the order the
// step produced them, ahead of everything that waited. A step without a running command is a broken
// invariant: the program stops with "continuation outside a command".
template <class Callback, class Step>
void queue_callback(CallbackDispatch<Callback, Step>& dispatch, Callback callback) {
  if (dispatch.outside_step) {
    dispatch.callbacks.push_front(std::move(callback));
    return;
  }
  if (!dispatch.current) base::fatal("continuation outside a command");
  using Entry = typename CallbackDispatch<Callback, Step>::DispatchEntry;
  using Continuation = typename CallbackDispatch<Callback, Step>::Continuation;
  dispatch.continuations.push_front(Entry(std::in_place_type<Continuation>, Continuation{std::move(callback)}));
}

}  // namespace zarvok::app
