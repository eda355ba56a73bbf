// The one error of the host services: which family of failure it is, and the exact text that is shown or logged.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace zarvok::app {

struct HostError {
  enum class Kind : std::uint8_t {
    CommandLine,    // the game's command line or a graphics back end name that does not parse
    ConfigRead,     // config.ini cannot be read or is over the size limit
    ConfigInvalid,  // config.ini, or an edit of it, does not make a valid configuration
    ConfigChanged,  // somebody else changed config.ini between the read and the replacement
    ConfigWrite,    // config.ini cannot be replaced
    SignInRefused,  // an address the browser sign-in may not open
    Browser,        // the browser could not be started
    MatchSheet,     // the match statistics sheet cannot be written
    WindowRelay,    // the window geometry relay has no window to ask or gave no answer
    WindowAnswer,   // the relay's answer does not describe a window rectangle
    Layout,         // a UI layout cannot be loaded or lacks a node the feature needs
    Conversion,     // a call value of the wrong kind or range for what it stands for
    StateMachine,   // an event the state machine cannot take
    BagEvent,       // the bag code could not describe what a call changed
  };
  Kind kind = Kind::CommandLine;
  std::string message;  // e.g. "invalid key frame", "configuration changed concurrently; retry the edit"

  const std::string& text() const { return message; }
  friend bool operator==(const HostError&, const HostError&) = default;
};

template <class T>
using HostResult = std::expected<T, HostError>;

inline std::unexpected<HostError> host_error(HostError::Kind kind, std::string message) {
  return std::unexpected(HostError{kind, std::move(message)});
}

// The error of another library passed on: a host error as it is, any other by its text under `kind`.
template <class E>
HostError as_host_error(HostError::Kind kind, E&& error) {
  if constexpr (std::is_same_v<std::remove_cvref_t<E>, HostError>) {
    return std::forward<E>(error);
  } else {
    return HostError{kind, fmt::format("{}", error)};
  }
}

}  // namespace zarvok::app

template <>
struct fmt::formatter<zarvok::app::HostError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zarvok::app::HostError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
