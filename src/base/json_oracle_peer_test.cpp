// Python's json module as an independent reader and writer: it makes random documents, we read and rewrite
// them, and it checks our texts (see testdata/json_oracle.py).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace zarvok::base {
namespace {

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult run(const std::string& command) {
  CommandResult r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) r.output.append(buf, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> read_frames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string data = ss.str();
  std::vector<std::string> frames;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) break;
    const std::size_t n = std::stoul(data.substr(pos, nl - pos));
    frames.push_back(data.substr(nl + 1, n));
    pos = nl + 1 + n + 1;
  }
  return frames;
}

void append_frame(std::string& out, std::string_view frame) {
  out += fmt::format("{}\n", frame.size());
  out += frame;
  out += '\n';
}

TEST(JsonOracle, PythonDocumentsSurviveOurReadAndWrite) {
  const std::string script = std::string(ZARVOK_TEST_DATA_DIR) + "/json_oracle.py";
  std::string dir = testing::TempDir() + "json_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);

  for (int seed : {1, 2, 3}) {
    const std::string docs = fmt::format("{}/docs{}", dir, seed);
    const std::string ours = fmt::format("{}/ours{}", dir, seed);
    const CommandResult generated =
        run(fmt::format("{} '{}' generate {} 100 '{}'", ZARVOK_SYSTEM_PYTHON, script, seed, docs));
    ASSERT_EQ(generated.status, 0) << generated.output;

    const std::vector<std::string> frames = read_frames(docs);
    ASSERT_EQ(frames.size(), 100u);
    std::string rewritten;
    JsonWriteOptions ascii;
    ascii.ensure_ascii = true;
    for (const std::string& doc : frames) {
      auto value = json_parse(doc, JsonReadOptions{.refuse_duplicate_keys = true});
      if (!value) {
        append_frame(rewritten, "ERROR: " + value.error().to_string());
        append_frame(rewritten, "ERROR: " + value.error().to_string());
        continue;
      }
      append_frame(rewritten, json_write(*value));
      append_frame(rewritten, json_write(*value, ascii));
    }
    std::ofstream(ours, std::ios::binary) << rewritten;

    const CommandResult checked = run(fmt::format("{} '{}' check '{}' '{}'", ZARVOK_SYSTEM_PYTHON, script, docs, ours));
    EXPECT_EQ(checked.status, 0) << "seed " << seed << ":\n" << checked.output;
    std::remove(docs.c_str());
    std::remove(ours.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace zarvok::base
