// The client calls that travel on the lobby connection even while a match connection is open; every other
// client call then goes to the match.
#pragma once

#include <span>
#include <string_view>

namespace quandel::codec {

// True exactly when `name` equals one of the lobby calls, byte for byte.
bool is_lobby_call(std::string_view name);

// The table itself, sorted by bytes.
std::span<const std::string_view> lobby_calls();

}  // namespace quandel::codec
