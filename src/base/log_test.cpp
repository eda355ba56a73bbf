#include "base/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvok::base {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_log_sink([this](const LogRecord& r) { lines.push_back(format_log_record(r)); });
  }
  void TearDown() override { set_log_sink(previous_); }
  std::vector<std::string> lines;

 private:
  LogSink previous_;
};

TEST_F(LogTest, TaggedRecordsCarryLevelAndTargetLinesStayAsWritten) {
  log_warn("zarvok::fs", "cache off: {}", "memory guard");
  log(LogLevel::error, "zarvok_engine", "Encountered an error in system `x`: y");
  log_line(LogLevel::warn, "zarvok::diag", "testlog: cannot write");
  EXPECT_EQ(lines, (std::vector<std::string>{"WARN zarvok::fs: cache off: memory guard",
                                             "ERROR zarvok_engine: Encountered an error in system `x`: y",
                                             "testlog: cannot write"}));
}

TEST_F(LogTest, LevelsFollowTheLongestTargetPrefix) {
  set_log_level("test_levels", LogLevel::warn);
  set_log_level("test_levels::loud", LogLevel::debug);
  struct Case {
    LogLevel level;
    std::string_view target;
    bool passes;
  };
  const Case cases[] = {
      {LogLevel::warn, "test_levels", true},           {LogLevel::info, "test_levels", false},
      {LogLevel::info, "test_levels::cache", false},   {LogLevel::debug, "test_levels::loud", true},
      {LogLevel::debug, "test_levels::loud::x", true}, {LogLevel::trace, "test_levels::loud", false},
      {LogLevel::info, "test_levelsX", true},          {LogLevel::trace, "other", true},
  };
  for (const auto& c : cases) {
    lines.clear();
    EXPECT_EQ(log_enabled(c.level, c.target), c.passes) << c.target;
    log_line(c.level, c.target, "x");
    EXPECT_EQ(lines.size(), c.passes ? 1u : 0u) << c.target;
  }
}

}  // namespace
}  // namespace zarvok::base
