// `Lazy<T>`: a process-wide value built on first use, exactly once, by a loader function; threads that arrive
// while it is being built wait for it. Declare it as a function-local or namespace static. The value is never
// destroyed (it may be read by threads still running during process exit). A loader that fails stops the
// program with its message: lazy values are built from data compiled into the program, so a failure is a
// broken build, never bad input.
#pragma once

#include <expected>
#include <mutex>
#include <new>
#include <string>

#include "base/check.hpp"

namespace zarvok::base {

template <class T>
class Lazy {
 public:
  using Loader = std::expected<T, std::string> (*)();

  constexpr explicit Lazy(Loader loader) : loader_(loader) {}
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  const T& get() {
    std::call_once(once_, [this] {
      auto value = loader_();
      if (!value) fatal_message(value.error().empty() ? std::string("lazy value failed") : value.error());
      new (&storage_.value) T(std::move(*value));
    });
    return storage_.value;
  }
  const T& operator*() { return get(); }
  const T* operator->() { return &get(); }

 private:
  union Storage {
    constexpr Storage() : none() {}
    ~Storage() {}
    char none;
    T value;
  };

  Loader loader_;
  std::once_flag once_;
  Storage storage_;
};

}  // namespace zarvok::base
