// Test helper: runs a short script under the system Python and returns its standard output lines.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zarvok::app::testing {

// Runs `script` with the system Python; its input lines go to standard input. The script text must not hold
// a single quote.
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& input = {}) {
  std::string feed;
  for (const std::string& line : input) feed += line + "\n";
  char in_path[] = "/tmp/values_oracle_XXXXXX";
  const int fd = mkstemp(in_path);
  if (fd < 0) return {};
  FILE* in = fdopen(fd, "w");
  std::fwrite(feed.data(), 1, feed.size(), in);
  std::fclose(in);
  const std::string command = std::string(ZARVOK_SYSTEM_PYTHON) + " -c '" + script + "' < " + in_path;
  std::vector<std::string> lines;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (pipe) {
      std::string text;
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
      std::istringstream stream(text);
      std::string line;
      while (std::getline(stream, line)) lines.push_back(line);
    }
  }
  std::remove(in_path);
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
