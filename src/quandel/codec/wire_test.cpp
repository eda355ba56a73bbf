#include "quandel/codec/wire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quandel::codec {
namespace {

// A decoded message's values, copied out so they compare (and print) as a vector.
std::vector<WireValue> owned(std::span<const WireValue> values) { return {values.begin(), values.end()}; }

using Bytes = std::vector<std::uint8_t>;

// One game call per primitive type, "t_<type>" with one field v and "l_<type>" with a list field v, plus
// structures: pair {a uint8, b string}, outer {x pair, xs pair list}, three {a uint8, b uint8, c uint8}, none {}
// and holder {a none, b none}.
const ProtocolCatalog& types_catalog() {
  static const ProtocolCatalog catalog = [] {
    const char* names[] = {"uint8", "uint16", "uint32", "uint64", "int8",    "int16",   "int32",   "int64",
                           "float", "double", "string", "bytes",  "vector2", "vector3", "rotation"};
    std::string protocols;
    int id = 1;
    for (const char* n : names) {
      for (const char* prefix : {"t_", "l_"}) {
        if (!protocols.empty()) protocols += ",";
        protocols += "{\"group\":\"game\",\"direction\":\"client_to_server\",\"name\":\"" + std::string(prefix) + n +
                     "\",\"id\":" + std::to_string(id++) + ",\"fields\":[[\"v\",\"" + n + "\"," +
                     (prefix[0] == 'l' ? "true" : "false") + "]]}";
      }
    }
    protocols +=
        ",{\"group\":\"game\",\"direction\":\"client_to_server\",\"name\":\"t_outer\",\"id\":200,"
        "\"fields\":[[\"o\",\"outer\",false]]}"
        ",{\"group\":\"game\",\"direction\":\"client_to_server\",\"name\":\"l_three\",\"id\":201,"
        "\"fields\":[[\"v\",\"three\",true]]}"
        ",{\"group\":\"game\",\"direction\":\"client_to_server\",\"name\":\"t_two\",\"id\":202,"
        "\"fields\":[[\"a\",\"uint8\",false],[\"b\",\"string\",false]]}"
        ",{\"group\":\"game\",\"direction\":\"client_to_server\",\"name\":\"l_none\",\"id\":203,"
        "\"fields\":[[\"v\",\"none\",true]]}"
        ",{\"group\":\"game\",\"direction\":\"client_to_server\",\"name\":\"l_holder_then_uint8\",\"id\":204,"
        "\"fields\":[[\"v\",\"holder\",true],[\"w\",\"uint8\",false]]}";
    const std::string d =
        "{\"version\":1,\"structures\":[{\"name\":\"pair\",\"fields\":[[\"a\",\"uint8\",false],[\"b\",\"string\","
        "false]]},{\"name\":\"outer\",\"fields\":[[\"x\",\"pair\",false],[\"xs\",\"pair\",true]]},"
        "{\"name\":\"three\",\"fields\":[[\"a\",\"uint8\",false],[\"b\",\"uint8\",false],[\"c\",\"uint8\",false]]},"
        "{\"name\":\"none\",\"fields\":[]},"
        "{\"name\":\"holder\",\"fields\":[[\"a\",\"none\",false],[\"b\",\"none\",false]]}],"
        "\"protocols\":[" +
        protocols + "]}";
    auto r = parse_catalog(d);
    if (!r) std::abort();
    return std::move(*r);
  }();
  return catalog;
}

std::expected<Bytes, EncodeError> encode1(std::string_view call, WireValue v,
                                          const CodecLimits& limits = STANDARD_LIMITS) {
  const WireValue args[] = {std::move(v)};
  return encode_call(types_catalog(), Direction::ClientToServer, Group::Game, call, args, limits);
}

// The bytes after the header and the id.
Bytes body(const Bytes& message) {
  std::size_t i = 1;
  while (message[i] & 0x80) ++i;
  return Bytes(message.begin() + static_cast<std::ptrdiff_t>(i) + 1, message.end());
}

WireValue text_of(std::size_t n) { return WireValue::Text(std::string(n, 'x')); }

std::size_t varint_len(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) v >>= 7, ++n;
  return n;
}

// A value for "l_bytes" (header, one-byte id, list) whose message is exactly `total` bytes.
WireValue bytes_list_of_total(std::size_t total, const CodecLimits& limits) {
  std::vector<WireValue> items;
  std::size_t left = total - 2 - 1;  // header, id, a one-byte count
  while (left > 0) {
    std::size_t len = std::min(limits.max_text_bytes, left - 1);
    while (len + varint_len(len) > left) --len;
    items.push_back(WireValue::Bytes(WireBytes(len, 0xAB)));
    left -= len + varint_len(len);
  }
  return WireValue::List(std::move(items));
}

TEST(Encode, KnownCallsEncodeToTheirBytes) {
  const ProtocolCatalog& c = protocol_catalog();
  auto heartbeat = encode_call(c, Direction::ClientToServer, Group::Game, "s_heartbeat", {}, STANDARD_LIMITS);
  ASSERT_TRUE(heartbeat.has_value());
  EXPECT_EQ(*heartbeat, (Bytes{0x03, 0x10}));

  const WireValue add[] = {WireValue::UInt(300), WireValue::UInt(1), WireValue::Text("hi")};
  auto relation = encode_call(c, Direction::ClientToServer, Group::Game, "s_relation_add", add, STANDARD_LIMITS);
  ASSERT_TRUE(relation.has_value());
  EXPECT_EQ(*relation, (Bytes{0x03, 0xC1, 0x0C, 0xAC, 0x02, 0x01, 0x02, 0x68, 0x69}));

  const WireValue auth[] = {WireValue::UInt(7), WireValue::List({WireValue::Text("a"), WireValue::Text("")})};
  auto error = encode_call(c, Direction::ServerToClient, Group::Auth, "c_auth_error", auth, STANDARD_LIMITS);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, (Bytes{0x01, 0xCE, 0x01, 0x07, 0x02, 0x01, 0x61, 0x00}));
}

TEST(Encode, PrimitiveForms) {
  struct Case {
    const char* call;
    WireValue value;
    Bytes expected;
  };
  const Case cases[] = {
      {"t_int32", WireValue::Int(-1), {0x01}},
      {"t_int32", WireValue::Int(1), {0x02}},
      {"t_int32", WireValue::Int(-65), {0x81, 0x01}},
      {"t_int32", WireValue::Int(2147483647), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"t_int32", WireValue::UInt(5), {0x0A}},
      {"t_int8", WireValue::Int(-1), {0xFF}},
      {"t_int8", WireValue::Int(-128), {0x80}},
      {"t_uint8", WireValue::Int(255), {0xFF}},
      {"t_uint16", WireValue::UInt(128), {0x80, 0x01}},
      {"t_uint32", WireValue::UInt(16384), {0x80, 0x80, 0x01}},
      {"t_uint64", WireValue::UInt(0), {0x00}},
      {"t_uint64",
       WireValue::UInt(std::numeric_limits<std::uint64_t>::max()),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"t_int64",
       WireValue::UInt(9223372036854775807ull),
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"t_int64",
       WireValue::Int(std::numeric_limits<std::int64_t>::min()),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"t_float", WireValue::Float(1.5), {0x00, 0x00, 0xC0, 0x3F}},
      {"t_float", WireValue::UInt(3), {0x00, 0x00, 0x40, 0x40}},
      {"t_double", WireValue::Float(1.5), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
      {"t_string", WireValue::Text("h\xC3\xA9"), {0x03, 'h', 0xC3, 0xA9}},
      {"t_bytes", WireValue::Bytes({0x00, 0xFF}), {0x02, 0x00, 0xFF}},
      {"t_vector2", WireValue::Vector2(1.5f, -2.0f), {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0}},
      {"t_rotation", WireValue::Rotation(0, 0, 0, 1), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}},
      {"l_uint8", WireValue::List({WireValue::UInt(1), WireValue::UInt(2)}), {0x02, 0x01, 0x02}},
      {"l_three", WireValue::List({}), {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    auto r = encode1(c.call, c.value);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(body(*r), c.expected);
  }
}

TEST(Encode, StructuresNestWithTheirOwnListCounts) {
  const WireValue outer =
      WireValue::Struct({WireValue::Struct({WireValue::UInt(1), WireValue::Text("a")}),
                         WireValue::List({WireValue::Struct({WireValue::UInt(2), WireValue::Text("")}),
                                          WireValue::Struct({WireValue::UInt(3), WireValue::Text("bc")})})});
  auto r = encode1("t_outer", outer);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(*r, (Bytes{0x03, 0xC8, 0x01, 0x01, 0x01, 'a', 0x02, 0x02, 0x00, 0x03, 0x02, 'b', 'c'}));
}

TEST(Encode, RefusesValuesWithTheRightKindAndName) {
  using K = EncodeError::Kind;
  struct Case {
    const char* what;
    const char* call;
    WireValue value;
    K kind;
    std::string name;
  };
  const auto three = [](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return WireValue::Struct({WireValue::UInt(a), WireValue::UInt(b), WireValue::UInt(c)});
  };
  const auto short_pair = WireValue::Struct({WireValue::Struct({WireValue::UInt(1)}), WireValue::List({})});
  const auto bad_inner =
      WireValue::Struct({WireValue::Struct({WireValue::UInt(1), WireValue::Text("")}),
                         WireValue::List({WireValue::Struct({WireValue::UInt(256), WireValue::Text("")})})});
  const Case cases[] = {
      {"negative Int in uint8", "t_uint8", WireValue::Int(-1), K::TypeMismatch, "v"},
      {"256 in uint8", "t_uint8", WireValue::UInt(256), K::OutOfRange, "v"},
      {"65536 in uint16", "t_uint16", WireValue::UInt(65536), K::OutOfRange, "v"},
      {"2^32 in uint32", "t_uint32", WireValue::UInt(4294967296ull), K::OutOfRange, "v"},
      {"negative Int in uint64", "t_uint64", WireValue::Int(-5), K::TypeMismatch, "v"},
      {"text in uint64", "t_uint64", WireValue::Text("1"), K::TypeMismatch, "v"},
      {"float in uint32", "t_uint32", WireValue::Float(1.0), K::TypeMismatch, "v"},
      {"128 in int8", "t_int8", WireValue::Int(128), K::OutOfRange, "v"},
      {"-32769 in int16", "t_int16", WireValue::Int(-32769), K::OutOfRange, "v"},
      {"2^31 in int32", "t_int32", WireValue::UInt(2147483648ull), K::OutOfRange, "v"},
      {"2^63 in int64", "t_int64", WireValue::UInt(9223372036854775808ull), K::TypeMismatch, "v"},
      {"1e39 in float", "t_float", WireValue::Float(1e39), K::NotFinite, "v"},
      {"NaN in double", "t_double", WireValue::Float(std::nan("")), K::NotFinite, "v"},
      {"text in float", "t_float", WireValue::Text("1"), K::TypeMismatch, "v"},
      {"text in bytes", "t_bytes", WireValue::Text("a"), K::TypeMismatch, "v"},
      {"bytes in string", "t_string", WireValue::Bytes({'a'}), K::TypeMismatch, "v"},
      {"infinite vector2", "t_vector2", WireValue::Vector2(1, INFINITY), K::NotFinite, "v"},
      {"NaN vector3", "t_vector3", WireValue::Vector3(NAN, 0, 0), K::NotFinite, "v"},
      {"infinite rotation", "t_rotation", WireValue::Rotation(0, 0, 0, -INFINITY), K::NotFinite, "v"},
      {"vector3 in vector2", "t_vector2", WireValue::Vector3(0, 0, 0), K::TypeMismatch, "v"},
      {"rotation in vector3", "t_vector3", WireValue::Rotation(0, 0, 0, 1), K::TypeMismatch, "v"},
      {"plain value in a list field", "l_uint8", WireValue::UInt(1), K::TypeMismatch, "v"},
      {"list element out of range", "l_uint8", WireValue::List({WireValue::UInt(1), WireValue::UInt(300)}),
       K::OutOfRange, "v"},
      {"structure one value short", "t_outer", short_pair, K::TypeMismatch, "x"},
      {"empty inner structure", "t_outer", WireValue::Struct({WireValue::Struct({}), WireValue::List({})}),
       K::TypeMismatch, "x"},
      {"structure where a list is due", "t_outer",
       WireValue::Struct({WireValue::Struct({WireValue::UInt(1), WireValue::Text("")}), WireValue::Struct({})}),
       K::TypeMismatch, "xs"},
      {"error inside a listed structure", "t_outer", bad_inner, K::OutOfRange, "a"},
      {"list in a structure field", "t_outer", WireValue::List({}), K::TypeMismatch, "o"},
      {"third field of a listed plain structure out of range", "l_three",
       WireValue::List({three(1, 2, 3), three(4, 5, 256)}), K::OutOfRange, "c"},
      {"listed plain structure one value short", "l_three",
       WireValue::List({three(1, 2, 3), WireValue::Struct({WireValue::UInt(4), WireValue::UInt(5)})}), K::TypeMismatch,
       "v"},
      {"text in a listed plain structure", "l_three",
       WireValue::List({WireValue::Struct({WireValue::UInt(4), WireValue::Text("5"), WireValue::UInt(6)})}),
       K::TypeMismatch, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = encode1(c.call, c.value);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text();
    EXPECT_EQ(r.error().name, c.name);
  }
}

TEST(Encode, CallErrorsAndTheirTexts) {
  const ProtocolCatalog& c = types_catalog();
  const WireValue two[] = {WireValue::UInt(1), WireValue::Text("x")};
  auto missing = encode_call(c, Direction::ServerToClient, Group::Game, "t_two", two, STANDARD_LIMITS);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "no t_two message in this direction");
  auto other_group = encode_call(c, Direction::ClientToServer, Group::Login, "t_two", two, STANDARD_LIMITS);
  EXPECT_EQ(other_group.error().kind, EncodeError::Kind::NoMessage);

  auto count = encode_call(c, Direction::ClientToServer, Group::Game, "t_two", std::span(two, 1), STANDARD_LIMITS);
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().text(), "t_two takes 2 arguments, got 1");

  EXPECT_EQ(encode1("t_uint8", WireValue::Int(-1)).error().text(), "v: value does not match its type");
  EXPECT_EQ(encode1("t_uint8", WireValue::UInt(256)).error().text(), "v: value out of range");
  EXPECT_EQ(encode1("t_float", WireValue::Float(1e39)).error().text(), "v: float is NaN or infinite");
  // Beyond the 32-bit range but not the 64-bit one.
  EXPECT_TRUE(encode1("t_double", WireValue::Float(1e39)).has_value());
}

// Each encoder limit passes at N and fails at N + 1, for both limit sets.
TEST(Encode, LimitsHoldAtTheirEdges) {
  for (const CodecLimits& limits : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
    SCOPED_TRACE(limits.max_message_bytes);
    const std::size_t text = limits.max_text_bytes;
    EXPECT_TRUE(encode1("t_string", text_of(text), limits).has_value());
    EXPECT_EQ(encode1("t_string", text_of(text + 1), limits).error().kind, EncodeError::Kind::OutOfRange);
    EXPECT_TRUE(encode1("t_bytes", WireValue::Bytes(WireBytes(text, 1)), limits).has_value());
    EXPECT_EQ(encode1("t_bytes", WireValue::Bytes(WireBytes(text + 1, 1)), limits).error().kind,
              EncodeError::Kind::OutOfRange);
    // The limit counts bytes: a two-byte character at the edge goes one over.
    EXPECT_EQ(encode1("t_string", WireValue::Text(std::string(text - 1, 'x') + "\xC3\xA9"), limits).error().kind,
              EncodeError::Kind::OutOfRange);

    const std::vector<WireValue> items(limits.max_list_len, WireValue::UInt(1));
    EXPECT_TRUE(encode1("l_uint8", WireValue::List(items), limits).has_value());
    auto more = items;
    more.push_back(WireValue::UInt(1));
    EXPECT_EQ(encode1("l_uint8", WireValue::List(more), limits).error().kind, EncodeError::Kind::OutOfRange);

    // A whole message of exactly the limit passes; one byte more fails.
    auto exact = encode1("l_bytes", bytes_list_of_total(limits.max_message_bytes, limits), limits);
    ASSERT_TRUE(exact.has_value()) << exact.error().text();
    EXPECT_EQ(exact->size(), limits.max_message_bytes);
    const auto exact_list = bytes_list_of_total(limits.max_message_bytes, limits);
    std::vector<WireValue> longer_items(exact_list.as_list()->begin(), exact_list.as_list()->end());
    longer_items.push_back(WireValue::Bytes({}));
    const auto longer = WireValue::List(std::move(longer_items));
    auto over = encode1("l_bytes", longer, limits);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(),
              (EncodeError{EncodeError::Kind::TooLarge, {}, limits.max_message_bytes + 1, limits.max_message_bytes}));
  }
}

TEST(Encode, WholeMessageLimitPassesAtNAndFailsAtNPlusOne) {
  // l_uint8 of n ones: header, id, a one- or two-byte count and n bytes.
  const CodecLimits limits{20, 100, 100, 100};
  const auto message_of = [&](std::size_t n) {
    return encode1("l_uint8", WireValue::List(std::vector<WireValue>(n, WireValue::UInt(1))), limits);
  };
  auto exact = message_of(17);  // 1 + 1 + 1 + 17 = 20
  ASSERT_TRUE(exact.has_value()) << exact.error().text();
  EXPECT_EQ(exact->size(), 20u);
  auto over = message_of(18);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), "encoded message has 21 bytes, more than the limit 20");
  for (const CodecLimits& set : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
    // Texts at the text limit in a list, enough of them to pass the message limit.
    const std::size_t per = set.max_text_bytes + (set.max_text_bytes >= 128 ? 3 : 2);
    const std::size_t n = set.max_message_bytes / per + 1;
    auto big = encode1("l_string", WireValue::List(std::vector<WireValue>(n, text_of(set.max_text_bytes))), set);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().kind, EncodeError::Kind::TooLarge);
    EXPECT_EQ(big.error().b, set.max_message_bytes);
  }
}

TEST(DefaultValue, StandsInForEveryFieldType) {
  const ProtocolCatalog& c = types_catalog();
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::Uint16)), WireValue::UInt(0));
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::Int8)), WireValue::Int(0));
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::Double)), WireValue::Float(0));
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::String)), WireValue::Text(""));
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::Bytes)), WireValue::Bytes({}));
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::Vector3)), WireValue::Vector3(0, 0, 0));
  EXPECT_EQ(default_value(c, FieldType::of(PrimitiveType::Rotation)), WireValue::Rotation(0, 0, 0, 1));
  // outer: a pair of defaults and an empty list.
  EXPECT_EQ(default_value(c, FieldType::of_structure(1)),
            WireValue::Struct({WireValue::Struct({WireValue::UInt(0), WireValue::Text("")}), WireValue::List({})}));
  // A default structure encodes.
  EXPECT_TRUE(encode1("t_outer", default_value(c, FieldType::of_structure(1))).has_value());
}

// ---- decoding ----

std::expected<DecodedMessage, DecodeError> decode(const Bytes& b, const CodecLimits& limits = STANDARD_LIMITS,
                                                  Direction d = Direction::ClientToServer) {
  return decode_message(types_catalog(), d, b, limits);
}

std::uint32_t id_of(const char* call) {
  return find_protocol(types_catalog(), Group::Game, Direction::ClientToServer, call)->id;
}

// The game header and the call's id, then `body`.
Bytes head(const char* call, Bytes body = {}) {
  Bytes out{0x03};
  write_varint(out, id_of(call));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes msg(std::uint32_t id, Bytes body) {
  Bytes out{0x03};
  write_varint(out, id);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(Decode, KnownMessages) {
  const ProtocolCatalog& c = protocol_catalog();
  auto hb = decode_message(c, Direction::ClientToServer, Bytes{0x03, 0x10}, STANDARD_LIMITS);
  ASSERT_TRUE(hb.has_value());
  EXPECT_EQ(hb->protocol->name, "s_heartbeat");
  EXPECT_TRUE(hb->values.empty());
  auto add = decode_message(c, Direction::ClientToServer, Bytes{0x03, 0xC1, 0x0C, 0xAC, 0x02, 0x01, 0x02, 0x68, 0x69},
                            STANDARD_LIMITS);
  ASSERT_TRUE(add.has_value()) << add.error().text();
  EXPECT_EQ(add->protocol->name, "s_relation_add");
  EXPECT_EQ(owned(add->values), (std::vector{WireValue::UInt(300), WireValue::UInt(1), WireValue::Text("hi")}));
  // A call known in one direction only is unknown in the other.
  auto other = decode(msg(id_of("t_uint8"), {0x01}), STANDARD_LIMITS, Direction::ServerToClient);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(), "unknown message 1 in group 3");
}

TEST(Decode, ValuesOfEachType) {
  struct Case {
    const char* call;
    Bytes body;
    WireValue expected;
  };
  const Case cases[] = {
      {"t_int16", {0x80, 0x80, 0x02}, WireValue::Int(16384)},
      {"t_int16", {0xFF, 0xFF, 0x03}, WireValue::Int(-32768)},
      {"t_int32", {0x81, 0x01}, WireValue::Int(-65)},
      {"t_int8", {0xFF}, WireValue::Int(-1)},
      {"t_uint8", {0xFF}, WireValue::UInt(255)},
      {"t_uint16", {0xFF, 0xFF, 0x03}, WireValue::UInt(65535)},
      {"t_uint32", {0x80, 0x00}, WireValue::UInt(0)},  // longer forms than needed are read
      {"t_uint64", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, WireValue::UInt(1ull << 63)},
      {"t_float", {0xCD, 0xCC, 0xCC, 0x3D}, WireValue::Float(static_cast<double>(0.1f))},
      {"t_double", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, WireValue::Float(1.5)},
      {"t_string", {0x02, 0xC3, 0xA9}, WireValue::Text("\xC3\xA9")},
      {"t_bytes", {0x02, 0xC3, 0x28}, WireValue::Bytes({0xC3, 0x28})},
      {"t_vector3", {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}, WireValue::Vector3(1, 2, 3)},
      {"l_vector2", {0x01, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}, WireValue::List({WireValue::Vector2(1, 0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    auto r = decode(msg(id_of(c.call), c.body));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    ASSERT_EQ(r->values.size(), 1u);
    EXPECT_EQ(r->values[0], c.expected);
  }
}

TEST(Decode, RefusesBadMessages) {
  const ProtocolCatalog& c = protocol_catalog();
  struct Case {
    const char* what;
    Bytes input;
    std::string text;
  };
  const Case cases[] = {
      {"trailing byte", {0x03, 0x10, 0x00}, "1 unread bytes after the message"},
      {"group 4", {0x04, 0x10}, "unknown message group 4"},
      {"group 0", {0x00}, "unknown message group 0"},
      {"empty", {}, "message ends early"},
      {"id above u32", {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, "unknown message 8589934591 in group 3"},
      {"id 2^32", {0x03, 0x80, 0x80, 0x80, 0x80, 0x10}, "unknown message 4294967296 in group 3"},
      {"id cut short", {0x03, 0x80}, "message ends early"},
      {"tenth varint byte 2",
       {0x03, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02},
       "varint longer than 64 bits"},
      {"tenth varint byte 81",
       {0x03, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00},
       "varint longer than 64 bits"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = decode_message(c, Direction::ClientToServer, k.input, STANDARD_LIMITS);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), k.text);
  }

  const Case typed[] = {
      {"uint16 of 65536", msg(id_of("t_uint16"), {0x80, 0x80, 0x04}), "integer out of range for its field"},
      {"uint32 of 2^32", msg(id_of("t_uint32"), {0x80, 0x80, 0x80, 0x80, 0x10}), "integer out of range for its field"},
      {"int16 of -32769", msg(id_of("t_int16"), {0x81, 0x80, 0x04}), "integer out of range for its field"},
      {"int32 beyond", msg(id_of("t_int32"), {0x80, 0x80, 0x80, 0x80, 0x10}), "integer out of range for its field"},
      {"float infinity", msg(id_of("t_float"), {0x00, 0x00, 0x80, 0x7F}), "float is NaN or infinite"},
      {"double NaN", msg(id_of("t_double"), {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}), "float is NaN or infinite"},
      {"vector NaN", msg(id_of("t_vector2"), {0, 0, 0xC0, 0x7F, 0, 0, 0, 0}), "float is NaN or infinite"},
      {"vector short", msg(id_of("t_rotation"), {0, 0, 0, 0, 0, 0}), "message ends early"},
      {"float short", msg(id_of("t_float"), {0, 0, 0}), "message ends early"},
      {"uint8 missing", msg(id_of("t_uint8"), {}), "message ends early"},
      {"string not UTF-8", msg(id_of("t_string"), {0x02, 0xC3, 0x28}), "string is not UTF-8"},
      {"string surrogate", msg(id_of("t_string"), {0x03, 0xED, 0xA0, 0x80}), "string is not UTF-8"},
      {"string overlong", msg(id_of("t_string"), {0x02, 0xC0, 0x80}), "string is not UTF-8"},
      {"string short", msg(id_of("t_string"), {0x05, 0x61, 0x62}), "message ends early"},
      {"list count above bytes left", msg(id_of("l_uint8"), {0x03, 0x01, 0x02}), "message ends early"},
      {"structure cut", msg(id_of("l_three"), {0x01, 0x01, 0x02}), "message ends early"},
  };
  for (const auto& k : typed) {
    SCOPED_TRACE(k.what);
    auto r = decode(k.input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), k.text);
  }
}

Bytes varint(std::uint64_t v) {
  Bytes b;
  write_varint(b, v);
  return b;
}

// Each decoder limit passes at N and fails at N + 1, for both limit sets.
TEST(Decode, LimitsHoldAtTheirEdges) {
  for (const CodecLimits& limits : {STANDARD_LIMITS, DATAGRAM_LIMITS}) {
    SCOPED_TRACE(limits.max_message_bytes);
    // Whole message: l_uint8 padded to exactly the limit.
    const auto list_message = [&](std::size_t total) {
      Bytes m = head("l_uint8");
      std::size_t n = total - 2 - 1;
      if (n >= 128) n = total - 2 - 2;
      if (n >= 16384) n = total - 2 - 3;
      auto count = varint(n);
      m.insert(m.end(), count.begin(), count.end());
      m.resize(m.size() + n, 0x01);
      return m;
    };
    const CodecLimits big_lists{limits.max_message_bytes, 1u << 20, limits.max_text_bytes, 1u << 20};
    auto exact = list_message(limits.max_message_bytes);
    ASSERT_EQ(exact.size(), limits.max_message_bytes);
    EXPECT_TRUE(decode(exact, big_lists).has_value());
    exact.push_back(0);
    auto over = decode(exact, big_lists);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(),
              (DecodeError{DecodeError::Kind::LengthExceeded, limits.max_message_bytes + 1, limits.max_message_bytes}));

    // List count.
    for (std::size_t n : {limits.max_list_len, limits.max_list_len + 1}) {
      Bytes m = head("l_uint8");
      auto count = varint(n);
      m.insert(m.end(), count.begin(), count.end());
      m.resize(m.size() + n, 0x07);
      auto r = decode(m, limits);
      if (n == limits.max_list_len) {
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->values[0].as_list()->size(), n);
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), (DecodeError{DecodeError::Kind::LengthExceeded, n, limits.max_list_len}));
      }
    }

    // Text length, for strings and bytes.
    for (const char* call : {"t_string", "t_bytes"}) {
      for (std::size_t n : {limits.max_text_bytes, limits.max_text_bytes + 1}) {
        Bytes m = head(call);
        auto len = varint(n);
        m.insert(m.end(), len.begin(), len.end());
        m.resize(m.size() + n, 'a');
        auto r = decode(m, limits);
        if (n == limits.max_text_bytes) {
          EXPECT_TRUE(r.has_value()) << call;
        } else {
          ASSERT_FALSE(r.has_value());
          EXPECT_EQ(r.error(), (DecodeError{DecodeError::Kind::LengthExceeded, n, limits.max_text_bytes}));
        }
      }
    }

    // Values: a list of three-field structures counts four per element.
    const std::size_t per = 4;
    const std::size_t elements = limits.max_values / per;  // exactly the limit
    for (std::size_t extra : {0u, 1u}) {
      const CodecLimits wide{1u << 20, 1u << 20, limits.max_text_bytes, limits.max_values};
      // l_uint8 counts one value per element: max_values elements pass, one more fails.
      Bytes m = head("l_uint8");
      const std::size_t n = limits.max_values + extra;
      auto count = varint(n);
      m.insert(m.end(), count.begin(), count.end());
      m.resize(m.size() + n, 0x01);
      auto r = decode(m, wide);
      if (extra == 0) {
        EXPECT_TRUE(r.has_value());
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(),
                  (DecodeError{DecodeError::Kind::LengthExceeded, limits.max_values + 1, limits.max_values}));
      }
      // Structures count themselves and each value inside.
      Bytes s = head("l_three");
      auto scount = varint(elements + extra);
      s.insert(s.end(), scount.begin(), scount.end());
      s.resize(s.size() + 3 * (elements + extra), 0x01);
      auto rs = decode(s, wide);
      if (extra == 0) {
        EXPECT_TRUE(rs.has_value());
      } else {
        ASSERT_FALSE(rs.has_value());
        EXPECT_EQ(rs.error().kind, DecodeError::Kind::LengthExceeded);
        EXPECT_EQ(rs.error().a, limits.max_values + 1);
      }
    }
  }
}

// Elements of structures that take no bytes: what the encoder writes decodes back, the list limit and the
// value limit bound the work, and bytes after such a list are read as usual.
TEST(Decode, ListsOfStructuresThatTakeNoBytes) {
  const auto nones = [](std::size_t n) { return WireValue::List(std::vector<WireValue>(n, WireValue::Struct({}))); };
  const auto holders = [](std::size_t n) {
    return WireValue::List(
        std::vector<WireValue>(n, WireValue::Struct({WireValue::Struct({}), WireValue::Struct({})})));
  };
  const CodecLimits few_values{65536, 4096, 16384, 100};
  struct Case {
    const char* what;
    const char* call;
    std::vector<WireValue> values;
    CodecLimits limits;
    std::string error;  // empty when the message decodes back to `values`
  };
  const Case cases[] = {
      {"three empty structures", "l_none", {nones(3)}, STANDARD_LIMITS, ""},
      {"none at all", "l_none", {nones(0)}, STANDARD_LIMITS, ""},
      {"at the list limit", "l_none", {nones(4096)}, STANDARD_LIMITS, ""},
      {"at the datagram list limit", "l_none", {nones(128)}, DATAGRAM_LIMITS, ""},
      {"nested, then a byte", "l_holder_then_uint8", {holders(2), WireValue::UInt(7)}, STANDARD_LIMITS, ""},
      {"past the list limit", "l_none", {nones(4097)}, STANDARD_LIMITS, "length 4097 exceeds the limit 4096"},
      // The list is the first value, its 100th element the 101st.
      {"more elements than values left", "l_none", {nones(200)}, few_values, "length 101 exceeds the limit 100"},
      // The list, then three values per holder: the 34th holder is the 101st value.
      {"past the value limit",
       "l_holder_then_uint8",
       {holders(40), WireValue::UInt(7)},
       few_values,
       "length 101 exceeds the limit 100"},
  };
  const CodecLimits roomy{65536, 1u << 20, 16384, 1u << 20};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = encode_call(types_catalog(), Direction::ClientToServer, Group::Game, c.call, c.values, roomy);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
    auto r = decode(*bytes, c.limits);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(owned(r->values), c.values);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  EXPECT_EQ(owned(decode(head("l_none", {0x03})).value().values), std::vector{nones(3)});
  // A count as large as the list limit allows fails on the value limit before any room is made for it.
  const CodecLimits long_lists{65536, std::size_t{1} << 40, 16384, 100};
  EXPECT_EQ(decode(head("l_none", varint(std::size_t{1} << 40)), long_lists).error().text(),
            "length 101 exceeds the limit 100");
  // A list whose elements take bytes is still bounded by the bytes that follow its count.
  EXPECT_EQ(decode(head("l_holder_then_uint8", {0x02, 0x07})).value().values.size(), 2u);
  EXPECT_EQ(decode(head("l_three", {0x02, 0x01})).error().text(), "message ends early");

  // The calls of the shipped catalogue that carry such lists.
  const ProtocolCatalog& c = protocol_catalog();
  const Protocol* blacklist = find_protocol(c, Group::Game, Direction::ServerToClient, "c_relation_blacklist");
  ASSERT_NE(blacklist, nullptr);
  std::vector<WireValue> args;
  for (const Field& f : blacklist->fields) args.push_back(f.list ? nones(3) : default_value(c, f.type));
  auto bytes = encode_call(c, Direction::ServerToClient, Group::Game, blacklist->name, args, STANDARD_LIMITS);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  auto decoded = decode_message(c, Direction::ServerToClient, *bytes, STANDARD_LIMITS);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  EXPECT_EQ(owned(decoded->values), args);
}

TEST(Decode, LimitTexts) {
  Bytes list = head("l_uint8", {0x81, 0x01});
  list.resize(list.size() + 129, 0);
  EXPECT_EQ(decode(list, DATAGRAM_LIMITS).error().text(), "length 129 exceeds the limit 128");
  Bytes text = head("t_string", {0x81, 0x02});
  text.resize(text.size() + 257, 'a');
  EXPECT_EQ(decode(text, DATAGRAM_LIMITS).error().text(), "length 257 exceeds the limit 256");
  EXPECT_EQ(decode(Bytes(1001, 3), DATAGRAM_LIMITS).error().text(), "length 1001 exceeds the limit 1000");
}

// What the catalogue works out about each structure for the encoder and the decoder.
TEST(Layout, StructuresOfTheCatalogue) {
  const ProtocolCatalog& c = types_catalog();
  struct Case {
    const char* structure;
    bool plain;
    std::size_t most_bytes;
    bool takes_no_bytes;
  };
  const Case cases[] = {
      {"pair", true, 0, false},                                                         // a string has no bound
      {"outer", false, 0, false},                                                       // a structure field and a list
      {"three", true, 3, false},  {"none", true, 0, true}, {"holder", false, 0, true},  // two fields that take no bytes
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.structure);
    const auto s = std::ranges::find(c.structures, std::string_view(k.structure), &Structure::name);
    ASSERT_NE(s, c.structures.end());
    EXPECT_EQ(s->layout.plain, k.plain);
    EXPECT_EQ(s->layout.most_bytes, k.most_bytes);
    EXPECT_EQ(s->layout.takes_no_bytes, k.takes_no_bytes);
    if (k.plain) {
      EXPECT_EQ(s->layout.primitives.size(), s->fields.size());
    }
  }
}

// Decoded values live in their message: moving the message keeps them, a copy outlives it, and the elements of
// a list of plain structures share one run of field values.
TEST(DecodedValues, LiveWithTheirMessage) {
  const WireValue outer = WireValue::Struct(
      {WireValue::Struct({WireValue::UInt(1), WireValue::Text("first")}),
       WireValue::List({WireValue::Struct({WireValue::UInt(2), WireValue::Text("")}),
                        WireValue::Struct({WireValue::UInt(3), WireValue::Text("third, a longer text")})})});
  WireValue kept;
  {
    auto bytes = encode1("t_outer", outer);
    ASSERT_TRUE(bytes.has_value());
    auto first = decode(*bytes);
    ASSERT_TRUE(first.has_value());
    DecodedMessage message = std::move(*first);
    EXPECT_TRUE(first->values.empty());
    ASSERT_EQ(message.values.size(), 1u);
    EXPECT_EQ(message.values[0], outer);

    const WireItems& pairs = *message.values[0].as_struct()->data()[1].as_list();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].as_struct()->data(), pairs[0].as_struct()->data() + 2);
    kept = message.values[0];
  }
  // The message and its arena are gone; the copy owns everything it holds.
  EXPECT_EQ(kept, outer);
  EXPECT_EQ(*kept.as_struct()->data()[1].as_list()->data()[1].as_struct()->data()[1].as_text(), "third, a longer text");
}

// Encoding into the caller's buffer replaces what it held; a failed encoding leaves it empty.
TEST(Encode, IntoTheCallersBuffer) {
  const ProtocolCatalog& c = types_catalog();
  const auto protocol_of = [&](const char* call) {
    return find_protocol(c, Group::Game, Direction::ClientToServer, call);
  };
  const CodecLimits small{8, 4096, 16384, 65536};
  struct Case {
    const char* what;
    const char* call;
    std::vector<WireValue> args;
    CodecLimits limits;
    std::string error;  // empty when the call encodes
  };
  const Case cases[] = {
      {"a list of plain structures",
       "l_three",
       {WireValue::List({WireValue::Struct({WireValue::UInt(1), WireValue::UInt(2), WireValue::UInt(3)})})},
       STANDARD_LIMITS,
       ""},
      {"a text", "t_string", {WireValue::Text("hello")}, STANDARD_LIMITS, ""},
      {"no arguments", "t_string", {}, STANDARD_LIMITS, "t_string takes 1 arguments, got 0"},
      {"a value of another type",
       "t_string",
       {WireValue::UInt(1)},
       STANDARD_LIMITS,
       "v: value does not match its type"},
      {"over the message limit",
       "t_string",
       {WireValue::Text("hello!")},
       small,
       "encoded message has 9 bytes, more than the limit 8"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Protocol* p = protocol_of(k.call);
    ASSERT_NE(p, nullptr);
    Bytes out(100, 0xEE);
    auto r = encode_call(c, *p, k.args, k.limits, out);
    auto by_name = encode_call(c, Direction::ClientToServer, Group::Game, k.call, k.args, k.limits);
    if (k.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      ASSERT_TRUE(by_name.has_value());
      EXPECT_EQ(out, *by_name);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), k.error);
      EXPECT_EQ(r.error(), by_name.error());
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
}  // namespace quandel::codec
