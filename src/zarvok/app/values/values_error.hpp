// The one error of the values library: what failed, and the exact text that is shown, logged or stopped with.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zarvok::app {

struct ValuesError {
  enum class Kind : std::uint8_t {
    Table,       // an embedded data table or translation document that does not read
    Conversion,  // a call value of the wrong kind or out of range for what it stands for
    Format,      // a percent-format template that its arguments do not fit
  };
  Kind kind = Kind::Conversion;
  std::string message;  // e.g. "negative inventory integer", "compiled task ids: ..."

  const std::string& text() const { return message; }
  friend bool operator==(const ValuesError&, const ValuesError&) = default;
};

template <class T>
using ValuesResult = std::expected<T, ValuesError>;

inline std::unexpected<ValuesError> values_error(ValuesError::Kind kind, std::string message) {
  return std::unexpected(ValuesError{kind, std::move(message)});
}

// The same result with the error's text alone, for the loaders of lazy tables (which stop the program with it).
template <class T>
std::expected<T, std::string> with_error_text(ValuesResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

}  // namespace zarvok::app

template <>
struct fmt::formatter<zarvok::app::ValuesError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::app::ValuesError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
