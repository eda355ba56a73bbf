#include "zarvok/formats/reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/formats/mesh.hpp"
#include "zarvok/formats/tree.hpp"

namespace zarvok::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteReaderTest, FixedWidthReadsAreLittleEndianAndAdvance) {
  const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
  ByteReader r(b, "mesh");
  EXPECT_EQ(*r.read_u8(), 0x01);
  EXPECT_EQ(*r.read_u16(), 0x0302);
  EXPECT_EQ(r.pos(), 3u);
  ByteReader r64(b, "mesh");
  EXPECT_EQ(*r64.read_u64(), 0x0807060504030201ull);
  EXPECT_EQ(*r64.read_i32(), -1);
  EXPECT_EQ(*r64.read_f32(), 1.0f);
  EXPECT_TRUE(r64.at_end());
  ByteReader ri(b, "mesh", 8);
  EXPECT_EQ(*ri.read_i64(), static_cast<std::int64_t>(0x3F800000FFFFFFFFull));
}

TEST(ByteReaderTest, ShortFixedReadFailsAtItsStartAndKeepsPosition) {
  const Bytes b = {0, 0, 0, 1, 2, 3};
  ByteReader r(b, "mesh", 3);
  auto v = r.read_u32();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "mesh: truncated at 3");
  EXPECT_EQ(r.pos(), 3u);
  // A buffer shorter than the width itself.
  ByteReader tiny(Bytes{1}, "road");
  EXPECT_EQ(tiny.read_u64().error().message, "road: truncated at 0");
}

TEST(ByteReaderTest, VarintsDecodeAndFailAsDocumented) {
  struct Case {
    Bytes bytes;
    std::optional<std::uint64_t> value;
    std::size_t end_pos;
    std::string error;
  };
  const Case cases[] = {
      {{0xE5, 0x8E, 0x26}, 624485, 3, ""},
      {{0x00}, 0, 1, ""},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::uint64_t{1} << 63, 10, ""},
      // The tenth byte's group is shifted by 63: only its lowest bit survives.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, std::numeric_limits<std::uint64_t>::max(), 10, ""},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, std::nullopt, 10, "bxml: bad varint"},
      {{0x80, 0x80}, std::nullopt, 2, "bxml: truncated at 2"},
  };
  for (const Case& c : cases) {
    ByteReader r(c.bytes, "bxml");
    auto v = r.read_varint();
    if (c.value) {
      ASSERT_TRUE(v) << v.error().message;
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.error);
    }
    EXPECT_EQ(r.pos(), c.end_pos);
  }
}

TEST(ByteReaderTest, ArrayCountIsCheckedAgainstWholeBufferBeforeRemainder) {
  Bytes b(16, 0);
  {
    ByteReader r(b, "gis");
    EXPECT_EQ(r.read_f32_array(5).error().message, "gis: count 5 out of range at 0");
  }
  {
    ByteReader r(b, "gis", 8);
    EXPECT_EQ(r.read_f32_array(4).error().message, "gis: truncated at 8");
    EXPECT_EQ(r.pos(), 8u);
    EXPECT_EQ(r.read_f32_array(2)->size(), 2u);
  }
  {
    // Byte sizes that overflow 64 bits are the count message, not a wrapped small size.
    ByteReader r(b, "gis", 4);
    EXPECT_EQ(r.read_f32_array(std::uint64_t{1} << 62).error().message,
              "gis: count 4611686018427387904 out of range at 4");
    EXPECT_EQ(r.read_u16_array(std::uint64_t{1} << 63).error().message,
              "gis: count 9223372036854775808 out of range at 4");
    EXPECT_EQ(r.read_bytes(17).error().message, "gis: count 17 out of range at 4");
    EXPECT_EQ(r.read_bytes(13).error().message, "gis: truncated at 4");
  }
}

TEST(ByteReaderTest, SlicesNeedSkipAndTake) {
  const Bytes b = {1, 2, 3, 4, 5};
  ByteReader r(b, "road");
  ASSERT_TRUE(r.need(5));
  EXPECT_EQ(r.pos(), 0u);
  ASSERT_TRUE(r.skip(2));
  auto s = r.take(3);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->data(), b.data() + 2);  // lent, not copied
  EXPECT_EQ(r.need(1).error().message, "road: truncated at 5");
  EXPECT_EQ(r.skip(std::numeric_limits<std::uint64_t>::max()).error().message, "road: truncated at 5");
}

TEST(ByteReaderTest, TextsStopAtZeroAndReplaceInvalidUtf8) {
  {
    const Bytes b = {'a', 'b', 'c', 0, 'x'};
    ByteReader r(b, "bxml");
    EXPECT_EQ(*r.read_cstr(), "abc");
    EXPECT_EQ(r.pos(), 4u);
    EXPECT_EQ(r.read_cstr().error().message, "bxml: truncated at 4");
    EXPECT_EQ(r.pos(), 4u);
  }
  {
    const Bytes b = {0xFF, 0xFE, 0};
    ByteReader r(b, "bxml");
    EXPECT_EQ(*r.read_cstr(), "\xEF\xBF\xBD\xEF\xBF\xBD");
  }
  {
    const Bytes b = {'a', 'b', 0, 'x', 'x', 'x', 'x', 'x', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    ByteReader r(b, "gis");
    EXPECT_EQ(*r.read_fixed_str(8), "ab");
    EXPECT_EQ(r.pos(), 8u);
    EXPECT_EQ(*r.read_fixed_str(8), "abcdefgh");
    EXPECT_EQ(r.read_fixed_str(1).error().message, "gis: truncated at 16");
  }
}

TEST(ByteReaderTest, Utf8ReplacementFollowsMaximalSubparts) {
  struct Case {
    Bytes in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {{'h', 0xC3, 0xA9}, "h\xC3\xA9"},
      {{0xE2, 0x82}, r},                // truncated three-byte sequence: one replacement
      {{0xE2, 0x82, 'x'}, r + "x"},     // the valid byte after it survives
      {{0xED, 0xA0, 0x80}, r + r + r},  // surrogates are invalid byte by byte
      {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
      {{0xC0, 0xAF}, r + r},                      // overlong
      {{0xF4, 0x90, 0x80, 0x80}, r + r + r + r},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
  EXPECT_TRUE(utf8_valid(Bytes{'a', 0xC3, 0xA9}));
  EXPECT_FALSE(utf8_valid(Bytes{0xC3}));
}

TEST(ByteReaderTest, KeyTimesAreSecondsAndRefuseNonFinite) {
  auto times = [](std::vector<float> ms) {
    Bytes b = {static_cast<std::uint8_t>(ms.size()), 0};
    for (float f : ms) {
      auto bits = std::bit_cast<std::array<std::uint8_t, 4>>(f);
      b.insert(b.end(), bits.begin(), bits.end());
    }
    return b;
  };
  {
    const Bytes b = times({0, 500, 1000});
    ByteReader r(b, "gis");
    EXPECT_EQ(*r.read_key_times(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  }
  {
    const Bytes b = times({0, std::numeric_limits<float>::quiet_NaN()});
    ByteReader r(b, "whatever");
    EXPECT_EQ(r.read_key_times().error().message, "gis: bad key time");
  }
  {
    const Bytes b = times({});
    ByteReader r(b, "gis");
    EXPECT_TRUE(r.read_key_times()->empty());
  }
}

TEST(ByteReaderTest, HalfFloatsWidenExactly) {
  struct Case {
    std::uint16_t half;
    float value;
  };
  const Case cases[] = {{0x3C00, 1.0f},
                        {0x0001, std::ldexp(1.0f, -24)},
                        {0x03FF, std::ldexp(1023.0f, -24)},
                        {0xC000, -2.0f},
                        {0x7BFF, 65504.0f},
                        {0x7C00, std::numeric_limits<float>::infinity()},
                        {0x3555, 0.333251953125f}};
  for (const Case& c : cases) {
    const Bytes b = {static_cast<std::uint8_t>(c.half & 0xFF), static_cast<std::uint8_t>(c.half >> 8)};
    ByteReader r(b, "gis");
    auto v = r.read_f32_or_half_array(1, true);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0], c.value) << std::hex << c.half;
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(half_to_float(0x8000)), 0x80000000u);  // -0.0 keeps its sign
  EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(half_to_float(0x7E01)), 0x7FC02000u);  // payload moved up
}

TEST(ReadErrorTest, EveryFailureCarriesItsKindAndExactMessage) {
  auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  const Bytes bxml_header_only = {0xC1, 0x59, 0x41, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes mesh_version_4 = {0x34, 0x80, 0xC8, 0xBB, 4, 0, 5, 0, 0, 0, 0, 0};
  const Bytes ten_continued = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  struct Case {
    std::string_view what;
    ReadError error;
    ReadError::Kind kind;
    std::string_view message;
  };
  const Case cases[] = {
      {"reader past the end", read_bxml(bxml_header_only).error(), ReadError::Kind::Truncated, "bxml: truncated at 12"},
      {"array larger than the file", ByteReader(Bytes(8), "gis").read_f32_array(3).error(),
       ReadError::Kind::CountOutOfRange, "gis: count 3 out of range at 0"},
      {"eleven-byte varint", ByteReader(ten_continued, "bxml").read_varint().error(), ReadError::Kind::BadVarint,
       "bxml: bad varint"},
      {"mesh version 4", read_mesh(mesh_version_4).error(), ReadError::Kind::Unsupported, "mesh: unsupported header"},
      {"tree without a path", read_tree(bytes("<Models><Tree Name='a'/></Models>"), 0, 0).error(),
       ReadError::Kind::Malformed, "tree: missing Path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind) << c.what;
    EXPECT_EQ(c.error.text(), c.message) << c.what;
    EXPECT_EQ(fmt::format("{}", c.error), c.message) << c.what;
  }
}

}  // namespace
}  // namespace zarvok::formats
