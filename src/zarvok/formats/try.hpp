// Early-return helpers for the readers' std::expected chains (used inside the .cpp files only).
#pragma once

#include <expected>
#include <utility>

// Declares `var` as the result of `expr` and returns its error from the enclosing function on failure.
#define ZK_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(std::move(var).error())

// Returns the error of a std::expected<void, E> from the enclosing function on failure.
#define ZK_CHECK(expr)                                                           \
  do {                                                                           \
    if (auto ok_ = (expr); !ok_) return std::unexpected(std::move(ok_).error()); \
  } while (0)
