#include "base/atomic_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/test_support.hpp"

namespace zarvok::base {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class AtomicFileTest : public ::testing::Test {
 protected:
  // Every name in the folder, so a left-over temporary file shows up.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }

  test_support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(AtomicFileTest, ReplacesAnExistingFileAndCreatesANewOne) {
  const fs::path existing = dir_ / "config.ini";
  write_file(existing, "old contents that are longer than the new ones\n");
  ASSERT_TRUE(atomic_write_file(existing, "new\n").has_value());
  EXPECT_EQ(read_file(existing), "new\n");

  const fs::path fresh = dir_ / "fresh.bin";
  std::string binary("\0\x01\xff zero inside", 15);
  auto result = atomic_write_file(fresh, binary, {.temp_name = "", .mode = 0600});
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(fresh), binary);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(atomic_write_file(fresh, "").has_value());
  EXPECT_EQ(read_file(fresh), "");
  EXPECT_THAT(names(), ::testing::ElementsAre("config.ini", "fresh.bin"));
}

TEST_F(AtomicFileTest, GivenTemporaryNameIsUsedAndNeverClobbered) {
  const fs::path target = dir_ / "camera.json";
  ASSERT_TRUE(atomic_write_file(target, "{}", {.temp_name = ".zarvok-settings-1-0.tmp"}).has_value());
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_THAT(names(), ::testing::ElementsAre("camera.json"));

  // A file already holding the temporary name belongs to someone else: refused and left alone.
  write_file(dir_ / ".busy.tmp", "someone else's");
  auto result = atomic_write_file(target, "[]", {.temp_name = ".busy.tmp"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AtomicWriteError::Kind::CreateTemporary);
  EXPECT_EQ(result.error().code, EEXIST);
  EXPECT_EQ(result.error().text(), "cannot create temporary file " + (dir_ / ".busy.tmp").string() + ": File exists");
  EXPECT_EQ(read_file(dir_ / ".busy.tmp"), "someone else's");
  EXPECT_EQ(read_file(target), "{}");

  auto escape = atomic_write_file(target, "[]", {.temp_name = "../escape.tmp"});
  ASSERT_FALSE(escape.has_value());
  EXPECT_EQ(escape.error().kind, AtomicWriteError::Kind::BadTemporaryName);
  EXPECT_EQ(escape.error().text(), "cannot replace " + target.string() + ": bad temporary name ../escape.tmp");
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.tmp"));
}

TEST_F(AtomicFileTest, DefaultNameSkipsLeftOverTemporaryFiles) {
  // A failed rename shows which counter the default name is at.
  fs::create_directories(dir_ / "probe" / "a.txt" / "inside");
  auto probe = atomic_write_file(dir_ / "probe" / "a.txt", "x");
  ASSERT_FALSE(probe.has_value());
  const std::string prefix = "a.txt.tmp-" + std::to_string(::getpid()) + "-";
  const std::string probe_text = probe.error().text();
  const size_t at = probe_text.find(prefix);
  ASSERT_NE(at, std::string::npos) << probe_text;
  const unsigned long long used = std::stoull(probe_text.substr(at + prefix.size()));
  fs::remove_all(dir_ / "probe");

  // The next names, left behind as if by a process that died, are skipped and kept as they are.
  std::vector<std::string> left_overs;
  for (unsigned long long k = used + 1; k <= used + 3; ++k) {
    left_overs.push_back(prefix + std::to_string(k));
    write_file(dir_ / left_overs.back(), "left over");
  }
  const fs::path target = dir_ / "a.txt";
  auto result = atomic_write_file(target, "written");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(target), "written");
  for (const std::string& name : left_overs) EXPECT_EQ(read_file(dir_ / name), "left over");
  EXPECT_EQ(names().size(), 1 + left_overs.size());
}

TEST_F(AtomicFileTest, FailureLeavesOldContentsAndNoTemporaryFile) {
  const fs::path blocker = dir_ / "plain-file";
  write_file(blocker, "x");
  // Failures even root cannot override.
  struct Case {
    const char* label;
    fs::path target;
    AtomicWriteError::Kind kind;
    const char* step;
  };
  fs::create_directories(dir_ / "a-directory" / "inside");
  const Case cases[] = {
      {"parent is a regular file", blocker / "child.txt", AtomicWriteError::Kind::CreateTemporary,
       "cannot create temporary file"},
      {"missing folder", dir_ / "missing" / "child.txt", AtomicWriteError::Kind::CreateTemporary,
       "cannot create temporary file"},
      {"target is a non-empty directory", dir_ / "a-directory", AtomicWriteError::Kind::Rename, "cannot rename"},
      {"no file name", dir_ / "", AtomicWriteError::Kind::NotAFileName, "cannot replace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = atomic_write_file(c.target, "new contents");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_THAT(result.error().text(), StartsWith(c.step));
    EXPECT_THAT(result.error().text(), HasSubstr(c.target.parent_path().string()));
    EXPECT_EQ(fmt::format("{}", result.error()), result.error().text());
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "a-directory" / "inside"));
  EXPECT_EQ(read_file(blocker), "x");
  EXPECT_THAT(names(), ::testing::ElementsAre("a-directory", "plain-file"));
}

TEST_F(AtomicFileTest, FailedWriteRemovesTheTemporaryFile) {
  const fs::path target = dir_ / "big.dat";
  write_file(target, "old");
  // A file size limit makes the write itself fail part way (EFBIG); run in a child so the limit stays there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = atomic_write_file(target, std::string(4096, 'n'));
    const bool ok = !result.has_value() && result.error().kind == AtomicWriteError::Kind::Write &&
                    result.error().text().find("cannot write " + dir_.string()) == 0 &&
                    result.error().reason() == "File too large";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not see the expected write error";
  EXPECT_EQ(read_file(target), "old");
  EXPECT_THAT(names(), ::testing::ElementsAre("big.dat"));
}

TEST_F(AtomicFileTest, ConcurrentWritersNeverLeaveATornFile) {
  const fs::path target = dir_ / "shared.dat";
  // Each writer's contents are one repeated letter of its own length, so any mix of two shows.
  auto contents_of = [](int writer) { return std::string(65536 + writer * 4099, static_cast<char>('a' + writer)); };
  ASSERT_TRUE(atomic_write_file(target, contents_of(0)).has_value());

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string seen = read_file(target);
        reads.fetch_add(1);
        const bool whole = !seen.empty() && seen == contents_of(seen.front() - 'a');
        if (!whole) torn.fetch_add(1);
      }
    });
  }
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 1; w <= 6; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        if (!atomic_write_file(target, contents_of(w)).has_value()) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  const std::string last = read_file(target);
  EXPECT_EQ(last, contents_of(last.front() - 'a'));
  EXPECT_THAT(names(), ::testing::ElementsAre("shared.dat"));
}

}  // namespace
}  // namespace zarvok::base
