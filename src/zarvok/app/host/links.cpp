#include "zarvok/app/host/links.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "base/log.hpp"
#include "base/strings.hpp"

namespace zarvok::app {

namespace {

// The sign-in pages the browser login may open besides the game's own gateway.
constexpr std::string_view kGoogleSignInHost = "accounts.google.com";
constexpr std::string_view kDiscordHost = "discord.com";

constexpr std::string_view kLogTarget = "zarvok::app::links";

std::string browser_program() {
  // This platform opens addresses with the desktop's opener; the system-root rule still applies to it.
  return system32_tool_path("xdg-open").string();
}

}  // namespace

std::filesystem::path system32_tool_path(std::string_view tool) {
  const char* root = std::getenv("SystemRoot");
  if (root == nullptr) return std::filesystem::path(tool);
  return std::filesystem::path(root) / "System32" / tool;
}

platform::ProcessCommand url_open_command(std::string_view address) {
  return {browser_program(), {std::string(address)}};
}

std::optional<std::string> url_host(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = address.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos &&
      authority.substr(colon + 1).find_first_not_of("0123456789") == std::string_view::npos) {
    host = authority.substr(0, colon);
    if (host.empty()) return std::nullopt;
  }
  if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
  return base::ascii_lower(host);
}

HostResult<std::string> validate_sign_in_address(std::string_view address, std::string_view reference) {
  const auto refuse = [&] {
    return host_error(HostError::Kind::SignInRefused, fmt::format("sign-in address refused: {}", address));
  };
  if (address.size() > kSignInAddressLimit) return refuse();
  for (const char c : address) {
    if (c < '!' || c > '~' || std::string_view("\"\\<>^`{|}").find(c) != std::string_view::npos) return refuse();
  }
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return refuse();
  const std::string scheme = base::ascii_lower(address.substr(0, scheme_end));
  const auto host = url_host(address);
  if (!host) return refuse();
  const auto reference_host = url_host(reference);
  const bool local = *host == "127.0.0.1" || *host == "localhost";
  const bool allowed =
      local || *host == kGoogleSignInHost || *host == kDiscordHost || (reference_host && *host == *reference_host);
  if ((scheme == "http" && local) || (scheme == "https" && allowed)) return std::string(address);
  return refuse();
}

HostResult<void> open_sign_in_page(platform::ChildProcesses& children, std::string_view address,
                                   std::string_view reference) {
  auto valid = validate_sign_in_address(address, reference);
  if (!valid) return std::unexpected(std::move(valid.error()));
  if (auto started = children.spawn(url_open_command(*valid)); !started) {
    return host_error(HostError::Kind::Browser, "open sign-in: " + started.error().text());
  }
  return {};
}

std::optional<std::string_view> social_link_for(std::string_view key) {
  if (key == "facebook") return "https://www.facebook.com/zarvokgame";
  if (key == "youtube") return "https://www.youtube.com/@zarvokgame";
  if (key == "twitter") return "https://twitter.com/zarvokgame";
  if (key == "instagram") return "https://www.instagram.com/zarvokgame";
  if (key == "web") return "http://www.zarvokgame.com";
  if (key == "discord") return "https://discord.gg/zarvokgame";
  return std::nullopt;
}

void open_social_link(platform::ChildProcesses& children, std::string_view key) {
  const auto address = social_link_for(key);
  if (!address) {
    base::log_line(base::LogLevel::warn, kLogTarget, fmt::format("open url: unknown key {}", key));
    return;
  }
  if (auto started = children.spawn(url_open_command(*address)); !started) {
    base::log_line(base::LogLevel::error, kLogTarget,
                   fmt::format("\topen url {}: {}", *address, started.error().text()));
  }
}

}  // namespace zarvok::app
