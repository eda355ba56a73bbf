#include "zarvok/app/host/game_start.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/test_support.hpp"
#include "zarvok/app/host/preferences_file.hpp"

namespace zarvok::app {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// The warnings of one call, as the default sink would print them.
class CapturedLog {
 public:
  CapturedLog() {
    previous_ = base::set_log_sink(
        [this](const base::LogRecord& record) { lines_.push_back(base::format_log_record(record)); });
  }
  ~CapturedLog() { base::set_log_sink(previous_); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  base::LogSink previous_;
  std::vector<std::string> lines_;
};

// A config.ini that cannot be read gives default settings with a warning, and stays as it is.
TEST(GameStart, UnreadableConfigGivesDefaultsAndIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& config);
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"named pipe", [](const std::filesystem::path& config) { ASSERT_EQ(::mkfifo(config.c_str(), 0644), 0); },
       "cannot read configuration: not a regular file"},
      {"folder", [](const std::filesystem::path& config) { std::filesystem::create_directory(config); },
       "cannot read configuration: not a regular file"},
      {"too large",
       [](const std::filesystem::path& config) { write_file(config, std::string(kPreferencesSizeLimit + 1, '#')); },
       "configuration exceeds limit"},
      {"link to nothing",
       [](const std::filesystem::path& config) { std::filesystem::create_symlink("../gone/config.ini", config); },
       std::string(kLinkToNoFile)},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    const auto config = home / "config.ini";
    c.make(config);
    const auto type = std::filesystem::symlink_status(config).type();

    CapturedLog log;
    EXPECT_EQ(read_start_config(config), "") << c.name;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN zarvok::app: " + config.string() + ": " + c.reason +
                                                    "; the settings start on their defaults"})
        << c.name;
    EXPECT_EQ(std::filesystem::symlink_status(config).type(), type) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "gone")) << c.name;
  }
}

TEST(GameStart, ReadableConfigIsReadWithoutWarning) {
  ScratchDir dir;
  write_file(dir / "config.ini", "[a]\nx = 1\n");
  std::filesystem::create_symlink("config.ini", dir / "link.ini");
  CapturedLog log;
  EXPECT_EQ(read_start_config(dir / "config.ini"), "[a]\nx = 1\n");
  EXPECT_EQ(read_start_config(dir / "link.ini"), "[a]\nx = 1\n");
  EXPECT_EQ(read_start_config(dir / "missing.ini"), "");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace zarvok::app
