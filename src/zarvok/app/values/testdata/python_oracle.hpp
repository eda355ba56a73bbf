// Test helper: runs a short script under the system Python and returns its standard output lines.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support.hpp"

namespace zarvok::app::testing {

// Runs `script` with the system Python; its input lines go to standard input. The script text must not hold
// a single quote.
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& input = {}) {
  std::string feed;
  for (const std::string& line : input) feed += line + "\n";
  const zarvok::test_support::ScratchDir dir("values_oracle");
  const std::filesystem::path in_path = dir / "input";
  zarvok::test_support::write_file(in_path, feed);
  const std::string command =
      std::string(ZARVOK_SYSTEM_PYTHON) + " -c '" + script + "' < " + zarvok::test_support::shell_quoted(in_path);
  std::vector<std::string> lines;
  std::istringstream stream(zarvok::test_support::run_command(command).output);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// Hex of the bytes, for passing arbitrary text to the oracle.
inline std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace zarvok::app::testing
