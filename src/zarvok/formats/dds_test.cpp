#include "zarvok/formats/dds.hpp"

#include <gtest/gtest.h>

#include "zarvok/formats/test_writers.hpp"

namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;

std::vector<std::size_t> level_sizes(const DdsImage& image) {
  std::vector<std::size_t> out;
  for (auto level : image.mip_levels) out.push_back(level.size());
  return out;
}

DdsFile bc(std::string fourcc, std::uint32_t w, std::uint32_t h, std::uint32_t mips, std::size_t data) {
  DdsFile f;
  f.fourcc = std::move(fourcc);
  f.width = w;
  f.height = h;
  f.mip_count = mips;
  f.data.resize(data);
  for (std::size_t i = 0; i < data; ++i) f.data[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

DdsFile rgb32(std::uint32_t red_mask, std::uint32_t alpha_mask, std::uint32_t w, std::uint32_t h) {
  DdsFile f;
  f.pf_flags = 0x40 | (alpha_mask ? 0x1 : 0);
  f.fourcc = "";
  f.bit_count = 32;
  f.masks = {red_mask, 0xFF00, red_mask == 0xFF ? 0xFF0000u : 0xFFu, alpha_mask};
  f.width = w;
  f.height = h;
  f.data.resize(std::size_t{w} * h * 4);
  return f;
}

TEST(DdsTest, CutsMipChainsIntoViewsOfTheImage) {
  {
    const Bytes file = write_dds(bc("DXT1", 256, 256, 0, 32768));
    auto image = read_dds(file);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->format, (DdsFormat{DdsKind::Bc1, 4, 4}));
    EXPECT_EQ(level_sizes(*image), std::vector<std::size_t>{32768});
    EXPECT_EQ(image->mip_levels[0].data(), file.data() + 128);  // no copy
  }
  {
    // Mip count 20 is limited to the 9 levels a 256-wide chain has; small levels are one block each.
    const std::vector<std::size_t> want = {32768, 8192, 2048, 512, 128, 32, 16, 16, 16};
    const Bytes file = write_dds(bc("DXT5", 256, 128, 20, 43728 + 100));
    auto image = read_dds(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format.kind, DdsKind::Bc3);
    EXPECT_EQ(level_sizes(*image), want);
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 128u);
    // Cut after the fourth level: exactly four complete levels come back.
    const Bytes cut(file.begin(), file.begin() + 128 + 32768 + 8192 + 2048 + 512 + 100);
    auto short_image = read_dds(cut);
    ASSERT_TRUE(short_image);
    EXPECT_EQ(level_sizes(*short_image), (std::vector<std::size_t>{32768, 8192, 2048, 512}));
  }
}

TEST(DdsTest, RecognisesFourCcAndDxgiFormats) {
  struct Case {
    std::string fourcc;
    std::optional<std::uint32_t> dxgi;
    DdsFormat format;
    std::size_t level0;  // for 8 x 8
  };
  const Case cases[] = {
      {"DXT2", {}, {DdsKind::Bc2, 4, 4}, 64},     {"DXT3", {}, {DdsKind::Bc2, 4, 4}, 64},
      {"DXT4", {}, {DdsKind::Bc3, 4, 4}, 64},     {"ATI1", {}, {DdsKind::Bc4, 4, 4}, 32},
      {"BC4U", {}, {DdsKind::Bc4, 4, 4}, 32},     {"ATI2", {}, {DdsKind::Bc5, 4, 4}, 64},
      {"BC5U", {}, {DdsKind::Bc5, 4, 4}, 64},     {"", {}, {DdsKind::Rgba16Float, 1, 1}, 512},
      {"DX10", 28, {DdsKind::Rgba8, 1, 1}, 256},  {"DX10", 71, {DdsKind::Bc1, 4, 4}, 32},
      {"DX10", 74, {DdsKind::Bc2, 4, 4}, 64},     {"DX10", 77, {DdsKind::Bc3, 4, 4}, 64},
      {"DX10", 80, {DdsKind::Bc4, 4, 4}, 32},     {"DX10", 83, {DdsKind::Bc5, 4, 4}, 64},
      {"DX10", 87, {DdsKind::Bgra8, 1, 1}, 256},  {"DX10", 98, {DdsKind::Bc7, 4, 4}, 64},
      {"DX10", 134, {DdsKind::Astc, 4, 4}, 64},   {"DX10", 150, {DdsKind::Astc, 6, 6}, 64},
      {"DX10", 186, {DdsKind::Astc, 12, 12}, 16},
  };
  for (const Case& c : cases) {
    DdsFile f = bc(c.fourcc, 8, 8, 1, 512);
    if (c.fourcc.empty()) f.fourcc_number = 113;
    f.dxgi = c.dxgi;
    auto image = read_dds(write_dds(f));
    ASSERT_TRUE(image) << c.fourcc << " " << c.dxgi.value_or(0) << ": " << image.error().message;
    EXPECT_EQ(image->format, c.format) << c.fourcc << " " << c.dxgi.value_or(0);
    EXPECT_EQ(image->mip_levels.at(0).size(), c.level0) << c.fourcc << " " << c.dxgi.value_or(0);
  }
}

TEST(DdsTest, UncompressedChannelMasks) {
  auto kind = [](const DdsFile& f) { return read_dds(write_dds(f))->format.kind; };
  EXPECT_EQ(kind(rgb32(0xFF, 0xFF000000, 4, 4)), DdsKind::Rgba8);
  EXPECT_EQ(kind(rgb32(0xFF0000, 0xFF000000, 4, 4)), DdsKind::Bgra8);
  EXPECT_EQ(kind(rgb32(0xFF0000, 0, 4, 4)), DdsKind::Bgrx8);
  // Uncompressed sizes need not be whole blocks: 6 x 8 BGRA is 192 bytes.
  auto odd = read_dds(write_dds(rgb32(0xFF0000, 0xFF000000, 6, 8)));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->mip_levels[0].size(), 192u);
  // ASTC level sizes round up to whole blocks: 100 x 100 in 6 x 6 blocks is 17 x 17 blocks.
  DdsFile astc = bc("DX10", 100, 100, 1, 4624);
  astc.dxgi = 150;
  auto a = read_dds(write_dds(astc));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mip_levels[0].size(), 4624u);
}

TEST(DdsTest, RefusedFilesNameTheirReason) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"short", Bytes(127, 0), "dds: bad magic"});
  {
    DdsFile f = bc("DXT1", 4, 4, 0, 8);
    f.magic = "DDS_";
    cases.push_back({"magic", write_dds(f), "dds: bad magic"});
  }
  for (std::uint32_t caps2 : {0x200u, 0x200000u}) {
    DdsFile f = bc("DXT1", 4, 4, 0, 8);
    f.caps2 = caps2;
    cases.push_back({"cube or volume", write_dds(f), "dds: cube map, volume or bad size"});
  }
  cases.push_back({"wide", write_dds(bc("DXT1", 16385, 4, 0, 8)), "dds: cube map, volume or bad size"});
  cases.push_back({"zero", write_dds(bc("DXT1", 4, 0, 0, 8)), "dds: cube map, volume or bad size"});
  cases.push_back({"fourcc", write_dds(bc("DXT9", 4, 4, 0, 8)), "dds: FourCC not supported"});
  {
    // "DX10" without room for its extended header is an unknown FourCC.
    Bytes b = write_dds(bc("DX10", 4, 4, 0, 0));
    b.resize(147, 0);
    cases.push_back({"short DX10", b, "dds: FourCC not supported"});
  }
  {
    DdsFile f = bc("DX10", 4, 4, 0, 64);
    f.dxgi = 29;
    cases.push_back({"srgb", write_dds(f), "dds: DXGI format 29 not supported"});
  }
  cases.push_back(
      {"partial blocks", write_dds(bc("DXT1", 6, 8, 0, 64)), "dds: a compressed top level must be whole blocks"});
  {
    DdsFile f = rgb32(0xFF, 0, 4, 4);
    f.bit_count = 24;
    cases.push_back({"24-bit", write_dds(f), "dds: pixel format not supported"});
    f.pf_flags = 0;
    f.bit_count = 32;
    cases.push_back({"no flags", write_dds(f), "dds: pixel format not supported"});
  }
  cases.push_back({"masks", write_dds(rgb32(0xF800, 0, 4, 4)), "dds: channel masks not supported"});
  cases.push_back({"no level", write_dds(bc("DXT5", 8, 8, 1, 63)), "dds: no complete level"});
  for (const Case& c : cases) {
    auto image = read_dds(c.bytes);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error().message, c.error) << c.what;
  }
}

}  // namespace
}  // namespace zarvok::formats
