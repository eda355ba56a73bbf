#include "quandel/codec/recording_block.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace quandel::codec {

namespace {

// Inflates a zlib stream into at most `cap` bytes. The buffer grows as output arrives, so a small block that
// claims a large size costs only what it really unpacks to.
std::optional<std::vector<std::uint8_t>> inflate_bounded(std::span<const std::uint8_t> packed, std::size_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  std::vector<std::uint8_t> out(std::min<std::size_t>(cap, std::max<std::size_t>(64 * 1024, packed.size() * 4)));
  std::size_t produced = 0;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  for (;;) {
    if (produced == out.size()) {
      if (out.size() < cap) {
        out.resize(std::min(cap, out.size() * 2 + 1));
      } else {
        // At the bound: the stream must end here without another byte of output.
        std::uint8_t probe;
        z.next_out = &probe;
        z.avail_out = 1;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END && z.avail_out == 1) break;
        return std::nullopt;
      }
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const int rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    // Room left but no progress: the input ended inside the stream.
    if (produced < out.size() && z.avail_in == 0) return std::nullopt;
    if (rc == Z_BUF_ERROR && produced < out.size()) return std::nullopt;
  }
  out.resize(produced);
  return out;
}

std::uint32_t u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<std::vector<BlockRecord>> read_recording_block(std::span<const std::uint8_t> packed,
                                                             std::uint32_t unpacked_size) {
  if (packed.empty()) {
    // Nothing packed holds nothing.
    if (unpacked_size == 0) return std::vector<BlockRecord>{};
    return std::nullopt;
  }
  auto data = inflate_bounded(packed, std::min(unpacked_size, kMaxBlockBytes));
  if (!data || data->size() != unpacked_size) return std::nullopt;

  std::vector<BlockRecord> records;
  std::size_t pos = 0;
  const std::size_t n = data->size();
  while (pos < n) {
    if (n - pos < 9) return std::nullopt;
    const std::uint8_t* head = data->data() + pos;
    if (head[0] >= 5) return std::nullopt;
    const std::uint32_t length = u32_le(head + 5);
    if (length > n - pos - 9) return std::nullopt;
    BlockRecord r;
    r.kind = head[0];
    r.value = u32_le(head + 1);
    r.payload.assign(head + 9, head + 9 + length);
    records.push_back(std::move(r));
    pos += 9 + length;
  }
  return records;
}

}  // namespace quandel::codec
