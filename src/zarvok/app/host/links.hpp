// Opening web pages in the player's default browser: the browser sign-in page (only addresses that pass a test)
// and the social pages of the lobby. The browser runs as its own process; the game never waits for it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "zarvok/app/host/host_error.hpp"

namespace zarvok::app {

inline constexpr std::size_t kSignInAddressLimit = 4096;

// Where a system tool is started from: beside the system root when "SystemRoot" is set, else the bare name
// (found through the search path at start).
std::filesystem::path system32_tool_path(std::string_view tool);

// The command that opens an address in the default browser, not started.
platform::ProcessCommand url_open_command(std::string_view address);

// The host of an address in lower case; none without "://", with a user part, an empty host or a literal IPv6
// address.
std::optional<std::string> url_host(std::string_view address);

// The address when it may be opened for the sign-in, else the SignInRefused error "sign-in address refused:
// {address}". Allowed: https
// to the local machine, the account sign-in hosts or the host of `reference`; http only to the local machine.
HostResult<std::string> validate_sign_in_address(std::string_view address, std::string_view reference);

// Starts the browser on a valid address as a child of `children`; the Browser error "open sign-in: {error}" when
// it cannot start.
HostResult<void> open_sign_in_page(platform::ChildProcesses& children, std::string_view address,
                                   std::string_view reference);

// The page of a social key ("facebook", "youtube", "twitter", "instagram", "web", "discord").
std::optional<std::string_view> social_link_for(std::string_view key);

// Opens a social page, the browser a child of `children`; problems go to standard error.
void open_social_link(platform::ChildProcesses& children, std::string_view key);

}  // namespace zarvok::app
