#include "zarvok/app/host/session_marker.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/test_support.hpp"
#include "zarvok/app/host/game_start.hpp"

namespace zarvok::app {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// The process-wide values (offset, user folder, fatal flag) are set once per process, like in the game: one test
// walks a whole session, the others use only the folder-taking functions.
TEST(SessionMarker, SessionLifeCycleThroughStartAndExitWatch) {
  ScratchDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  write_file(home / "registro.log", std::string(1234, 'l'));
  write_file(home / "sessao-aberta.txt", "aberta 1000\n");

  const std::vector<std::string> args = {"--root",  (dir / "assets").string(), "--home", home.string(), "--online",
                                         "wss://gw"};
  auto session = begin_game_session(args);
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(session->previous);
  EXPECT_EQ(session->previous->label, "queda");
  EXPECT_EQ(session->previous->log_tail, std::string(234, 'l'));  // the previous session's own lines
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "aberta 1234\n");
  EXPECT_TRUE(session->config_created);
  EXPECT_EQ(read_file(home / "config.ini"), kDefaultConfig);
  EXPECT_EQ(ini_get_int(session->config, "graphic_setting", "zarvok_grass"), 1);

  // No exit asked yet: nothing changes. Relaunch request: "saindo"; a later failing code turns it to "erro".
  watch_app_exit({});
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "aberta 1234\n");
  const std::vector<std::uint8_t> relaunch = {kExitRelaunch};
  watch_app_exit(relaunch);
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "saindo 1234\n");
  const std::vector<std::uint8_t> codes = {kExitOk, kExitGpuLost};
  watch_app_exit(codes);
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "erro 1234\n");

  EXPECT_EQ(end_game_session(*session, kExitRelaunch), kExitRelaunch);
  EXPECT_FALSE(std::filesystem::exists(home / "sessao-aberta.txt"));
  EXPECT_EQ(end_game_session(*session, kExitGpuLost), kExitGpuLost);
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "erro 1234\n");

  // After a fatal error even code 0 is a bad end.
  EXPECT_TRUE(is_good_end(0));
  set_fatal_error_reported();
  EXPECT_FALSE(is_good_end(0));
  EXPECT_FALSE(is_good_end(4));
  end_game_session(*session, kExitOk);
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "erro 1234\n");
}

TEST(SessionMarker, PreviousMarkerForms) {
  ScratchDir dir;
  struct Case {
    std::string marker;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"aberta 0\n", "queda"},       {"  erro +12  \n", "erro"},
      {"saindo 5\n", std::nullopt},  {"aberta\n", std::nullopt},
      {"aberta -3\n", std::nullopt}, {"aberta 99999999999999999999\n", std::nullopt},
      {"aberta 1x\n", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(dir / "sessao-aberta.txt", c.marker);
    const auto previous = read_previous_session_marker(dir.path());
    EXPECT_EQ(previous ? std::optional(previous->label) : std::nullopt, c.label) << c.marker;
  }
  std::filesystem::remove(dir / "sessao-aberta.txt");
  EXPECT_FALSE(read_previous_session_marker(dir.path()));
}

TEST(SessionMarker, LogTailComesFromTheSessionAndIsBounded) {
  ScratchDir dir;
  write_file(dir / "sessao-aberta.txt", "erro 10\n");
  write_file(dir / "registro.log", std::string(10, 'a') + std::string(60000, 'b'));
  auto previous = read_previous_session_marker(dir.path());
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->log_tail, std::string(kPreviousLogTail, 'b'));

  // An offset beyond the end (the log was rotated): from the start of the file.
  write_file(dir / "registro.log", "short");
  EXPECT_EQ(read_previous_session_marker(dir.path())->log_tail, "short");
  // Only the rotated log is left.
  std::filesystem::rename(dir / "registro.log", dir / "registro.1.log");
  EXPECT_EQ(read_previous_session_marker(dir.path())->log_tail, "short");
}

TEST(SessionMarker, UnwritableFolderIsReportedAndIgnored) {
  ScratchDir dir;
  write_file(dir / "blocker", "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  write_session_marker(dir / "blocker" / "home", kMarkerOpen);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("session log: sessao-aberta.txt: ")) << err;
}

TEST(DefaultConfig, WrittenOnlyWhenMissing) {
  ScratchDir dir;
  EXPECT_TRUE(write_default_config(dir / "new" / "home"));
  EXPECT_EQ(read_file(dir / "new" / "home" / "config.ini"), kDefaultConfig);
  write_file(dir / "config.ini", "[mine]\n");
  EXPECT_FALSE(write_default_config(dir.path()));
  EXPECT_EQ(read_file(dir / "config.ini"), "[mine]\n");
}

}  // namespace
}  // namespace zarvok::app
