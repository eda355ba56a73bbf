#include "zarvok/app/host/links.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace zarvok::app {
namespace {

TEST(UrlHost, Forms) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://Accounts.Google.COM/o/oauth2?x=1", "accounts.google.com"},
      {"http://127.0.0.1:8080/cb", "127.0.0.1"},
      {"http://127.0.0.1:/cb", "127.0.0.1"},
      {"http://127.0.0.1:80x/cb", std::nullopt},  // not a port: the colon stays in the host, which refuses it
      {"https://user@host/", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://[::1]:443/", std::nullopt},
      {"no scheme", std::nullopt},
      {"https://gw.example#frag", "gw.example"},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(url_host(address), host) << address;
}

TEST(SignInAddress, Rules) {
  const std::string reference = "wss://gw.zarvok.example:443/ws";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://accounts.google.com/o/oauth2/auth?state=1", true},
      {"HTTPS://ACCOUNTS.GOOGLE.COM/o", true},
      {"https://discord.com/oauth2/authorize", true},
      {"https://gw.zarvok.example:443/login", true},
      {"http://gw.zarvok.example/login", false},
      {"http://127.0.0.1:8080/callback", true},
      {"http://localhost/callback", true},
      {"http://127.0.0.1:80x/callback", false},
      {"https://user@accounts.google.com/", false},
      {"https://evil.example/", false},
      {"ftp://127.0.0.1/", false},
      {"https://accounts.google.com/a b", false},
      {"https://accounts.google.com/\"", false},
      {"https://accounts.google.com/{x}", false},
      {"https://accounts.google.com/\xC3\xA9", false},
      {"https://accounts.google.com/" + std::string(kSignInAddressLimit, 'a'), false},
      {"accounts.google.com/o", false},
  };
  for (const auto& [address, accepted] : cases) {
    const auto result = validate_sign_in_address(address, reference);
    EXPECT_EQ(result.has_value(), accepted) << address;
    if (!result) {
      EXPECT_EQ(result.error(), (HostError{HostError::Kind::SignInRefused, "sign-in address refused: " + address}));
    }
  }
  platform::ChildProcesses children;
  EXPECT_EQ(open_sign_in_page(children, "https://evil.example/", reference).error().kind,
            HostError::Kind::SignInRefused);
  EXPECT_EQ(children.uncollected(), 0u);  // nothing was started
}

TEST(SystemTools, SystemRootRule) {
  const char* saved = std::getenv("SystemRoot");
  const std::string keep = saved ? saved : "";
  ::unsetenv("SystemRoot");
  EXPECT_EQ(system32_tool_path("rundll32.exe"), "rundll32.exe");
  EXPECT_EQ(url_open_command("https://x.example/"), (platform::ProcessCommand{"xdg-open", {"https://x.example/"}}));
  ::setenv("SystemRoot", "/opt/sys", 1);
  EXPECT_EQ(system32_tool_path("tool"), "/opt/sys/System32/tool");
  if (saved) {
    ::setenv("SystemRoot", keep.c_str(), 1);
  } else {
    ::unsetenv("SystemRoot");
  }
}

TEST(SocialLinks, KnownKeysAndStartFailures) {
  for (const char* key : {"facebook", "youtube", "twitter", "instagram", "web", "discord"}) {
    EXPECT_TRUE(social_link_for(key).has_value()) << key;
  }
  EXPECT_TRUE(social_link_for("web")->starts_with("http://"));
  EXPECT_FALSE(social_link_for("Facebook"));
  platform::ChildProcesses children;
  ::testing::internal::CaptureStderr();
  open_social_link(children, "myspace");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open url: unknown key myspace\n");

  // A browser that cannot be started: the error is reported, nothing waits.
  ::setenv("SystemRoot", "/nonexistent-root", 1);
  ::testing::internal::CaptureStderr();
  open_social_link(children, "discord");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\topen url https://discord.gg/zarvokgame: No such file or directory\n");
  EXPECT_EQ(open_sign_in_page(children, "http://127.0.0.1:1/cb", "").error(),
            (HostError{HostError::Kind::Browser, "open sign-in: No such file or directory"}));
  ::unsetenv("SystemRoot");
}

}  // namespace
}  // namespace zarvok::app
