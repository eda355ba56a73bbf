#include "quandel/codec/recording_block.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace quandel::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pack(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, raw.data(), raw.size()), Z_OK);
  out.resize(size);
  return out;
}

void put_record(Bytes& out, std::uint8_t kind, std::uint32_t value, const Bytes& payload, std::uint32_t length_field) {
  out.push_back(kind);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length_field >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
}

void put_record(Bytes& out, std::uint8_t kind, std::uint32_t value, const Bytes& payload) {
  put_record(out, kind, value, payload, static_cast<std::uint32_t>(payload.size()));
}

std::optional<std::vector<BlockRecord>> read(const Bytes& raw) {
  return read_recording_block(pack(raw), static_cast<std::uint32_t>(raw.size()));
}

TEST(RecordingBlock, SplitsRecordsInOrder) {
  Bytes raw;
  put_record(raw, 0, 0x01020304, {0x03, 0x10});
  put_record(raw, 4, 7, {});
  put_record(raw, 2, 0xFFFFFFFF, Bytes(300, 0xAB));
  auto r = read(raw);
  ASSERT_TRUE(r.has_value());
  const std::vector<BlockRecord> expected = {
      {0, 0x01020304, {0x03, 0x10}}, {4, 7, {}}, {2, 0xFFFFFFFF, Bytes(300, 0xAB)}};
  EXPECT_EQ(*r, expected);
}

TEST(RecordingBlock, EmptyBlocks) {
  auto r = read({});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(read_recording_block({}, 0).has_value());
  EXPECT_FALSE(read_recording_block({}, 1).has_value());
}

TEST(RecordingBlock, DamagedBlocksFailWhole) {
  Bytes good;
  put_record(good, 1, 5, {1, 2, 3});
  const Bytes packed = pack(good);
  const auto size = static_cast<std::uint32_t>(good.size());

  EXPECT_FALSE(read_recording_block(packed, size + 1).has_value()) << "one byte more than it inflates to";
  EXPECT_FALSE(read_recording_block(packed, size - 1).has_value()) << "one byte less than it inflates to";
  EXPECT_TRUE(read_recording_block(packed, size).has_value());

  Bytes truncated(packed.begin(), packed.end() - 3);
  EXPECT_FALSE(read_recording_block(truncated, size).has_value()) << "stream cut short";
  Bytes corrupt = packed;
  corrupt[0] ^= 0x01;  // the zlib header check fails
  EXPECT_FALSE(read_recording_block(corrupt, size).has_value());
  Bytes bad_adler = packed;
  bad_adler.back() ^= 0xFF;
  EXPECT_FALSE(read_recording_block(bad_adler, size).has_value()) << "checksum mismatch";
  const Bytes not_zlib = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  EXPECT_FALSE(read_recording_block(not_zlib, 8).has_value());

  for (std::size_t tail = 1; tail <= 8; ++tail) {
    Bytes raw = good;
    raw.insert(raw.end(), tail, 0);
    EXPECT_FALSE(read(raw).has_value()) << tail << " bytes after the last record";
  }

  Bytes kind5 = good;
  put_record(kind5, 5, 0, {});
  EXPECT_FALSE(read(kind5).has_value()) << "kind 5";

  Bytes to_end;
  put_record(to_end, 3, 0, {9, 9}, 2);
  EXPECT_TRUE(read(to_end).has_value()) << "length pointing exactly to the end";
  Bytes past_end;
  put_record(past_end, 3, 0, {9, 9}, 3);
  EXPECT_FALSE(read(past_end).has_value()) << "length one byte past the end";
  Bytes huge_length;
  put_record(huge_length, 3, 0, {9, 9}, 0xFFFFFFFF);
  EXPECT_FALSE(read(huge_length).has_value());
}

TEST(RecordingBlock, UnpackedSizeIsBoundedBySixteenMebibytes) {
  // A record whose payload fills the block to exactly the bound is accepted ...
  Bytes at_bound;
  put_record(at_bound, 0, 0, Bytes(kMaxBlockBytes - 9, 0));
  auto ok = read(at_bound);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)[0].payload.size(), kMaxBlockBytes - 9);
  // ... one byte more is not, whatever size is claimed.
  Bytes over;
  put_record(over, 0, 0, Bytes(kMaxBlockBytes - 8, 0));
  const Bytes packed = pack(over);
  EXPECT_FALSE(read_recording_block(packed, kMaxBlockBytes + 1).has_value());
  EXPECT_FALSE(read_recording_block(packed, kMaxBlockBytes).has_value());
  // A small stream claiming a huge size is refused for its real length.
  Bytes small;
  put_record(small, 0, 0, {1});
  EXPECT_FALSE(read_recording_block(pack(small), 0xFFFFFFFF).has_value());
}

}  // namespace
}  // namespace quandel::codec
