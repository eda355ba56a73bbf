// Helpers shared by the diagnostics tests: a scratch folder, files, and running the independent checkers.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace zarvok::app::test_support {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvok-diag-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command, collecting its standard output (and standard error).
inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline std::string checker() {
  return std::string(ZARVOK_SYSTEM_PYTHON) + " " +
         shell_quoted(std::string(ZARVOK_TEST_DATA_DIR) + "/check_testlog.py");
}

// The keys of every line of a test-log file, in file order, as Python's json module reads them; fails the test
// when a line is not one compact JSON object.
inline std::vector<std::vector<std::string>> python_line_keys(const std::filesystem::path& file) {
  const CommandResult result = run_command(checker() + " lines " + shell_quoted(file));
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
  return run_command("flock -n -x " + shell_quoted(file) + " true").status == 0;
}

}  // namespace zarvok::app::test_support
