// The file system's hot and cold paths:
//   - read_asset answered by the asset cache, from 1 and 32 threads;
//   - name lookup (normalise + index probe) with 1 and 200 mounted packages holding 100,000 members;
//   - a cold sequential read of one large package member against `cat` of the same file, whole (read_file into
//     one fresh buffer) and streamed (read_range in 8 MiB pieces). The size is ZARVOK_BENCH_COLD_MB (default 256;
//     the goal of 1.3x cat is stated for 1024), the page cache dropped before each run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/test_support.hpp"

using namespace zarvok::fs;
using namespace zarvok::fs::testing;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Cache hits.

struct HitSetup {
  TempDir dir;
  std::unique_ptr<AssetFs> fs;
  std::vector<std::string> names;
  HitSetup() {
    std::vector<Member> members;
    for (int i = 0; i < 64; ++i) {
      names.push_back(fmt::format("ui/panel_{}/Image_{}.PNG", i % 8, i));
      members.push_back({names.back(), content(names.back(), 4096), 1});
    }
    write_file(dir.path() / "P.npk", npk_image(members));
    fs = std::make_unique<AssetFs>();
    mount_loader(*fs, LoaderSpec{"npk", "", dir / "P", 0});
    start_memory_guard(*fs);
    for (const auto& n : names) read_asset(*fs, n);  // now cached
  }
};

HitSetup& hit_setup() {
  static HitSetup setup;
  return setup;
}

void BM_ReadAssetCacheHit(benchmark::State& state) {
  auto& s = hit_setup();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7;
  for (auto _ : state) {
    auto bytes = read_asset(*s.fs, s.names[i++ % s.names.size()]);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAssetCacheHit)->Threads(1)->Threads(4)->Threads(32)->UseRealTime();

// ---------------------------------------------------------------------------------------------------------------
// Lookups.

struct LookupSetup {
  TempDir dir;
  std::unique_ptr<AssetFs> fs;
  std::vector<std::string> names;
  explicit LookupSetup(int packages) {
    constexpr int kMembers = 100'000;
    const int per = kMembers / packages;
    for (int p = 0; p < packages; ++p) {
      std::vector<Member> members;
      for (int m = 0; m < per; ++m) {
        std::string name = fmt::format("Scene\\Map_{}\\Mesh_{:05}.gim", p, m);
        members.push_back({name, Bytes{1}, 0});
        if (m % 97 == 0) names.push_back(fmt::format("pkg{:03}/{}", p, name));
      }
      write_file(dir.path() / "R" / fmt::format("pkg{:03}.npk", p), npk_image(members));
    }
    fs = std::make_unique<AssetFs>();
    mount_loader(*fs, LoaderSpec{"npk", "", dir / "R", 0});
  }
};

void BM_Lookup(benchmark::State& state) {
  static std::map<int, std::unique_ptr<LookupSetup>> setups;
  const int packages = static_cast<int>(state.range(0));
  auto& setup = setups[packages];
  if (!setup) setup = std::make_unique<LookupSetup>(packages);
  std::size_t i = 0;
  for (auto _ : state) {
    auto loc = locate_file(*setup->fs, normalize_path(setup->names[i++ % setup->names.size()]));
    if (!loc) state.SkipWithError("member not found");
    benchmark::DoNotOptimize(loc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup)->Arg(1)->Arg(200);

// ---------------------------------------------------------------------------------------------------------------
// Cold sequential read.

std::uint64_t cold_bytes() {
  const char* mb = std::getenv("ZARVOK_BENCH_COLD_MB");
  const std::uint64_t n = mb ? std::strtoull(mb, nullptr, 10) : 256;
  return (n ? n : 256) << 20;
}

struct ColdSetup {
  TempDir dir;
  std::string path = dir / "Big.npk";
  std::unique_ptr<AssetFs> fs;
  ColdSetup() {
    // One stored member of the whole size, written in pieces so that the writer needs little memory.
    const std::uint64_t size = cold_bytes();
    Bytes head = npk_image({{"big.bin", Bytes{}}});
    // Header (24) + no data + index (28) + name: point the member at a data area appended after the name.
    const std::uint64_t data_at = head.size();
    set_u32(head, 24 + 4, static_cast<std::uint32_t>(data_at));
    set_u32(head, 24 + 8, static_cast<std::uint32_t>(size));
    set_u32(head, 24 + 12, static_cast<std::uint32_t>(size));
    head.push_back(0);  // ends the name: the data that follows is ignored by the name table
    set_u32(head, 24 + 4, static_cast<std::uint32_t>(data_at + 1));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    Bytes chunk = content("cold", 1 << 20);
    for (std::uint64_t done = 0; done < size; done += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    fs = std::make_unique<AssetFs>();
    mount_loader(*fs, LoaderSpec{"npk", "", dir / "Big", 0});
  }
  void drop_page_cache() const {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
};

ColdSetup& cold_setup() {
  static ColdSetup setup;
  return setup;
}

void BM_ColdReadPackage(benchmark::State& state) {
  auto& s = cold_setup();
  for (auto _ : state) {
    state.PauseTiming();
    s.drop_page_cache();
    state.ResumeTiming();
    auto bytes = read_file(*s.fs, "big.bin");
    if (!bytes || bytes->size() != cold_bytes()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cold_bytes()));
}
BENCHMARK(BM_ColdReadPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The package streamed through read_range in 8 MiB pieces, as the audio and animation readers use it.
void BM_ColdReadRanges(benchmark::State& state) {
  auto& s = cold_setup();
  constexpr std::uint64_t kPiece = 8u << 20;
  for (auto _ : state) {
    state.PauseTiming();
    s.drop_page_cache();
    state.ResumeTiming();
    std::uint64_t total = 0;
    for (std::uint64_t at = 0; at < cold_bytes(); at += kPiece) {
      auto piece = read_range(*s.fs, "big.bin", at, kPiece);
      if (!piece) state.SkipWithError("read failed");
      total += piece ? piece->size() : 0;
      benchmark::DoNotOptimize(piece);
    }
    if (total != cold_bytes()) state.SkipWithError("short");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cold_bytes()));
}
BENCHMARK(BM_ColdReadRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ColdCat(benchmark::State& state) {
  auto& s = cold_setup();
  for (auto _ : state) {
    state.PauseTiming();
    s.drop_page_cache();
    state.ResumeTiming();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string cat = "/bin/cat";
    std::string file = s.path;
    char* argv[] = {cat.data(), file.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, cat.c_str(), &actions, nullptr, argv, environ) != 0) state.SkipWithError("no cat");
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cold_bytes()));
}
BENCHMARK(BM_ColdCat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
