// Thread names. Linux keeps only 15 bytes of a thread's name; the game's names are longer ("asset memory
// guard"), so the full name is kept in a small registry that diagnostics read.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarvok::base {

// Names the calling thread: the kernel gets the first 15 bytes, the registry the whole name.
void set_current_thread_name(std::string_view name);

// The full name of the calling thread, empty when it was never named.
std::string current_thread_name();

// The full name registered for a kernel thread id (gettid), when there is one.
std::optional<std::string> thread_name_of(long tid);

// Every named thread that is still registered: (kernel thread id, full name).
std::vector<std::pair<long, std::string>> named_threads();

// Starts a named std::jthread. `fn` is called with the thread's std::stop_token when it takes one, so the owner
// that destroys (joins) the jthread first asks it to stop; a worker waiting on a condition variable should wait
// with `std::condition_variable_any` and that token. Long-lived workers belong to the service or resource that
// owns their state, which joins them when it ends.
template <class Fn>
std::jthread spawn_worker(std::string name, Fn&& fn);

// Sleeps for `duration` unless `stop` is requested first (or already was). True when the whole duration passed,
// false when the sleep ended on a stop request: a worker's periodic wait that never delays its owner's join.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::nanoseconds duration);

void forget_current_thread_name();

template <class Fn>
std::jthread spawn_worker(std::string name, Fn&& fn) {
  return std::jthread([name = std::move(name), fn = std::forward<Fn>(fn)](std::stop_token stop) mutable {
    set_current_thread_name(name);
    struct Forget {
      ~Forget() { forget_current_thread_name(); }
    } forget;
    if constexpr (std::is_invocable_v<Fn&, std::stop_token>) {
      fn(std::move(stop));
    } else {
      fn();
    }
  });
}

}  // namespace zarvok::base
