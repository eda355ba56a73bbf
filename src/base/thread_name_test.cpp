#include "base/thread_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

namespace zarvok::base {
namespace {

// What the kernel shows for the calling thread.
std::string kernel_comm() {
  std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/comm");
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(ThreadNameTest, KernelGetsACutNameAndTheRegistryTheWholeOne) {
  std::promise<void> checked;
  std::promise<void> leave;
  std::shared_future<void> may_leave = leave.get_future().share();
  long tid = 0;
  std::string comm, current;
  std::jthread t = spawn_worker("asset memory guard", [&] {
    tid = ::gettid();
    comm = kernel_comm();
    current = current_thread_name();
    checked.set_value();
    may_leave.wait();
  });
  checked.get_future().wait();
  EXPECT_EQ(comm, "asset memory gu");
  EXPECT_EQ(current, "asset memory guard");
  EXPECT_EQ(thread_name_of(tid), std::optional<std::string>("asset memory guard"));
  EXPECT_THAT(named_threads(), ::testing::Contains(std::pair<long, std::string>(tid, "asset memory guard")));
  leave.set_value();
  t.join();
  // A thread that ended leaves the registry.
  EXPECT_EQ(thread_name_of(tid), std::nullopt);
  EXPECT_THAT(named_threads(), ::testing::Not(::testing::Contains(::testing::Key(tid))));
}

TEST(ThreadNameTest, WorkerIsNamedAndStopsWhenItsOwnerLetsGo) {
  std::promise<std::string> name;
  std::atomic<bool> saw_stop{false};
  {
    std::jthread worker = spawn_worker("effects loader", [&](std::stop_token stop) {
      name.set_value(current_thread_name());
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      saw_stop = stop.stop_requested();
    });
    EXPECT_EQ(name.get_future().get(), "effects loader");
  }  // the jthread asks for a stop and joins here
  EXPECT_TRUE(saw_stop);
}

TEST(ThreadNameTest, SleepEndsOnTheStopRequestAndSaysSo) {
  std::stop_source source;
  EXPECT_TRUE(sleep_unless_stopped(source.get_token(), std::chrono::milliseconds(1)));
  std::jthread stopper([&source] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  EXPECT_FALSE(sleep_unless_stopped(source.get_token(), std::chrono::minutes(10)));  // ends on the request
  EXPECT_FALSE(sleep_unless_stopped(source.get_token(), std::chrono::minutes(10)));  // already stopped
}

TEST(ThreadNameTest, CutNeverSplitsAUtf8Character) {
  struct Case {
    std::string name;
    std::string kernel;
  };
  const Case cases[] = {
      {"hitch watch", "hitch watch"},
      {"quandel-net-123", "quandel-net-123"},                               // exactly 15 bytes
      {"asset read-ahead", "asset read-ahea"},                              // 16 bytes
      {"\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7",  // eight two-byte letters
       "\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7"},         // seven of them
      {"registro de m\xC3\xA9tricas", "registro de m\xC3\xA9"},             // two-byte letter ending at 15
      {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},                     // euro sign across the cut
      {"abcdefghijkl\xF0\x9F\x8E\xAE!", "abcdefghijkl"},                    // four-byte emoji across the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string comm, full;
    std::thread t([&] {
      set_current_thread_name(c.name);
      comm = kernel_comm();
      full = current_thread_name();
      forget_current_thread_name();
    });
    t.join();
    EXPECT_EQ(comm, c.kernel);
    EXPECT_EQ(full, c.name);
  }
}

TEST(ThreadNameTest, UnnamedThreadHasNoName) {
  std::string name = "unset";
  std::thread([&] { name = current_thread_name(); }).join();
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace zarvok::base
