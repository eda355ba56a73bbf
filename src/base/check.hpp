// Stopping the program on a broken invariant, and propagating `std::expected` errors.
//
// `fatal` is for broken builds and broken invariants only (a schedule that names a system that does not exist,
// an embedded table that does not parse), never for bad input: input errors are values. It writes the message
// and a line feed to standard error, flushes, and aborts.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace zarvok::base {

[[noreturn]] void fatal_message(std::string_view message);

template <class... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) {
  fatal_message(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace zarvok::base

// Aborts with the formatted message when `condition` is false. Always on, release builds included.
#define ZK_INVARIANT(condition, ...)                      \
  do {                                                    \
    if (!(condition)) ::zarvok::base::fatal(__VA_ARGS__); \
  } while (0)

// Declares `var` as the result of `expr` (a std::expected) and returns its error from the enclosing function
// when it holds one.
#define ZK_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(std::move(var).error())

// Returns the error of `expr` (a std::expected<void, E> or any expected whose value is not needed) from the
// enclosing function when it holds one.
#define ZK_TRY_VOID(expr)                                                        \
  do {                                                                           \
    if (auto ok_ = (expr); !ok_) return std::unexpected(std::move(ok_).error()); \
  } while (0)
