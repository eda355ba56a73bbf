// The INI reader and the preferences writer checked against the standard library's INI parser of the system
// Python, on the cases where both dialects agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/test_support.hpp"
#include "zarvok/app/host/preferences_file.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// What the oracle found in each file, or an empty value when it could not run.
base::Json oracle(const std::vector<std::filesystem::path>& files) {
  std::string command = std::string(ZARVOK_SYSTEM_PYTHON) + " " + ZARVOK_TEST_DATA_DIR + "/ini_oracle.py";
  for (const auto& file : files) command += " '" + file.string() + "'";
  const test_support::CommandResult result = test_support::run_command(command);
  if (result.status != 0) return {};
  auto json = base::json_parse(result.output);
  return json ? *json : base::Json{};
}

// Every section and key the oracle found reads the same through our reader, and the section lists agree.
void expect_same_reading(const std::string& text, const base::Json& expected) {
  ASSERT_TRUE(expected.is_object()) << text;
  ASSERT_EQ(expected.find("error"), nullptr) << text << base::json_write(expected);
  const IniDocument doc = ini_parse(text);
  EXPECT_FALSE(doc.malformed) << text;
  std::size_t sections = 0;
  for (const auto& [name, _] : doc.sections) sections += name != "DEFAULT";
  EXPECT_EQ(sections, expected.size()) << text;
  for (const base::JsonMember& section : *expected.as_object()) {
    for (const base::JsonMember& entry : *section.value.as_object()) {
      EXPECT_EQ(ini_get_raw(doc, section.key, entry.key), *entry.value.as_string())
          << text << "\n[" << section.key << "] " << entry.key;
    }
  }
}

TEST(IniOracle, CommonCasesReadAlike) {
  const std::vector<std::string> texts = {
      "[a]\nx = 1\n[b]\ny: 2\n[a]\nz=3\nx = 4\n",
      "[DEFAULT]\nshared = yes\nq = 1\n[a]\nq = 2\n[b]\nother = v\n",
      "[s]\nlong = first\n  second\n\tthird line\nnext = n\n",
      "[s]\na=b=c\nurl: x=y\nk : v = w\nempty =\nspaced   =   value with  spaces   \n",
      "[Graphic]\nCamelKey = 1\ncamelkey = 2\n[graphic]\nCamelKey = 3\n",
      "# comment\n; another\n\n[s]\n# inside\n; inside\nk = v\n\n\n",
      "\xEF\xBB\xBF[bom]\r\nk = v\r\nsecond = 2\r\n",
      "[s t]\nkey with spaces = v\n[ü]\nchave = ação\n",
  };
  ScratchDir dir;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    files.push_back(dir / ("case" + std::to_string(i) + ".ini"));
    write_file(files.back(), texts[i]);
  }
  const base::Json found = oracle(files);
  ASSERT_TRUE(found.is_object()) << "the Python oracle did not run";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    expect_same_reading(texts[i], *found.find(files[i].string()));
  }
}

TEST(IniOracle, PreferenceWritesChangeOnlyTheirLinesAndReadBack) {
  ScratchDir dir;
  const std::filesystem::path config = dir / "config.ini";
  const std::string original =
      "\xEF\xBB\xBF; player settings\r\n[graphic_setting]\r\ngraphic_quality=2\r\nfps_limit_pc = 60\r\n\r\n"
      "[sound_setting]\r\nmusic = 80\r\n  (loud)\r\n# end\r\n[keyboard_setting]\r\njump = 32\r\n";
  write_file(config, original);
  ASSERT_TRUE(update_preferences_file(config, {PreferenceEdit::set("graphic_setting", "fps_limit_pc", "144"),
                                               PreferenceEdit::set("sound_setting", "voice", "50"),
                                               PreferenceEdit::remove_key("keyboard_setting", "jump"),
                                               PreferenceEdit::set("zarvok_pc", "auto_config", "1")}));
  const std::string written = read_file(config);
  EXPECT_EQ(written,
            "\xEF\xBB\xBF; player settings\r\n[graphic_setting]\r\ngraphic_quality=2\r\nfps_limit_pc = 144\r\n\r\n"
            "[sound_setting]\r\nmusic = 80\r\n  (loud)\r\n# end\r\nvoice = 50\r\n[keyboard_setting]\r\n"
            "[zarvok_pc]\r\nauto_config = 1\r\n");
  const base::Json found = oracle({config});
  ASSERT_TRUE(found.is_object()) << "the Python oracle did not run";
  expect_same_reading(written, *found.find(config.string()));
  const IniDocument doc = ini_parse(written);
  EXPECT_EQ(ini_get(doc, "sound_setting", "music"), "80\n(loud)");
  EXPECT_EQ(ini_get_int(doc, "graphic_setting", "fps_limit_pc"), 144);
}

}  // namespace
}  // namespace zarvok::app
