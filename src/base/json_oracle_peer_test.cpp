// Python's json module as an independent reader and writer: it makes random documents, we read and rewrite
// them, and it checks our texts (see testdata/json_oracle.py).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/test_support.hpp"

namespace zarvok::base {
namespace {

std::vector<std::string> read_frames(const std::string& path) {
  const std::string data = test_support::read_file(path);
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
  const test_support::ScratchDir dir("json_oracle");

  for (int seed : {1, 2, 3}) {
    const std::string docs = (dir / fmt::format("docs{}", seed)).string();
    const std::string ours = (dir / fmt::format("ours{}", seed)).string();
    const test_support::CommandResult generated = test_support::run_command(
        fmt::format("{} '{}' generate {} 100 '{}' 2>&1", ZARVOK_SYSTEM_PYTHON, script, seed, docs));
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
    test_support::write_file(ours, rewritten);

    const test_support::CommandResult checked = test_support::run_command(
        fmt::format("{} '{}' check '{}' '{}' 2>&1", ZARVOK_SYSTEM_PYTHON, script, docs, ours));
    EXPECT_EQ(checked.status, 0) << "seed " << seed << ":\n" << checked.output;
  }
}

}  // namespace
}  // namespace zarvok::base
