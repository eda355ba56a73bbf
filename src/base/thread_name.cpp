#include "base/thread_name.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace zarvok::base {
namespace {

// Linux keeps 16 bytes of a thread name, the terminating NUL included.
constexpr size_t kKernelNameBytes = 15;

struct Registry {
  std::mutex mutex;
  std::map<long, std::string> names;
};

// Never destroyed: a thread still running while the process exits (a worker whose owner was never destroyed)
// may end after static destructors have run.
Registry& registry() {
  static Registry& instance = *new Registry;
  return instance;
}

long current_tid() { return static_cast<long>(::gettid()); }

// The longest prefix of at most 15 bytes that does not split a UTF-8 sequence (nor pass a NUL).
std::string kernel_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.size() <= kKernelNameBytes) return std::string(name);
  size_t cut = kKernelNameBytes;
  // Back off continuation bytes (10xxxxxx), at most three as in a valid sequence: the cut then falls before
  // the start of a character. Text that is not UTF-8 is cut at 15 bytes.
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
  while (cut > kKernelNameBytes - 3 && continuation(cut)) --cut;
  if (continuation(cut)) cut = kKernelNameBytes;
  return std::string(name.substr(0, cut));
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  const std::string short_name = kernel_name(name);
  // Only fails for a name that is too long, which the cut rules out; diagnostics still get the full name.
  ::pthread_setname_np(::pthread_self(), short_name.c_str());
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.names[current_tid()] = std::string(name);
}

std::string current_thread_name() { return thread_name_of(current_tid()).value_or(std::string()); }

std::optional<std::string> thread_name_of(long tid) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.names.find(tid); it != r.names.end()) return it->second;
  return std::nullopt;
}

std::vector<std::pair<long, std::string>> named_threads() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return {r.names.begin(), r.names.end()};
}

void forget_current_thread_name() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.names.erase(current_tid());
}

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is never true, so the wait ends on the time-out or on the stop request; which one, only the
  // token can tell.
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace zarvok::base
