// `Guarded<T>`: a value that can only be reached while its mutex is held.
//
//   base::Guarded<std::optional<Writer>> writer;
//   writer.lock()->emplace(...);                       // one statement under the lock
//   { auto w = writer.lock(); if (*w) (*w)->flush(); }  // several, under one lock
//   auto taken = writer.with([](auto& w) { return std::exchange(w, std::nullopt); });
#pragma once

#include <mutex>
#include <utility>

namespace zarvok::base {

template <class T>
class Guarded {
 public:
  // Access to the value for as long as this object lives; the mutex is held meanwhile.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(mutex_, value_); }

  // Runs `f(value)` under the lock and returns what it returns.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace zarvok::base
