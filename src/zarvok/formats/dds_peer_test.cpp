// DDS files checked against two independent implementations: Pillow must decode what our fixture writer makes
// (so the writer makes standard files), and the reader must slice what ImageMagick writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/test_support.hpp"
#include "zarvok/formats/dds.hpp"
#include "zarvok/formats/test_writers.hpp"
namespace zarvok::formats {
namespace {

using namespace zarvok::formats::testing;
namespace fs = std::filesystem;

constexpr const char* kImageMagick = "/usr/bin/convert";

class DdsPeerTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    test_support::write_file(p, bytes);
    return p;
  }

  static Bytes slurp(const fs::path& p) {
    const std::string bytes = test_support::read_file(p);
    return Bytes(bytes.begin(), bytes.end());
  }

  // Runs a command and returns its standard output; the exit status must be 0.
  static std::string run(const std::string& command) {
    test_support::CommandResult result = test_support::run_command(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return std::move(result.output);
  }

  test_support::ScratchDir scratch_{"zarvok-dds"};
  const fs::path dir_ = scratch_.path();
};

// One 4 x 4 BC1 block of a single colour (RGB565), every index 0.
Bytes bc1_block(std::uint16_t rgb565) { return ByteWriter{}.u16(rgb565).u16(rgb565).u32(0).out; }

// One 4 x 4 BC3 block: a constant alpha, then a constant-colour BC1 block.
Bytes bc3_block(std::uint8_t alpha, std::uint16_t rgb565) {
  return ByteWriter{}.u8(alpha).u8(alpha).zeros(6).bytes(bc1_block(rgb565)).out;
}

TEST_F(DdsPeerTest, PillowDecodesTheFixtureWritersFiles) {
  DdsFile dxt1;
  dxt1.width = 8;
  dxt1.height = 4;
  dxt1.mip_count = 1;
  dxt1.data = bc1_block(0xF800);  // red
  const Bytes green = bc1_block(0x07E0);
  dxt1.data.insert(dxt1.data.end(), green.begin(), green.end());

  DdsFile dxt5 = dxt1;
  dxt5.fourcc = "DXT5";
  dxt5.data = bc3_block(128, 0x001F);  // blue, half transparent
  const Bytes second = bc3_block(255, 0xFFFF);
  dxt5.data.insert(dxt5.data.end(), second.begin(), second.end());

  DdsFile bgra;
  bgra.fourcc = "";
  bgra.pf_flags = 0x41;
  bgra.bit_count = 32;
  bgra.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  bgra.width = 2;
  bgra.height = 1;
  bgra.data = {10, 20, 30, 40, 50, 60, 70, 80};

  const struct {
    std::string name;
    DdsFile file;
    std::string want;  // mode, size and the pixels at (0, 0) and (size - 1, 0), as Pillow reports them
  } cases[] = {
      {"dxt1.dds", dxt1, "RGBA 8x4 (255, 0, 0, 255) (0, 255, 0, 255)"},
      {"dxt5.dds", dxt5, "RGBA 8x4 (0, 0, 255, 128) (255, 255, 255, 255)"},
      {"bgra.dds", bgra, "RGBA 2x1 (30, 20, 10, 40) (70, 60, 50, 80)"},
  };
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "for path in sys.argv[1:]:\n"
      "    im = Image.open(path)\n"
      "    im.load()\n"
      "    im = im.convert('RGBA')\n"
      "    print(im.mode, '%dx%d' % im.size, im.getpixel((0, 0)), im.getpixel((im.size[0] - 1, 0)))\n";
  const fs::path script_path = put("probe.py", Bytes(script.begin(), script.end()));
  std::string command = std::string(ZARVOK_SYSTEM_PYTHON) + " " + script_path.string();
  for (const auto& c : cases) {
    const Bytes bytes = write_dds(c.file);
    ASSERT_TRUE(read_dds(bytes)) << c.name;  // our reader takes the same file
    command += " " + put(c.name, bytes).string();
  }
  std::istringstream lines(run(command + " 2>&1"));
  for (const auto& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.want) << c.name;
  }
}

TEST_F(DdsPeerTest, ReadsWhatImageMagickWrites) {
  ASSERT_TRUE(fs::exists(kImageMagick)) << "ImageMagick's convert is needed (Debian package imagemagick)";
  const fs::path dxt5 = dir_ / "gradient.dds";
  run(std::string(kImageMagick) + " -size 64x32 gradient:red-blue -alpha set -define dds:compression=dxt5 " +
      "-define dds:mipmaps=3 " + dxt5.string());
  const Bytes bytes = slurp(dxt5);
  auto image = read_dds(bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->height, 32u);
  EXPECT_EQ(image->format.kind, DdsKind::Bc3);
  ASSERT_EQ(image->mip_levels.size(), 4u);
  const std::size_t sizes[] = {2048, 512, 128, 32};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(image->mip_levels[i].size(), sizes[i]) << i;
  EXPECT_EQ(image->mip_levels[3].data() + 32, bytes.data() + bytes.size());  // the levels cover the file exactly

  // Uncompressed with alpha: 32-bit BGRA with the colour's bytes in blue, green, red, alpha order.
  const fs::path plain = dir_ / "plain.dds";
  run(std::string(kImageMagick) + " -size 4x4 xc:'rgba(255,0,0,0.5)' -define dds:compression=none " +
      "-define dds:mipmaps=0 " + plain.string());
  const Bytes plain_bytes = slurp(plain);
  auto px = read_dds(plain_bytes);
  ASSERT_TRUE(px) << px.error().message;
  EXPECT_EQ(px->format.kind, DdsKind::Bgra8);
  ASSERT_EQ(px->mip_levels.size(), 1u);
  ASSERT_EQ(px->mip_levels[0].size(), 64u);
  EXPECT_EQ(px->mip_levels[0][0], 0);
  EXPECT_EQ(px->mip_levels[0][2], 255);
  EXPECT_NEAR(px->mip_levels[0][3], 128, 1);
}

}  // namespace
}  // namespace zarvok::formats
