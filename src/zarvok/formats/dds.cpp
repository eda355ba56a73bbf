#include "zarvok/formats/dds.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace zarvok::formats {

namespace {

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

constexpr std::uint32_t kMaxSide = 16384;

bool is_bc(DdsKind k) {
  return k == DdsKind::Bc1 || k == DdsKind::Bc2 || k == DdsKind::Bc3 || k == DdsKind::Bc4 || k == DdsKind::Bc5 ||
         k == DdsKind::Bc7;
}

std::optional<DdsFormat> from_fourcc(std::uint32_t cc) {
  switch (cc) {
    case fourcc('D', 'X', 'T', '1'):
      return DdsFormat{DdsKind::Bc1, 4, 4};
    case fourcc('D', 'X', 'T', '2'):
    case fourcc('D', 'X', 'T', '3'):
      return DdsFormat{DdsKind::Bc2, 4, 4};
    case fourcc('D', 'X', 'T', '4'):
    case fourcc('D', 'X', 'T', '5'):
      return DdsFormat{DdsKind::Bc3, 4, 4};
    case fourcc('A', 'T', 'I', '1'):
    case fourcc('B', 'C', '4', 'U'):
      return DdsFormat{DdsKind::Bc4, 4, 4};
    case fourcc('A', 'T', 'I', '2'):
    case fourcc('B', 'C', '5', 'U'):
      return DdsFormat{DdsKind::Bc5, 4, 4};
    case 113:
      return DdsFormat{DdsKind::Rgba16Float, 1, 1};
    default:
      return std::nullopt;
  }
}

std::optional<DdsFormat> from_dxgi(std::uint32_t dxgi) {
  switch (dxgi) {
    case 28:
      return DdsFormat{DdsKind::Rgba8, 1, 1};
    case 71:
      return DdsFormat{DdsKind::Bc1, 4, 4};
    case 74:
      return DdsFormat{DdsKind::Bc2, 4, 4};
    case 77:
      return DdsFormat{DdsKind::Bc3, 4, 4};
    case 80:
      return DdsFormat{DdsKind::Bc4, 4, 4};
    case 83:
      return DdsFormat{DdsKind::Bc5, 4, 4};
    case 87:
      return DdsFormat{DdsKind::Bgra8, 1, 1};
    case 98:
      return DdsFormat{DdsKind::Bc7, 4, 4};
    default:
      break;
  }
  // The ASTC UNORM formats: every fourth value from 134 to 186.
  static constexpr std::uint8_t kAstc[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                                {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
  if (dxgi >= 134 && dxgi <= 186 && (dxgi - 134) % 4 == 0) {
    const auto& fp = kAstc[(dxgi - 134) / 4];
    return DdsFormat{DdsKind::Astc, fp[0], fp[1]};
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t DdsFormat::block_bytes() const {
  switch (kind) {
    case DdsKind::Bc1:
    case DdsKind::Bc4:
      return 8;
    case DdsKind::Bc2:
    case DdsKind::Bc3:
    case DdsKind::Bc5:
    case DdsKind::Bc7:
    case DdsKind::Astc:
      return 16;
    case DdsKind::Rgba16Float:
      return 8;
    case DdsKind::Rgba8:
    case DdsKind::Bgra8:
    case DdsKind::Bgrx8:
      return 4;
  }
  return 4;
}

std::uint32_t dds_u32_at(std::span<const std::uint8_t> image, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, image.data() + offset, 4);
  return v;
}

ReadResult<DdsImage> read_dds(std::span<const std::uint8_t> image) {
  if (image.size() < 128 || std::memcmp(image.data(), "DDS ", 4) != 0) return malformed("dds: bad magic");
  const std::uint32_t height = dds_u32_at(image, 12);
  const std::uint32_t width = dds_u32_at(image, 16);
  const std::uint32_t mip_count = dds_u32_at(image, 28);
  const std::uint32_t pf_flags = dds_u32_at(image, 80);
  const std::uint32_t cc = dds_u32_at(image, 84);
  const std::uint32_t bit_count = dds_u32_at(image, 88);
  const std::uint32_t red_mask = dds_u32_at(image, 92);
  const std::uint32_t alpha_mask = dds_u32_at(image, 104);
  const std::uint32_t caps2 = dds_u32_at(image, 112);

  if ((caps2 & (0x200u | 0x200000u)) != 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return malformed("dds: cube map, volume or bad size");
  }

  DdsFormat format;
  std::size_t data_offset = 128;
  if ((pf_flags & 0x4u) != 0) {
    std::optional<DdsFormat> found;
    if (cc == fourcc('D', 'X', '1', '0') && image.size() >= 148) {
      const std::uint32_t dxgi = dds_u32_at(image, 128);
      found = from_dxgi(dxgi);
      if (!found) return unsupported(fmt::format("dds: DXGI format {} not supported", dxgi));
      data_offset = 148;
    } else {
      found = from_fourcc(cc);
      if (!found) return unsupported("dds: FourCC not supported");
    }
    format = *found;
    if (is_bc(format.kind) && (width % 4 != 0 || height % 4 != 0)) {
      return malformed("dds: a compressed top level must be whole blocks");
    }
  } else {
    if ((pf_flags & 0x40u) == 0 || bit_count != 32) return unsupported("dds: pixel format not supported");
    if (red_mask == 0xFFu) {
      format = DdsFormat{DdsKind::Rgba8, 1, 1};
    } else if (red_mask == 0xFF0000u) {
      format = DdsFormat{alpha_mask != 0 ? DdsKind::Bgra8 : DdsKind::Bgrx8, 1, 1};
    } else {
      return unsupported("dds: channel masks not supported");
    }
  }

  const std::uint32_t full_chain = static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
  const std::uint32_t levels = mip_count == 0 ? 1 : std::min(mip_count, full_chain);

  DdsImage out;
  out.width = width;
  out.height = height;
  out.format = format;
  out.mip_levels.reserve(levels);
  std::uint64_t w = width, h = height, offset = data_offset;
  const std::uint64_t bw = format.block_width, bh = format.block_height, bytes = format.block_bytes();
  for (std::uint32_t i = 0; i < levels; ++i) {
    const std::uint64_t size =
        std::max<std::uint64_t>(1, (w + bw - 1) / bw) * bytes * std::max<std::uint64_t>(1, (h + bh - 1) / bh);
    if (image.size() - offset < size) break;
    out.mip_levels.push_back(image.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    offset += size;
    w = std::max<std::uint64_t>(1, w / 2);
    h = std::max<std::uint64_t>(1, h / 2);
  }
  if (out.mip_levels.empty()) return malformed("dds: no complete level");
  return out;
}

}  // namespace zarvok::formats
