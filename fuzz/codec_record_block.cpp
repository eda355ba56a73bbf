// Recording-block reader on hostile records: the input is the unpacked block (records end to end), deflated here so
// that every run reaches the record parser. A block that splits into whole records of known kinds must come back
// record for record (written out again, the same bytes); any other block, or a claimed size one byte off, is
// refused.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "quandel/codec/recording_block.hpp"

using namespace quandel::codec;

namespace {

std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Whether the bytes are whole records of kinds 0 to 4, walked the plain way.
bool whole_records(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < 9 || data[pos] > 4) return false;
    const std::uint32_t length = u32_at(data + pos + 5);
    pos += 9;
    if (size - pos < length) return false;
    pos += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxBlockBytes) return 0;
  uLongf packed_size = compressBound(static_cast<uLong>(size));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::abort();
  }
  packed.resize(packed_size);
  const auto claimed = static_cast<std::uint32_t>(size);

  auto records = read_recording_block(packed, claimed);
  if (records.has_value() != whole_records(data, size)) std::abort();
  if (records) {
    std::vector<std::uint8_t> written;
    for (const BlockRecord& r : *records) {
      written.push_back(r.kind);
      put_u32(written, r.value);
      put_u32(written, static_cast<std::uint32_t>(r.payload.size()));
      written.insert(written.end(), r.payload.begin(), r.payload.end());
    }
    if (written != std::vector<std::uint8_t>(data, data + size)) std::abort();
  }
  if (read_recording_block(packed, claimed + 1)) std::abort();
  if (claimed > 0 && read_recording_block(packed, claimed - 1)) std::abort();
  return 0;
}
