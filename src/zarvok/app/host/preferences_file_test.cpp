#include "zarvok/app/host/preferences_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/test_support.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {
namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;
using Edits = std::vector<PreferenceEdit>;

std::string merge_ok(std::string_view text, const Edits& edits) {
  auto merged = merge_preferences(text, edits);
  EXPECT_TRUE(merged.has_value()) << (merged ? "" : merged.error().text());
  return merged.value_or("");
}

TEST(MergePreferences, PlacesEdits) {
  struct Case {
    const char* name;
    std::string before;
    Edits edits;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"new file",
       "",
       {PreferenceEdit::set("graphic_setting", "fps_limit_pc", "60")},
       "[graphic_setting]\nfps_limit_pc = 60\n"},
      {"crlf kept", "[a]\r\nx = 1", {PreferenceEdit::set("a", "y", "2")}, "[a]\r\nx = 1\r\ny = 2\r\n"},
      {"before next header, after blank",
       "[a]\nx = 1\n\n[b]\nq = 0\n",
       {PreferenceEdit::set("a", "z", "3")},
       "[a]\nx = 1\n\nz = 3\n[b]\nq = 0\n"},
      {"first occurrence rewritten, later ones and continuations go",
       "[a]\nk=1\n  more\n# keep\n\nk : 2\nj = 0\n",
       {PreferenceEdit::set("a", "k", "9")},
       "[a]\nk = 9\n# keep\n\nj = 0\n"},
      {"section occurring twice removed",
       "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n",
       {PreferenceEdit::remove_section("a")},
       "[b]\ny=2\n"},
      {"absent key removal changes nothing", "[a]\nx=1\n", {PreferenceEdit::remove_key("a", "nope")}, "[a]\nx=1\n"},
      {"remove key with continuation", "[a]\nx=1\n  cont\ny=2\n", {PreferenceEdit::remove_key("a", "x")}, "[a]\ny=2\n"},
      {"appended section after a missing line feed",
       "[a]\nx=1",
       {PreferenceEdit::set("b", "k", "v")},
       "[a]\nx=1\n[b]\nk = v\n"},
      {"text ending inside the section",
       "[b]\ny=2\n[a]\nx=1",
       {PreferenceEdit::set("a", "k", "v")},
       "[b]\ny=2\n[a]\nx=1\nk = v\n"},
      {"same key in another section untouched",
       "[a]\nk=1\n[b]\nk=2\n",
       {PreferenceEdit::set("b", "k", "3")},
       "[a]\nk=1\n[b]\nk = 3\n"},
      {"section reopened: goes before the header after its last occurrence",
       "[a]\nx=1\n[b]\n[a]\ny=2\n; tail\n[c]\n",
       {PreferenceEdit::set("a", "z", "3")},
       "[a]\nx=1\n[b]\n[a]\ny=2\n; tail\nz = 3\n[c]\n"},
      {"edits apply in order",
       "",
       {PreferenceEdit::set("a", "x", "1"), PreferenceEdit::set("a", "x", "2"), PreferenceEdit::set("a", "y", "3"),
        PreferenceEdit::remove_key("a", "x")},
       "[a]\ny = 3\n"},
      {"lower-case default is an ordinary section",
       "",
       {PreferenceEdit::set("default", "k", "v")},
       "[default]\nk = v\n"},
      {"byte order marks open a header only at the start of the text",
       "\xEF\xBB\xBF[a]\nx=1\n\xEF\xBB\xBF[b]=t\n",
       {PreferenceEdit::set("b", "k", "v")},
       "\xEF\xBB\xBF[a]\nx=1\n\xEF\xBB\xBF[b]=t\n[b]\nk = v\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_ok(c.before, c.edits), c.after) << c.name;
}

TEST(MergePreferences, RefusesInvalidEditsAndTexts) {
  struct Case {
    std::string text;
    Edits edits;
    std::string error;
  };
  const std::string too_long(kPreferencesSizeLimit + 1, '#');
  const std::vector<Case> cases = {
      {"", {PreferenceEdit::set("DEFAULT", "k", "v")}, "invalid preference section"},
      {"", {PreferenceEdit::set("a]", "k", "v")}, "invalid preference section"},
      {"", {PreferenceEdit::set(" a", "k", "v")}, "invalid preference section"},
      {"", {PreferenceEdit::set(std::string(257, 's'), "k", "v")}, "invalid preference section"},
      {"",
       {PreferenceEdit::set("a", "x", "1"), PreferenceEdit::set("a", "k", "two\nlines")},
       "invalid preference entry"},
      {"", {PreferenceEdit::set("a", "#k", "v")}, "invalid preference entry"},
      {"", {PreferenceEdit::set("a", "REM", "v")}, "invalid preference entry"},
      {"", {PreferenceEdit::set("a", "rem note", "v")}, "invalid preference entry"},
      {"", {PreferenceEdit::remove_key("a", "rEm")}, "invalid preference entry"},
      {"", {PreferenceEdit::set("a", "k=", "v")}, "invalid preference entry"},
      {"", {PreferenceEdit::remove_key("a", "")}, "invalid preference entry"},
      {"", {PreferenceEdit::set("a", "k", std::string("nul\0", 4))}, "invalid preference entry"},
      {"stray = 1\n[a]\n", {PreferenceEdit::set("a", "k", "v")}, "cannot edit invalid configuration"},
      {too_long, {PreferenceEdit::set("a", "k", "v")}, "cannot edit invalid configuration"},
      {std::string(kPreferencesSizeLimit - 4, '#'),
       {PreferenceEdit::set("a", "k", "v")},
       "configuration exceeds limit"},
  };
  for (const Case& c : cases) {
    auto merged = merge_preferences(c.text, c.edits);
    ASSERT_FALSE(merged.has_value()) << c.error;
    EXPECT_EQ(merged.error(), (HostError{HostError::Kind::ConfigInvalid, c.error}));
  }
  // Accepted: a key of 256 bytes, "remark", a value holding "=".
  EXPECT_TRUE(merge_preferences("", {PreferenceEdit::set("a", std::string(256, 'k'), "v")}).has_value());
  EXPECT_EQ(merge_ok("", {PreferenceEdit::set("a", "remark", "x=y")}), "[a]\nremark = x=y\n");
}

TEST(SectionHeaderName, Forms) {
  EXPECT_EQ(section_header_name("[a] x\n"), "a");
  EXPECT_EQ(section_header_name("\xEF\xBB\xBF\xEF\xBB\xBF[ b ]"), " b ");
  EXPECT_EQ(section_header_name("[]"), std::nullopt);
  EXPECT_EQ(section_header_name("[open"), std::nullopt);
  EXPECT_EQ(section_header_name(" [a]"), std::nullopt);
}

TEST(ReplayOptions, OnlyAnObjectCounts) {
  EXPECT_EQ(base::json_write(read_replay_options("[replay_setting]\noptions = {\"speed\": 2, \"a\": [1]}\n")),
            R"({"speed":2,"a":[1]})");
  for (const char* text : {"[replay_setting]\noptions = [1, 2]\n", "[replay_setting]\noptions = {bad\n",
                           "[replay_setting]\nother = {}\n", "junk\n[replay_setting]\noptions = {}\n", ""}) {
    EXPECT_EQ(base::json_write(read_replay_options(text)), "{}") << text;
  }
}

class PreferencesFileTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::filesystem::path config = dir / "config.ini";

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PreferencesFileTest, CreatesAndEditsInPlaceLeavingNoTemporaryFile) {
  ASSERT_TRUE(update_preferences_file(config, {PreferenceEdit::set("graphic_setting", "fps_limit_pc", "60")}));
  EXPECT_EQ(read_file(config), "[graphic_setting]\nfps_limit_pc = 60\n");

  write_file(config, "\xEF\xBB\xBF# mine\r\n[graphic_setting]\r\nfps_limit_pc=30\r\nzarvok_grass = 1\r\n");
  ::chmod(config.c_str(), 0600);
  ASSERT_TRUE(update_preferences_file(config, {PreferenceEdit::set("graphic_setting", "fps_limit_pc", "120")}));
  EXPECT_EQ(read_file(config), "\xEF\xBB\xBF# mine\r\n[graphic_setting]\r\nfps_limit_pc = 120\r\nzarvok_grass = 1\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file's permissions survive the replacement
  // Only the side file of the editors' lock stays beside it.
  EXPECT_EQ(names(), (std::vector<std::string>{"config.ini", "config.ini.lock"}));
}

TEST_F(PreferencesFileTest, UnchangedTextIsNotWritten) {
  write_file(config, "[a]\nx = 1\nrem note = 2\n");
  struct stat before {};
  ASSERT_EQ(::stat(config.c_str(), &before), 0);
  EXPECT_TRUE(update_preferences_file(config, {PreferenceEdit::remove_key("a", "nope")}));
  // A key whose first word is "rem" cannot be in the file (its line is a comment): removing one is a no-op.
  EXPECT_TRUE(update_preferences_file(config, {PreferenceEdit::remove_key("a", "rem note")}));
  EXPECT_TRUE(update_preferences_file(config, {PreferenceEdit::remove_key("a", "Rem\tnote")}));
  EXPECT_TRUE(update_preferences_file(config, {PreferenceEdit::set("a", "x", "1")}));  // already "x = 1"
  EXPECT_TRUE(update_preferences_file(config, {}));
  struct stat after {};
  ASSERT_EQ(::stat(config.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a replacement would bring a new inode
}

TEST_F(PreferencesFileTest, RefusesBadFiles) {
  write_file(config, "[a]\nname = \xFF\n");
  EXPECT_EQ(update_preferences_file(config, {PreferenceEdit::set("a", "k", "v")}).error(),
            (HostError{HostError::Kind::ConfigInvalid, "configuration is not UTF-8"}));
  write_file(config, std::string(kPreferencesSizeLimit + 1, '#'));
  EXPECT_EQ(update_preferences_file(config, {PreferenceEdit::set("a", "k", "v")}).error(),
            (HostError{HostError::Kind::ConfigRead, "configuration exceeds limit"}));
  write_file(config, "[a]\n");
  ::chmod(config.c_str(), 0444);
  EXPECT_EQ(update_preferences_file(config, {PreferenceEdit::set("a", "k", "v")}).error(),
            (HostError{HostError::Kind::ConfigWrite, "configuration is read-only"}));
  std::filesystem::create_directory(dir / "folder.ini");
  auto error = update_preferences_file(dir / "folder.ini", {PreferenceEdit::set("a", "k", "v")});
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().kind, HostError::Kind::ConfigRead);
  EXPECT_TRUE(error.error().text().starts_with("cannot read configuration: ")) << error.error().text();
}

TEST_F(PreferencesFileTest, ConcurrentChangeIsDetected) {
  write_file(config, "[a]\nx = 1\n");
  auto result = write_file_atomic(config, std::string_view("[a]\nx = 0\n"), "[a]\nx = 2\n");
  ASSERT_FALSE(result);
  const HostError changed{HostError::Kind::ConfigChanged, "configuration changed concurrently; retry the edit"};
  EXPECT_EQ(result.error(), changed);
  EXPECT_EQ(read_file(config), "[a]\nx = 1\n");
  // A file that appeared although the caller found none, and one that vanished.
  EXPECT_EQ(write_file_atomic(config, std::nullopt, "x").error(), changed);
  EXPECT_EQ(write_file_atomic(dir / "gone.ini", std::string_view("x"), "y").error(),
            (HostError{HostError::Kind::ConfigWrite, "No such file or directory"}));
  EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
}

TEST_F(PreferencesFileTest, SymbolicLinkIsKept) {
  std::filesystem::create_directory(dir / "real");
  write_file(dir / "real" / "config.ini", "[a]\nx = 1\n");
  std::filesystem::create_symlink("real/config.ini", config);
  ASSERT_TRUE(update_preferences_file(config, {PreferenceEdit::set("a", "x", "2")}));
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  EXPECT_EQ(read_file(dir / "real" / "config.ini"), "[a]\nx = 2\n");
}

TEST_F(PreferencesFileTest, LinkThatLeadsToNoRegularFileIsRefused) {
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::filesystem::path link_target;
    std::filesystem::path must_not_exist;
  };
  const std::vector<Case> cases = {
      {"dangling link", dir / "elsewhere" / "config.ini", dir / "elsewhere"},
      {"dangling link in the same folder", "missing.ini", dir / "missing.ini"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(config);
    std::filesystem::create_symlink(c.link_target, config);
    auto result = update_preferences_file(config, {PreferenceEdit::set("a", "k", "v")});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), (HostError{HostError::Kind::ConfigWrite, std::string(kLinkToNoFile)})) << c.name;
    EXPECT_FALSE(std::filesystem::exists(c.must_not_exist)) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(config)) << c.name;
  }
  // A link to a folder: nothing is made inside it.
  std::filesystem::remove(config);
  std::filesystem::create_symlink("folder", config);
  EXPECT_EQ(write_file_atomic(config, std::nullopt, "[a]\n").error().text(), kLinkToNoFile);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

// Several processes edit one file at once, each its own keys: every edit reported as saved is in the file.
TEST_F(PreferencesFileTest, EditorsInSeveralProcessesLoseNoEdit) {
  constexpr int kWriters = 8;
  constexpr int kEditsEach = 15;
  ASSERT_TRUE(update_preferences_file(config, {PreferenceEdit::set("shared", "start", "0")}));
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kEditsEach; ++i) {
        const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
        if (!update_preferences_file(config, {PreferenceEdit::set("shared", key, std::to_string(i))})) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failed edit";
  }
  const IniDocument doc = ini_parse(read_file(config));
  int missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEditsEach; ++i) {
      const auto value = ini_get(doc, "shared", "w" + std::to_string(w) + "_" + std::to_string(i));
      if (value != std::to_string(i)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

TEST_F(PreferencesFileTest, TemporaryFilesOfDeadWritersAreRemoved) {
  // A process id that is certainly free: a child that has ended and was reaped.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string live = std::to_string(::getpid());
  const std::string gone = std::to_string(dead);

  const std::vector<std::string> removed = {".zarvok-settings-" + gone + "-0.tmp",
                                            ".zarvok-settings-" + gone + "-17.tmp"};
  const std::vector<std::string> kept = {
      ".zarvok-settings-" + live + "-0.tmp",  // its writer still runs
      ".zarvok-settings-" + gone + ".tmp",    // not the shape of a temporary name
      ".zarvok-settings-x-1.tmp",
      ".zarvok-settings-" + gone + "-1.tmp.keep",
      "config.ini",
  };
  for (const auto& name : removed) write_file(dir / name, "partial");
  for (const auto& name : kept) write_file(dir / name, "keep");
  std::filesystem::create_directory(dir / (".zarvok-settings-" + gone + "-2.tmp"));
  std::filesystem::create_symlink("config.ini", dir / (".zarvok-settings-" + gone + "-3.tmp"));

  remove_dead_writers_files(dir.path(), kSettingsTemporaryPrefix, kSettingsTemporarySuffix);
  for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_file(dir / name), "keep") << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / (".zarvok-settings-" + gone + "-2.tmp")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / (".zarvok-settings-" + gone + "-3.tmp")));
}

TEST_F(PreferencesFileTest, TemporaryFileThatCannotBeCreated) {
  write_file(dir / "plain", "a file, not a folder");
  auto result = write_file_atomic(dir / "plain" / "config.ini", std::nullopt, "[a]\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (HostError{HostError::Kind::ConfigWrite, "cannot prepare configuration: Not a directory"}));
  // A link that points at itself is refused rather than replaced by a plain file.
  std::filesystem::create_symlink("loop.ini", dir / "loop.ini");
  EXPECT_EQ(write_file_atomic(dir / "loop.ini", std::nullopt, "[a]\n").error(),
            (HostError{HostError::Kind::ConfigWrite, "Too many levels of symbolic links"}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop.ini"));
}

TEST_F(PreferencesFileTest, FolderThatCannotBeWritten) {
  write_file(config, "[a]\n");
  ::chmod(dir.path().c_str(), 0500);
  if (::access(dir.path().c_str(), W_OK) == 0) GTEST_SKIP() << "running with privileges that ignore permissions";
  auto result = update_preferences_file(config, {PreferenceEdit::set("a", "k", "v")});
  ::chmod(dir.path().c_str(), 0700);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (HostError{HostError::Kind::ConfigWrite, "cannot prepare configuration: Permission denied"}));
  EXPECT_EQ(read_file(config), "[a]\n");
}

}  // namespace
}  // namespace zarvok::app
