// DDS textures: header validation, format identification and mip-level slicing, without copying pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zarvok/formats/reader.hpp"

namespace zarvok::formats {

enum class DdsKind : std::uint8_t { Bc1, Bc2, Bc3, Bc4, Bc5, Bc7, Rgba8, Bgra8, Bgrx8, Rgba16Float, Astc };

// A pixel format the renderer can upload. For Astc, block_width and block_height give the footprint.
struct DdsFormat {
  DdsKind kind = DdsKind::Rgba8;
  std::uint8_t block_width = 1;
  std::uint8_t block_height = 1;
  bool operator==(const DdsFormat&) const = default;

  std::uint32_t block_bytes() const;
};

// Mip levels are views into the caller's file image, largest first; valid while the image lives.
struct DdsImage {
  std::vector<std::span<const std::uint8_t>> mip_levels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  DdsFormat format;
};

ReadResult<DdsImage> read_dds(std::span<const std::uint8_t> image);

// The little-endian word at an offset the caller has already checked.
std::uint32_t dds_u32_at(std::span<const std::uint8_t> image, std::size_t offset);

}  // namespace zarvok::formats
