#include "zarvok/fs/effects_loader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "zarvok/formats/test_writers.hpp"
#include "zarvok/fs/test_support.hpp"

namespace zarvok::fs {
namespace {

using namespace testing;
namespace fw = formats::testing;

Bytes effect_file(std::string root_name, bool with_group) {
  fw::BxmlTree root{root_name, {}, fw::bx_none(), {}};
  root.children.push_back({"Other", {}, fw::bx_none(), {}});
  if (with_group) {
    fw::BxmlTree group{"FxGroup", {}, fw::bx_none(), {}};
    group.children.push_back({"Emitter", {}, fw::bx_none(), {}});
    group.children.push_back({"Model", {{"File", fw::bx_text("m/a.gim")}}, fw::bx_none(), {}});
    root.children.push_back(group);
  }
  const auto image = fw::write_bxml(fw::bxml_file_from_tree(root));
  return Bytes(image.begin(), image.end());
}

// A loader whose resource pre-read counts its calls and gives the group's size.
struct CountingLoader {
  std::mutex lock;
  int count = 0;
  EffectsLoader loader;
  CountingLoader() {
    loader.set_effect_resource_preread([this](AssetFs&, const formats::BxmlNode& group) {
      std::lock_guard g(lock);
      ++count;
      return std::any(static_cast<int>(group.children().size()));
    });
  }
  int calls() {
    std::lock_guard g(lock);
    return count;
  }
};

std::shared_ptr<AssetFs> effects_fs(TempDir& dir) {
  write_file(dir.path() / "P.npk", npk_image({{"fx/a.sfx", effect_file("Root", true)},
                                              {"fx/plain.fx", effect_file("FxGroup", false)},
                                              {"fx/nogroup.fx", effect_file("Root", false)}}));
  auto fs = std::make_shared<AssetFs>();
  mount_loader(*fs, LoaderSpec{"npk", "", dir / "P", 0});
  return fs;
}

SharedEffectPreread wait_ready(EffectsLoader& loader, const std::shared_ptr<AssetFs>& fs, std::string_view path) {
  for (int i = 0; i < 10'000; ++i) {
    auto r = loader.preread_effect_group(fs, path);
    if (!r) return nullptr;
    if (*r) return **r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

TEST(ReadEffectGroup, RootOrFirstChild) {
  TempDir dir;
  auto fs = effects_fs(dir);
  EXPECT_EQ(read_effect_group(*fs, "FX/A.SFX").root().children().size(), 2u);
  EXPECT_EQ(read_effect_group(*fs, "fx/plain.fx").root().name(), "FxGroup");
  EXPECT_EQ(read_effect_group(*fs, "fx/nogroup.fx").root().name(), "");
  EXPECT_EQ(read_effect_group(*fs, "fx/missing.fx").root().name(), "");
}

TEST(EffectsLoader, OneRequestPerPathAndFileSystem) {
  CountingLoader counting;
  auto& loader = counting.loader;
  EXPECT_FALSE(loader.set_effect_resource_preread([](AssetFs&, const formats::BxmlNode&) { return std::any(); }));
  TempDir dir;
  auto fs = effects_fs(dir);
  auto first = loader.preread_effect_group(fs, "fx/a.sfx");
  ASSERT_TRUE(first);
  auto done = wait_ready(loader, fs, "fx/a.sfx");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->group.root().name(), "FxGroup");
  EXPECT_EQ(std::any_cast<int>(done->resources), 2);
  EXPECT_EQ(loader.preread_effect_group(fs, "fx/a.sfx")->value(), done);  // stays in the table, never queued again
  EXPECT_EQ(counting.calls(), 1);

  auto missing = wait_ready(loader, fs, "fx/missing.fx");  // a missing group completes, empty
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->group.root().children().empty());

  // Another file system asks again; a dropped one's entries go at the next lookup.
  TempDir dir2;
  auto fs2 = effects_fs(dir2);
  ASSERT_TRUE(wait_ready(loader, fs2, "fx/a.sfx"));
  EXPECT_EQ(counting.calls(), 3);
  std::weak_ptr<AssetFs> weak = fs;
  fs.reset();
  EXPECT_TRUE(weak.expired());  // the table never keeps a file system alive

  // Two loaders share nothing: the second reads the group again for itself.
  EffectsLoader other;
  ASSERT_TRUE(wait_ready(other, fs2, "fx/a.sfx"));
  EXPECT_EQ(counting.calls(), 3);
}

TEST(EffectsLoader, DroppedWithRequestsQueued) {
  TempDir dir;
  auto fs = effects_fs(dir);
  std::weak_ptr<AssetFs> weak = fs;
  {
    EffectsLoader loader;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(loader.preread_effect_group(fs, fmt::format("fx/{}.fx", i)));
  }  // the worker is stopped and joined here, and the queued requests let the file system go
  fs.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(EffectsLoader, LogLinesChild) {
  if (!std::getenv("ZARVOK_FX_WARM_LOG")) GTEST_SKIP() << "runs inside EffectsLoader.LogLines";
  TempDir dir;
  auto fs = effects_fs(dir);
  EffectsLoader loader;
  ASSERT_TRUE(wait_ready(loader, fs, "fx/a.sfx"));
}

TEST(EffectsLoader, LogLines) {
  if (std::getenv("ZARVOK_FX_WARM_LOG")) GTEST_SKIP();
  TempDir dir;
  ASSERT_EQ(run_self("EffectsLoader.LogLinesChild", {"ZARVOK_FX_WARM_LOG="}, dir / "out.txt", dir / "err.txt"), 0);
  std::vector<std::string> fx_lines;
  std::istringstream out(read_file(dir / "out.txt"));
  for (std::string line; std::getline(out, line);)
    if (line.starts_with("fx warm")) fx_lines.push_back(line);
  ASSERT_EQ(fx_lines.size(), 2u);
  EXPECT_EQ(fx_lines[0], "fx warm fx/a.sfx: asked");
  EXPECT_TRUE(fx_lines[1].starts_with("fx warm fx/a.sfx: read in ")) << fx_lines[1];
  EXPECT_TRUE(fx_lines[1].ends_with(" ms")) << fx_lines[1];
}

}  // namespace
}  // namespace zarvok::fs
