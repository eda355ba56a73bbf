// Every call of the embedded catalogue, filled with generated values, survives encode then decode under both
// limit sets, and decode then JSON then encode gives back the same bytes; so does every structure as the
// elements of a list.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quandel/codec/json.hpp"
#include "quandel/codec/wire.hpp"

namespace quandel::codec {
namespace {

// A decoded message's values, copied out so they compare (and print) as a vector.
std::vector<WireValue> owned(std::span<const WireValue> values) { return {values.begin(), values.end()}; }

class Generator {
 public:
  Generator(const ProtocolCatalog& catalog, const CodecLimits& limits, std::uint32_t seed, bool edges, bool utf8_bytes)
      : catalog_(catalog), limits_(limits), rng_(seed), edges_(edges), utf8_bytes_(utf8_bytes) {}

  WireValue field(const Field& f) {
    if (!f.list) return value(f.type);
    // Lists of structures always hold elements, so every structure is encoded and decoded as a list element
    // (those without fields included: their elements take no bytes).
    const std::size_t most = std::min<std::size_t>(3, limits_.max_list_len);
    const std::size_t n = f.type.is_structure() ? pick(1, most) : pick(0, most);
    std::vector<WireValue> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(value(f.type));
    return WireValue::List(std::move(items));
  }

  WireValue value(const FieldType& t) {
    if (t.is_structure()) {
      std::vector<WireValue> fields;
      for (const Field& f : catalog_.structure(t).fields) fields.push_back(field(f));
      return WireValue::Struct(std::move(fields));
    }
    switch (t.primitive) {
      case PrimitiveType::Uint8:
        return WireValue::UInt(unsigned_up_to(0xFF));
      case PrimitiveType::Uint16:
        return WireValue::UInt(unsigned_up_to(0xFFFF));
      case PrimitiveType::Uint32:
        return WireValue::UInt(unsigned_up_to(0xFFFFFFFFull));
      case PrimitiveType::Uint64:
        return WireValue::UInt(unsigned_up_to(std::numeric_limits<std::uint64_t>::max()));
      case PrimitiveType::Int8:
        return WireValue::Int(signed_within(-128, 127));
      case PrimitiveType::Int16:
        return WireValue::Int(signed_within(-32768, 32767));
      case PrimitiveType::Int32:
        return WireValue::Int(
            signed_within(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
      case PrimitiveType::Int64:
        return WireValue::Int(
            signed_within(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
      case PrimitiveType::Float:
        return WireValue::Float(static_cast<double>(finite_float()));
      case PrimitiveType::Double: {
        double d;
        do {
          d = std::bit_cast<double>(static_cast<std::uint64_t>(rng_()));
        } while (!std::isfinite(d));
        return WireValue::Float(edges_ ? std::numeric_limits<double>::max() : d);
      }
      case PrimitiveType::String:
        return WireValue::Text(text());
      case PrimitiveType::Bytes: {
        if (utf8_bytes_) {
          const std::string t = text();
          return WireValue::Bytes(WireBytes(t.begin(), t.end()));
        }
        WireBytes b(pick(0, std::min<std::size_t>(12, limits_.max_text_bytes)));
        for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
        return WireValue::Bytes(std::move(b));
      }
      case PrimitiveType::Vector2:
        return WireValue::Vector2(finite_float(), finite_float());
      case PrimitiveType::Vector3:
        return WireValue::Vector3(finite_float(), finite_float(), finite_float());
      case PrimitiveType::Rotation:
        return WireValue::Rotation(finite_float(), finite_float(), finite_float(), finite_float());
    }
    return WireValue::UInt(0);
  }

 private:
  std::size_t pick(std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_); }
  std::uint64_t unsigned_up_to(std::uint64_t max) {
    return edges_ ? max : std::uniform_int_distribution<std::uint64_t>(0, max)(rng_);
  }
  std::int64_t signed_within(std::int64_t min, std::int64_t max) {
    if (edges_) return pick(0, 1) ? min : max;
    return std::uniform_int_distribution<std::int64_t>(min, max)(rng_);
  }
  float finite_float() {
    if (edges_) return pick(0, 1) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::denorm_min();
    float f;
    do {
      f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
    } while (!std::isfinite(f));
    return f;
  }
  std::string text() {
    static const char* pieces[] = {"a", "Z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "'", "\"", "\\"};
    std::string out;
    const std::size_t budget = std::min<std::size_t>(12, limits_.max_text_bytes);
    const std::size_t n = pick(0, 6);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string piece = pieces[pick(0, std::size(pieces) - 1)];
      if (out.size() + piece.size() > budget) break;
      out += piece;
    }
    return out;
  }

  const ProtocolCatalog& catalog_;
  CodecLimits limits_;
  std::mt19937_64 rng_;
  bool edges_;
  bool utf8_bytes_;
};

TEST(RoundTrip, EveryCatalogueCallUnderBothLimitSets) {
  const ProtocolCatalog& c = protocol_catalog();
  ASSERT_FALSE(c.protocols.empty());
  std::size_t with_fields = 0;
  for (const CodecLimits& limits : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
    for (const Protocol& p : c.protocols) {
      if (!p.fields.empty()) ++with_fields;
      for (std::uint32_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(p.name + " seed " + std::to_string(seed) + " limit " + std::to_string(limits.max_message_bytes));
        const bool utf8_bytes = seed % 2 == 1;
        Generator gen(c, limits, seed * 7919 + p.id, seed == 0, utf8_bytes);
        std::vector<WireValue> args;
        for (const Field& f : p.fields) args.push_back(gen.field(f));

        auto bytes = encode_call(c, p.direction, p.group, p.name, args, limits);
        if (&p != find_protocol(c, p.group, p.direction, p.name)) {
          // A name shared within one group and direction encodes as its lowest id; it still decodes by its own.
          ASSERT_TRUE(bytes.has_value() || bytes.error().kind != EncodeError::Kind::NoMessage);
          continue;
        }
        ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
        ASSERT_LE(bytes->size(), limits.max_message_bytes);
        auto decoded = decode_message(c, p.direction, *bytes, limits);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
        EXPECT_EQ(decoded->protocol, &p);
        EXPECT_EQ(owned(decoded->values), args);

        // Through JSON and back, when the JSON lookup (game, login, auth) lands on this call.
        const Protocol* json_target = nullptr;
        for (Group g : {Group::Game, Group::Login, Group::Auth}) {
          if ((json_target = find_protocol(c, g, p.direction, p.name))) break;
        }
        if (!utf8_bytes || json_target != &p) continue;
        const auto json = message_to_json(c, *decoded);
        ASSERT_EQ(json.size(), p.fields.size());
        auto again = json_call_to_wire(c, p.direction, p.name, json, limits);
        ASSERT_TRUE(again.has_value()) << again.error().text();
        EXPECT_EQ(*again, *bytes);
      }
    }
  }
  EXPECT_GT(with_fields, 0u);
}

// Every structure of the catalogue, used by a call or not, round-trips as the elements of a list.
TEST(RoundTrip, EveryStructureAsListElements) {
  const ProtocolCatalog& c = protocol_catalog();
  ASSERT_FALSE(c.structures.empty());
  for (const CodecLimits& limits : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
    for (std::uint32_t i = 0; i < c.structures.size(); ++i) {
      SCOPED_TRACE(c.structures[i].name + " limit " + std::to_string(limits.max_message_bytes));
      const Field list{"items", FieldType::of_structure(i), true};
      Generator gen(c, limits, i, false, false);
      const WireValue value = gen.field(list);
      ASSERT_FALSE(value.as_list()->empty());
      std::vector<std::uint8_t> bytes;
      auto encoded = encode_field(c, bytes, list, value, limits);
      ASSERT_TRUE(encoded.has_value()) << encoded.error().text();
      WireReader reader{bytes, 0, limits, 0};
      auto decoded = decode_field(c, reader, list);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
      EXPECT_EQ(*decoded, value);
      EXPECT_EQ(reader.remaining(), 0u);
    }
  }
}

}  // namespace
}  // namespace quandel::codec
