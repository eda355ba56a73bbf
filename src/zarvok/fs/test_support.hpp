// Fixture writers and a scripted platform for the file system's tests, benchmarks and fuzz seeds.
#pragma once

#include <fcntl.h>
#include <lz4.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/test_support.hpp"
#include "zarvok/fs/asset_fs.hpp"

extern char** environ;

namespace zarvok::fs::testing {

// (tag + "|") repeated and cut to `size` bytes; the python fixture script uses the same rule.
inline Bytes content(std::string_view tag, std::size_t size) {
  const std::string unit = std::string(tag) + "|";
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(unit[i % unit.size()]);
  return out;
}

inline Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes zlib_pack(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress2(out.data(), &size, data.data(), data.size(), 6);
  out.resize(size);
  return out;
}

inline Bytes lz4_pack(const Bytes& data) {
  Bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(data.size()))) + 1);
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(data.size()), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline Bytes pack_as(const Bytes& data, std::uint32_t kind) {
  switch (kind & 0xFFFF) {
    case 1:
      return zlib_pack(data);
    case 2:
    case 5:
      return lz4_pack(data);
    default:
      return data;
  }
}

inline void put_u16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
inline void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void put_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

struct Member {
  std::string name;
  Bytes data;
  std::uint32_t flags = 0;  // compression kind in the low half; the high half is written as given
};

// An NPK image: header, member data, index, then the names separated by one zero byte.
inline Bytes npk_image(const std::vector<Member>& members) {
  Bytes body;
  Bytes index;
  for (const auto& m : members) {
    const Bytes stored = pack_as(m.data, m.flags);
    put_u32(index, 0);
    put_u32(index, static_cast<std::uint32_t>(24 + body.size()));
    put_u32(index, static_cast<std::uint32_t>(stored.size()));
    put_u32(index, static_cast<std::uint32_t>(m.data.size()));
    put_u32(index, 0);
    put_u32(index, 0);
    put_u32(index, m.flags);
    body.insert(body.end(), stored.begin(), stored.end());
  }
  Bytes out = {'V', 'M', 'P', 'K'};
  put_u32(out, static_cast<std::uint32_t>(members.size()));
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(24 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), index.begin(), index.end());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out.push_back(0);
    out.insert(out.end(), members[i].name.begin(), members[i].name.end());
  }
  return out;
}

inline Bytes volume_image(std::string_view volume, const std::vector<Member>& members) {
  Bytes head = {'Z', 'K', 'R', 'K'};
  put_u32(head, 1);
  head.push_back(static_cast<std::uint8_t>(volume.size()));
  head.insert(head.end(), volume.begin(), volume.end());
  const std::size_t header_len = head.size() + 12;
  Bytes body, table;
  for (const auto& m : members) {
    const Bytes stored = pack_as(m.data, m.flags);
    put_u16(table, static_cast<std::uint16_t>(m.name.size()));
    table.insert(table.end(), m.name.begin(), m.name.end());
    put_u64(table, header_len + body.size());
    put_u32(table, static_cast<std::uint32_t>(stored.size()));
    put_u32(table, static_cast<std::uint32_t>(m.data.size()));
    put_u32(table, m.flags);
    body.insert(body.end(), stored.begin(), stored.end());
  }
  put_u32(head, static_cast<std::uint32_t>(members.size()));
  put_u64(head, header_len + body.size());
  head.insert(head.end(), body.begin(), body.end());
  head.insert(head.end(), table.begin(), table.end());
  return head;
}

inline Bytes code_pack_image(const std::vector<Member>& members) {
  Bytes body, table;
  for (const auto& m : members) {
    const Bytes stored = zlib_pack(m.data);
    put_u16(table, static_cast<std::uint16_t>(m.name.size()));
    table.insert(table.end(), m.name.begin(), m.name.end());
    put_u64(table, 20 + body.size());
    put_u32(table, static_cast<std::uint32_t>(stored.size()));
    put_u32(table, static_cast<std::uint32_t>(m.data.size()));
    body.insert(body.end(), stored.begin(), stored.end());
  }
  Bytes out = {'Z', 'K', 'N', 'C'};
  put_u32(out, 1);
  put_u32(out, static_cast<std::uint32_t>(members.size()));
  put_u64(out, 20 + body.size());
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

// A fresh folder per fixture.
using TempDir = zarvok::test_support::ScratchDir;

using zarvok::test_support::read_file;
using zarvok::test_support::write_file;

inline std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A file of `size` bytes that are holes except `head`, written at its start, and `tail`, written at its end: the
// disk holds only those two.
inline void write_sparse(const std::filesystem::path& path, std::uint64_t size, const Bytes& head, const Bytes& tail) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                  ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                  ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                      static_cast<ssize_t>(tail.size());
  if (fd >= 0) ::close(fd);
  if (!ok) std::abort();
}

// Collects the records of the log while it lives (whole lines as the default sink would write them).
class LogCapture {
 public:
  LogCapture() {
    previous_ = base::set_log_sink([this](const base::LogRecord& r) {
      std::lock_guard g(lock_);
      lines_.push_back(base::format_log_record(r));
    });
  }
  ~LogCapture() { base::set_log_sink(std::move(previous_)); }
  std::vector<std::string> lines() {
    std::lock_guard g(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  base::LogSink previous_;
};

// Runs this test binary again with one test selected and extra environment variables (for switches a process
// reads only once); its standard output and error go to the given files. The child's exit status, or -1.
inline int run_self(const std::string& filter, const std::vector<std::string>& extra_env, const std::string& out_path,
                    const std::string& err_path) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env_text = extra_env;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter_arg = "--gtest_filter=" + filter;
  char* argv[] = {exe.data(), filter_arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A platform whose clock, memory and storage answers the test sets.
class FakePlatform final : public FsPlatform {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard g(lock);
    clock += step;  // each reading advances by `step`: a read's elapsed time is exactly one step
    return clock;
  }
  // Sleeps do not move the clock; each one waits for a ticket the test grants, so background loops run exactly
  // as many cycles as the test allows.
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) override {
    std::unique_lock g(lock);
    sleeps.push_back(d);
    if (!wake.wait(g, stop, [&] { return tickets > 0; })) return false;
    --tickets;
    return true;
  }
  void grant_sleeps(int n) {
    std::lock_guard g(lock);
    tickets += n;
    wake.notify_all();
  }
  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard g(lock);
    clock += d;
  }
  // Polls `done` (under the lock) for up to ten seconds.
  template <class Pred>
  bool wait_until(Pred done) {
    for (int i = 0; i < 10'000; ++i) {
      {
        std::lock_guard g(lock);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::optional<MemoryStatus> memory_status() override {
    std::function<void()> hook;
    std::optional<MemoryStatus> out;
    {
      std::lock_guard g(lock);
      ++memory_queries;
      out = memory;
      hook = on_memory;
    }
    if (hook) hook();
    return out;
  }
  DriveKind drive_kind(const std::filesystem::path& folder) override {
    std::lock_guard g(lock);
    for (const auto& [prefix, kind] : kinds)
      if (folder.string().starts_with(prefix)) return kind;
    return default_kind;
  }
  void heap_trim() override {
    std::lock_guard g(lock);
    ++trims;
  }
  void enter_background_io() override {
    std::lock_guard g(lock);
    ++background;
  }

  std::mutex lock;
  std::chrono::steady_clock::time_point clock{};
  std::chrono::steady_clock::duration step{};
  std::optional<MemoryStatus> memory = MemoryStatus{16ull << 30, 8ull << 30};
  std::map<std::string, DriveKind> kinds;
  DriveKind default_kind = DriveKind::Unclassified;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::condition_variable_any wake;
  int tickets = 0;
  std::function<void()> on_memory;
  int memory_queries = 0;
  int trims = 0;
  int background = 0;
};

}  // namespace zarvok::fs::testing
