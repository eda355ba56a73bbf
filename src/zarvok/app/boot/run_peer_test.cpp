// The game executable itself, started as a player or a test script would start it, under a private X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "engine/test_display.hpp"

// After the standard headers: Xlib defines macros such as None and Status.
#include "engine/test_x11.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "zarvok-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempHome() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct GameRun {
  std::optional<int> exit_code;  // none when it did not end by itself in time (it was killed)
  std::string out, err;
};

// The game as a child process, with `args` and this process's environment changed by `env` (an empty value
// removes the variable); standard output and error go to files in `scratch` (to /dev/null when `scratch` is empty).
class GameProcess {
 public:
  GameProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const fs::path& scratch)
      : out_path_(scratch.empty() ? "/dev/null" : scratch / "stdout.txt"),
        err_path_(scratch.empty() ? "/dev/null" : scratch / "stderr.txt") {
    std::vector<std::string> argv = {ZARVOK_GAME_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> arg_ptrs;
    for (auto& a : argv) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) environment.push_back(name + "=" + value);
    }
    std::vector<char*> env_ptrs;
    for (auto& e : environment) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess() { (void)finish(std::chrono::seconds(0)); }

  bool started() const { return pid_ > 0; }
  bool send_signal(int signal) const { return pid_ > 0 && ::kill(pid_, signal) == 0; }

  // Waits for the game to end by itself; past `limit` it is killed.
  GameRun finish(std::chrono::seconds limit) {
    GameRun result;
    if (pid_ <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    while (!ended) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended = true;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    pid_ = 0;
    if (ended && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = read_file(out_path_);
    result.err = read_file(err_path_);
    return result;
  }

 private:
  fs::path out_path_, err_path_;
  pid_t pid_ = 0;
};

// Generous: the sanitizer build starts slowly on a busy machine.
constexpr std::chrono::seconds kRunLimit{120};

GameRun run_game(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& scratch) {
  GameProcess game(args, env, scratch);
  return game.finish(kRunLimit);
}

std::vector<std::string> game_args(const fs::path& home, std::vector<std::string> extra) {
  std::vector<std::string> args = {"--root",   (home / "assets").string(), "--home", home.string(),
                                   "--online", "wss://127.0.0.1:9/ws"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

class GameRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    fs::create_directories(home_.path() / "assets");
    scratch_ = home_.path() / "scratch";
    fs::create_directories(scratch_);
  }
  fs::path marker() const { return home_.path() / "sessao-aberta.txt"; }

  TempHome home_;
  fs::path scratch_;
};

TEST_F(GameRunTest, ScriptedRunEndsAfterItsFramesAndLeavesAGoodSession) {
  zarvok::engine::testing::XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";

  const GameRun run =
      run_game(game_args(home_.path(), {"--frames", "30"}),
               {{"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}, scratch_);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // A new installation gets its config.ini; a good end removes the crash marker.
  const std::string config = read_file(home_.path() / "config.ini");
  EXPECT_NE(config.find("[graphic_setting]"), std::string::npos) << config;
  EXPECT_FALSE(fs::exists(marker())) << read_file(marker());

  // The processor report goes to standard output and into the test log.
  EXPECT_NE(run.out.find("cpu: "), std::string::npos) << run.out;

  // The test log holds one file whose lines are JSON records: the head first, then the notes of the run.
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(home_.path() / "testlog")) {
    if (entry.path().extension() == ".jsonl") logs.push_back(entry.path());
  }
  ASSERT_EQ(logs.size(), 1u);
  std::istringstream lines(read_file(logs.front()));
  std::vector<zarvok::base::Json> records;
  for (std::string line; std::getline(lines, line);) {
    auto record = zarvok::base::json_parse(line);
    ASSERT_TRUE(record.has_value()) << line;
    ASSERT_TRUE(record->is_object()) << line;
    records.push_back(std::move(*record));
  }
  ASSERT_FALSE(records.empty());
  const zarvok::base::Json* kind = records.front().find("k");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(*kind->as_string(), "head");
  bool cpu_note = false;
  for (const auto& record : records) {
    const auto* k = record.find("k");
    const auto* x = record.find("x");
    if (k && x && k->as_string() && *k->as_string() == "cpu" && x->as_string()) {
      cpu_note = x->as_string()->starts_with("cpu: ");
    }
  }
  EXPECT_TRUE(cpu_note);
}

// The game's window once it is on the display, or none when it did not appear in time.
std::optional<unsigned long> wait_for_window() {
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto found = zarvok::engine::testing::run_tool({"xdotool", "search", "--name", "^Zarvok$"})) {
      return std::stoul(*found);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// How a player's run looks after it ended well: exit code 0, no marker, the window's place stored for the next
// start.
void expect_good_end_with_place_kept(const GameRun& run, const fs::path& home) {
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists(home / "sessao-aberta.txt")) << read_file(home / "sessao-aberta.txt");
  const std::string config = read_file(home / "config.ini");
  EXPECT_NE(config.find("[zarvok_display]"), std::string::npos) << config;
  EXPECT_NE(config.find("window_width = 1280"), std::string::npos) << config;
  EXPECT_NE(config.find("window_height = 720"), std::string::npos) << config;
}

TEST_F(GameRunTest, ClosingTheWindowEndsAPlayersRunWellAndKeepsItsPlace) {
  zarvok::engine::testing::XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";

  GameProcess game(game_args(home_.path(), {}),
                   {{"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}, scratch_);
  ASSERT_TRUE(game.started());
  const auto window = wait_for_window();
  ASSERT_TRUE(window.has_value()) << game.finish(std::chrono::seconds(0)).err;
  // While it runs the session is open.
  EXPECT_TRUE(read_file(marker()).starts_with("aberta ")) << read_file(marker());

  ASSERT_TRUE(zarvok::engine::testing::send_close_request(*window));
  expect_good_end_with_place_kept(game.finish(kRunLimit), home_.path());
}

// Ctrl-C, the end of the desktop session and `kill` end the game as closing its window does.
TEST_F(GameRunTest, StopSignalsEndAPlayersRunLikeClosingTheWindow) {
  zarvok::engine::testing::XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";

  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    const fs::path home = home_.path() / (signal == SIGTERM ? "term" : "int");
    fs::create_directories(home / "assets");
    GameProcess game(game_args(home, {}),
                     {{"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}, scratch_);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(wait_for_window().has_value()) << game.finish(std::chrono::seconds(0)).err;
    EXPECT_TRUE(read_file(home / "sessao-aberta.txt").starts_with("aberta "));

    ASSERT_TRUE(game.send_signal(signal));
    expect_good_end_with_place_kept(game.finish(kRunLimit), home);
  }
}

// Under a file-size limit a write past it fails and is reported like a full disk; the limit's signal does not
// end the game. (The game's output goes to a device here: only the files of its home are limited.)
TEST_F(GameRunTest, FileSizeLimitDoesNotEndTheGame) {
  zarvok::engine::testing::XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";

  // Room for the marker and the default config.ini, not for the test log.
  constexpr rlim_t kLimit = 200;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlimit small{kLimit, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<GameProcess> game;
  game.emplace(game_args(home_.path(), {"--frames", "5"}),
               std::map<std::string, std::string>{
                   {"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}},
               fs::path());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);  // the limit is the child's only
  ASSERT_TRUE(game->started());
  const GameRun run = game->finish(kRunLimit);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(read_file(home_.path() / "config.ini").find("[graphic_setting]"), 0u);
  // The test log was cut at the limit, not past it.
  std::uintmax_t largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home_.path() / "testlog")) {
    if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
  }
  EXPECT_LE(largest, kLimit);
}

TEST_F(GameRunTest, RejectedCommandLineEndsWithCodeOneBeforeTouchingTheHome) {
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--frames", "0"}, "zarvok: invalid frame count"},
      {{"--backend", "d3d11"}, "zarvok: unknown graphics API d3d11"},
      {{"--bogus", "1"}, "zarvok: unknown native option --bogus"},
  };
  for (const auto& c : cases) {
    const GameRun run = run_game(game_args(home_.path(), c.extra), {{"DISPLAY", ""}}, scratch_);
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(marker())) << c.message;
    EXPECT_FALSE(fs::exists(home_.path() / "config.ini")) << c.message;
  }
}

TEST_F(GameRunTest, WithoutADisplayTheRunFailsAndTheMarkerSaysError) {
  const GameRun run = run_game(game_args(home_.path(), {"--frames", "30"}),
                               {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}}, scratch_);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("no window system"), std::string::npos) << run.err;
  EXPECT_TRUE(read_file(marker()).starts_with("erro ")) << read_file(marker());
}

}  // namespace
