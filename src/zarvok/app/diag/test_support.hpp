// Helpers of the diagnostics tests: running the independent test-log checker and reading test-log files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/test_support.hpp"

namespace zarvok::app::test_support {

using zarvok::test_support::CommandResult;
using zarvok::test_support::read_file;
using zarvok::test_support::run_command;
using zarvok::test_support::shell_quoted;

inline std::string checker() {
  return std::string(ZARVOK_SYSTEM_PYTHON) + " " +
         shell_quoted(std::string(ZARVOK_TEST_DATA_DIR) + "/check_testlog.py");
}

// The keys of every line of a test-log file, in file order, as Python's json module reads them; fails the test
// when a line is not one compact JSON object.
inline std::vector<std::vector<std::string>> python_line_keys(const std::filesystem::path& file) {
  const CommandResult result = run_command(checker() + " lines " + shell_quoted(file) + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::vector<std::string>> keys;
  auto parsed = base::json_parse(result.output);
  if (!parsed || !parsed->is_array()) return keys;
  for (const auto& line : *parsed->as_array()) {
    std::vector<std::string> names;
    for (const auto& key : *line.as_array()) names.push_back(*key.as_string());
    keys.push_back(std::move(names));
  }
  return keys;
}

// The lines of a file as JSON values (our reader).
inline std::vector<base::Json> read_records(const std::filesystem::path& file) {
  std::vector<base::Json> records;
  std::istringstream in(read_file(file));
  std::string line;
  while (std::getline(in, line)) {
    auto parsed = base::json_parse(line);
    EXPECT_TRUE(parsed.has_value()) << line;
    if (parsed) records.push_back(std::move(*parsed));
  }
  return records;
}

inline std::string text_of(const base::Json& record, std::string_view key) {
  const base::Json* value = record.find(key);
  if (value == nullptr) return "<absent>";
  if (value->is_string()) return *value->as_string();
  return base::json_write(*value);
}

// Files of a folder whose names end with `suffix`, sorted.
inline std::vector<std::filesystem::path> files_ending(const std::filesystem::path& folder, std::string_view suffix) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Whether util-linux flock(1) can take the file's lock without waiting.
inline bool flock_free(const std::filesystem::path& file) {
  return run_command("flock -n -x " + shell_quoted(file) + " true 2>&1").status == 0;
}

}  // namespace zarvok::app::test_support
