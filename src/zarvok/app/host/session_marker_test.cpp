#include "zarvok/app/host/session_marker.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  // Left by writers that were killed mid-write: gone after the start, unless their process still runs.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::vector<std::string> dead_temps = {".zarvok-settings-" + std::to_string(dead) + "-4.tmp",
                                               "sessao-aberta.txt.tmp-" + std::to_string(dead) + "-0"};
  const std::string live_temp = ".zarvok-settings-" + std::to_string(::getpid()) + "-0.tmp";
  for (const auto& name : dead_temps) write_file(home / name, "partial");
  write_file(home / live_temp, "partial");

  const std::vector<std::string> args = {"--root",  (dir / "assets").string(), "--home", home.string(), "--online",
                                         "wss://gw"};
  auto session = begin_game_session(args);
  ASSERT_TRUE(session) << session.error().text();
  ASSERT_TRUE(session->previous);
  EXPECT_EQ(session->previous->label, "queda");
  EXPECT_EQ(session->previous->log_tail, std::string(234, 'l'));  // the previous session's own lines
  EXPECT_EQ(read_file(home / "sessao-aberta.txt"), "aberta 1234\n");
  EXPECT_TRUE(session->config_created);
  EXPECT_EQ(read_file(home / "config.ini"), kDefaultConfig);
  EXPECT_EQ(ini_get_int(session->config, "graphic_setting", "zarvok_grass"), 1);
  for (const auto& name : dead_temps) EXPECT_FALSE(std::filesystem::exists(home / name)) << name;
  EXPECT_EQ(read_file(home / live_temp), "partial");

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

// Names that hold something other than a regular file are neither waited on, replaced nor deleted.
TEST(SessionMarker, ForeignMarkerIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& marker);
    std::string report;
  };
  const std::vector<Case> cases = {
      {"named pipe", [](const std::filesystem::path& marker) { ASSERT_EQ(::mkfifo(marker.c_str(), 0644), 0); },
       "not a regular file"},
      {"folder", [](const std::filesystem::path& marker) { std::filesystem::create_directory(marker); },
       "not a regular file"},
      {"symbolic link",
       [](const std::filesystem::path& marker) {
         write_file(marker.parent_path() / "elsewhere.txt", "aberta 5\n");
         std::filesystem::create_symlink("elsewhere.txt", marker);
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const auto marker = dir / "sessao-aberta.txt";
    c.make(marker);
    const auto type = std::filesystem::symlink_status(marker).type();

    ::testing::internal::CaptureStderr();
    write_session_marker(dir.path(), kMarkerOpen);
    end_session_marker(dir.path(), false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "session log: sessao-aberta.txt: " + c.report + "\n") << c.name;
    EXPECT_EQ(std::filesystem::symlink_status(marker).type(), type) << c.name;
    // Read without waiting; a link is still read through, as it always was.
    EXPECT_EQ(read_previous_session_marker(dir.path()).has_value(), type == std::filesystem::file_type::symlink)
        << c.name;
  }
  // The session log as a pipe: the previous session is still reported, without its lines.
  ScratchDir dir;
  write_file(dir / "sessao-aberta.txt", "erro 0\n");
  ASSERT_EQ(::mkfifo((dir / "registro.log").c_str(), 0644), 0);
  const auto previous = read_previous_session_marker(dir.path());
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->label, "erro");
  EXPECT_EQ(previous->log_tail, "");
}

// A write that fails part way (here the file-size limit, as a full disk would) keeps the previous marker whole.
TEST(SessionMarker, FailedWriteKeepsThePreviousMarker) {
  ScratchDir dir;
  write_file(dir / "sessao-aberta.txt", "aberta 0\n");
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err_pipe[1], 2);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{3, 3};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    write_session_marker(dir.path(), kMarkerLeaving);
    ::_exit(0);
  }
  ::close(err_pipe[1]);
  ASSERT_GT(child, 0);
  std::string err;
  char buffer[512];
  for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;)
    err.append(buffer, static_cast<std::size_t>(n));
  ::close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(dir / "sessao-aberta.txt"), "aberta 0\n");
  EXPECT_EQ(err, "session log: sessao-aberta.txt: File too large\n");
  // Nothing of the failed attempt is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, std::vector<std::string>{"sessao-aberta.txt"});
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
