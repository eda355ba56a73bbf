#include "quandel/codec/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/test_json.hpp"

namespace quandel::codec {
namespace {

using zarvok::base::json_parse;
using zarvok::base::json_write;
using zarvok::test_support::parse_json;

// Structures pair {a uint8, b string} and holder {p pair, tags string list, r rotation}; calls in several groups.
const ProtocolCatalog& bridge_catalog() {
  static const ProtocolCatalog catalog = [] {
    auto r = parse_catalog(R"({"version":1,
      "structures":[{"name":"pair","fields":[["a","uint8",false],["b","string",false]]},
                    {"name":"holder","fields":[["p","pair",false],["tags","string",true],["r","rotation",false]]}],
      "protocols":[
        {"group":"game","direction":"client_to_server","name":"s_two","id":5,"fields":[["n","uint8",false],["ids","uint64",true]]},
        {"group":"login","direction":"client_to_server","name":"s_two","id":6,"fields":[["n","uint8",false]]},
        {"group":"login","direction":"client_to_server","name":"s_login_only","id":7,"fields":[["x","int32",false]]},
        {"group":"auth","direction":"client_to_server","name":"s_auth_only","id":7,"fields":[]},
        {"group":"game","direction":"server_to_client","name":"c_holder","id":9,"fields":[["h","holder",false],["v","vector2",false]]}
      ]})");
    if (!r) std::abort();
    return std::move(*r);
  }();
  return catalog;
}

std::expected<WireValue, BridgeError> to_wire(PrimitiveType t, std::string_view json) {
  return json_to_wire(bridge_catalog(), "f", FieldType::of(t), parse_json(json));
}

TEST(JsonToWire, AcceptedForms) {
  using P = PrimitiveType;
  struct Case {
    P type;
    const char* json;
    WireValue expected;
  };
  const Case cases[] = {
      {P::Uint8, "true", WireValue::UInt(1)},
      {P::Int64, "false", WireValue::UInt(0)},
      {P::Uint8, "300", WireValue::UInt(300)},  // ranges are the encoder's
      {P::Uint32, "-1", WireValue::Int(-1)},
      {P::Uint64, "18446744073709551615", WireValue::UInt(18446744073709551615ull)},
      {P::Int64, "-9223372036854775808", WireValue::Int(std::numeric_limits<std::int64_t>::min())},
      {P::Int16, "1.0", WireValue::Int(1)},
      {P::Int16, "1e3", WireValue::Int(1000)},
      {P::Int16, "-0.0", WireValue::Int(0)},
      {P::Int32, "8999999999999999", WireValue::UInt(8999999999999999ull)},
      {P::Float, "1.5", WireValue::Float(1.5)},
      {P::Double, "1e300", WireValue::Float(1e300)},
      {P::Float, "1e39", WireValue::Float(1e39)},  // no narrowing here
      {P::String, "\"h\\u00e9\"", WireValue::Text("h\xC3\xA9")},
      {P::Bytes, "\"aGk=\"", WireValue::Bytes({'a', 'G', 'k', '='})},  // a plain string is its own bytes
      {P::Bytes, "{\"$bytes\":\"aGk=\"}", WireValue::Bytes({'h', 'i'})},
      {P::Bytes, "{\"$bytes\":\"\"}", WireValue::Bytes({})},
      {P::Vector2, "[1,2.5]", WireValue::Vector2(1, 2.5f)},
      {P::Vector3, "[1,2,3]", WireValue::Vector3(1, 2, 3)},
      {P::Vector3, "{\"$vector\":[1,2,3]}", WireValue::Vector3(1, 2, 3)},
      {P::Vector3, "{\"$rotation\":[1,2,3],\"other\":1}", WireValue::Vector3(1, 2, 3)},
      {P::Rotation, "{\"$vector\":[0,0,0,1]}", WireValue::Rotation(0, 0, 0, 1)},
      {P::Vector2, "[0.1,1e39]", WireValue::Vector2(0.1f, INFINITY)},  // left to the encoder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = to_wire(c.type, c.json);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(JsonToWire, RefusedFormsNameTheFieldAndTheValue) {
  using P = PrimitiveType;
  const std::pair<P, const char*> cases[] = {
      {P::Uint8, "1.5"},
      {P::Uint8, "9e15"},
      {P::Uint8, "1e20"},
      {P::Int64, "-9223372036854775809"},
      {P::Uint64, "18446744073709551616"},
      {P::Uint8, "null"},
      {P::Uint8, "\"1\""},
      {P::Float, "true"},
      {P::Double, "null"},
      {P::Double, "1e400"},
      {P::String, "1"},
      {P::Bytes, "{\"$bytes\":\"aGk\"}"},
      {P::Bytes, "{\"$bytes\":\"a=Gk\"}"},
      {P::Bytes, "{\"$bytes\":\"a===\"}"},
      {P::Bytes, "{\"$bytes\":\"aG!=\"}"},
      {P::Bytes, "{\"$bytes\":1}"},
      {P::Vector3, "[1,2]"},
      {P::Vector3, "[1,2,\"3\"]"},
      {P::Vector3, "{\"$vector\":[1,2],\"$rotation\":[1,2,3]}"},
      {P::Vector3, "{\"x\":1}"},
      {P::Rotation, "[1,2,3]"},
  };
  for (const auto& [type, json] : cases) {
    SCOPED_TRACE(json);
    auto r = to_wire(type, json);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              (BridgeError{BridgeError::Kind::DoesNotFit, "f: " + json_write(parse_json(json)) + " does not fit"}));
  }
  EXPECT_EQ(to_wire(P::Vector2, "[1, \"a\"]").error().text(), "f: [1,\"a\"] does not fit");
}

TEST(JsonToWire, StructuresFromArraysAndObjects) {
  const ProtocolCatalog& c = bridge_catalog();
  const FieldType holder = FieldType::of_structure(1);
  // An object: missing fields take their defaults, unknown keys are ignored.
  auto obj = json_to_wire(c, "h", holder, parse_json(R"({"p":{"b":"x"},"junk":1})"));
  ASSERT_TRUE(obj.has_value()) << obj.error().text();
  EXPECT_EQ(*obj, WireValue::Struct({WireValue::Struct({WireValue::UInt(0), WireValue::Text("x")}), WireValue::List({}),
                                     WireValue::Rotation(0, 0, 0, 1)}));
  auto arr = json_to_wire(c, "h", holder, parse_json(R"([[1,"y"],["t"],[0,0,1,0]])"));
  ASSERT_TRUE(arr.has_value()) << arr.error().text();
  EXPECT_EQ(*arr, WireValue::Struct({WireValue::Struct({WireValue::UInt(1), WireValue::Text("y")}),
                                     WireValue::List({WireValue::Text("t")}), WireValue::Rotation(0, 0, 1, 0)}));
  // One element too few does not fit; the innermost field names an inner error.
  EXPECT_EQ(json_to_wire(c, "h", holder, parse_json(R"([[1,"y"],["t"]])")).error().text(),
            R"(h: [[1,"y"],["t"]] does not fit)");
  EXPECT_EQ(json_to_wire(c, "h", holder, parse_json(R"({"p":{"a":"no"}})")).error().text(), R"(a: "no" does not fit)");
  EXPECT_EQ(json_to_wire(c, "h", holder, parse_json(R"({"tags":"solo"})")).error(),
            (BridgeError{BridgeError::Kind::NotAList, "tags: expected a list"}));
  EXPECT_EQ(json_to_wire(c, "h", holder, parse_json("3")).error().text(), "h: 3 does not fit");
}

TEST(JsonCallToWire, FindsTheGroupCountsAndEncodes) {
  const ProtocolCatalog& c = bridge_catalog();
  const auto call = [&](std::string_view name, std::string_view args_json,
                        const CodecLimits& limits = STANDARD_LIMITS) {
    Json args = parse_json(args_json);
    return json_call_to_wire(c, Direction::ClientToServer, name, *args.as_array(), limits);
  };
  // A name in both the game and the login group is the game call.
  auto two = call("s_two", "[7,[1,2]]");
  ASSERT_TRUE(two.has_value()) << two.error().text();
  EXPECT_EQ(*two, (std::vector<std::uint8_t>{0x03, 0x05, 0x07, 0x02, 0x01, 0x02}));
  auto login = call("s_login_only", "[-1]");
  ASSERT_TRUE(login.has_value()) << login.error().text();
  EXPECT_EQ(*login, (std::vector<std::uint8_t>{0x02, 0x07, 0x01}));
  EXPECT_EQ(*call("s_auth_only", "[]"), (std::vector<std::uint8_t>{0x01, 0x07}));

  using K = BridgeError::Kind;
  struct Case {
    const char* name;
    const char* args;
    CodecLimits limits;
    K kind;
    const char* text;
  };
  const CodecLimits standard = STANDARD_LIMITS;
  const Case cases[] = {
      {"s_none", "[]", standard, K::NoSuchMessage, "s_none: no such message"},
      {"c_holder", "[]", standard, K::NoSuchMessage, "c_holder: no such message"},  // other direction
      {"s_two", "[7]", standard, K::ArgumentCount, "s_two: 1 arguments for 2 fields"},
      {"s_two", "[7,3]", standard, K::NotAList, "s_two: ids: expected a list"},
      {"s_two", "[null,[]]", standard, K::DoesNotFit, "s_two: n: null does not fit"},
      {"s_two", "[300,[]]", standard, K::Encode, "s_two: n: value out of range"},
      {"s_two", "[1,[1,2,3]]", CodecLimits{100, 2, 100, 100}, K::Encode, "s_two: ids: value out of range"},
      {"s_two", "[1,[1,2]]", CodecLimits{5, 10, 100, 100}, K::Encode,
       "s_two: encoded message has 6 bytes, more than the limit 5"},
  };
  for (const Case& c : cases) {
    const auto failed = call(c.name, c.args, c.limits);
    ASSERT_FALSE(failed.has_value()) << c.name << c.args;
    EXPECT_EQ(failed.error(), (BridgeError{c.kind, c.text})) << c.name << c.args;
    EXPECT_EQ(fmt::format("{}", failed.error()), c.text);
  }
}

TEST(WireToJson, ConvertsByKindAndStructureFields) {
  const ProtocolCatalog& c = bridge_catalog();
  const FieldType none = FieldType::of(PrimitiveType::Uint8);
  struct Case {
    WireValue value;
    const char* json;
  };
  const Case cases[] = {
      {WireValue::Int(-5), "-5"},
      {WireValue::UInt(18446744073709551615ull), "18446744073709551615"},
      {WireValue::Float(NAN), "null"},
      {WireValue::Float(INFINITY), "null"},
      {WireValue::Text("h\xC3\xA9"), "\"h\xC3\xA9\""},
      {WireValue::Bytes({'a', 0xFF, 'b', 0xE2, 0x82}),
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {WireValue::Bytes({0xF0, 0x9F, 0x98, 0x80}), "\"\xF0\x9F\x98\x80\""},
      {WireValue::Vector2(0.1f, -2), "[0.1,-2]"},
      {WireValue::Vector3(1, INFINITY, 3), "[1,null,3]"},
      {WireValue::Rotation(0, 0, 0, 1), "[0,0,0,1]"},
      {WireValue::List({WireValue::UInt(1), WireValue::Text("x")}), "[1,\"x\"]"},
      {WireValue::Struct({WireValue::UInt(1)}), "null"},  // a structure value without a structure type
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.json);
    const Json j = wire_to_json(c, none, k.value);
    // Numbers compare by value: the writer's digits for a float may differ in form.
    EXPECT_EQ(j, parse_json(k.json)) << json_write(j);
  }
  // Floats read back exactly.
  const double d = 0.1 + 0.2;
  EXPECT_EQ(wire_to_json(c, none, WireValue::Float(d)).as_f64(), d);

  const FieldType holder = FieldType::of_structure(1);
  const WireValue h = WireValue::Struct({WireValue::Struct({WireValue::UInt(2), WireValue::Text("b")}),
                                         WireValue::List({WireValue::Text("t")}), WireValue::Rotation(0, 0, 0, 1)});
  EXPECT_EQ(json_write(wire_to_json(c, holder, h)), R"({"p":{"a":2,"b":"b"},"tags":["t"],"r":[0,0,0,1]})");
  // Fewer values than fields: only the entries both have.
  EXPECT_EQ(json_write(wire_to_json(c, holder, WireValue::Struct({WireValue::Struct({WireValue::UInt(1)})}))),
            R"({"p":{"a":1}})");
}

TEST(MessageToJson, OneValuePerFieldOfTheDecodedCall) {
  const ProtocolCatalog& c = bridge_catalog();
  const WireValue args[] = {WireValue::Struct({WireValue::Struct({WireValue::UInt(1), WireValue::Text("x")}),
                                               WireValue::List({}), WireValue::Rotation(0, 0, 0, 1)}),
                            WireValue::Vector2(1.5f, 0)};
  auto bytes = encode_call(c, Direction::ServerToClient, Group::Game, "c_holder", args, STANDARD_LIMITS);
  ASSERT_TRUE(bytes.has_value());
  auto decoded = decode_message(c, Direction::ServerToClient, *bytes, STANDARD_LIMITS);
  ASSERT_TRUE(decoded.has_value());
  auto json = message_to_json(c, *decoded);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json_write(json[0]), R"({"p":{"a":1,"b":"x"},"tags":[],"r":[0,0,0,1]})");
  EXPECT_EQ(json_write(json[1]), "[1.5,0]");
  // And back to the same bytes.
  auto again = json_call_to_wire(c, Direction::ServerToClient, "c_holder", json, STANDARD_LIMITS);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, *bytes);
}

TEST(Base64, DecodesStandardPaddedText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::string()},
      {"aGk=", std::string("hi")},
      {"aGVs", std::string("hel")},
      {"aA==", std::string("h")},
      {"aB==", std::string("h")},  // unused low bits are ignored
      {"+/+/", std::string("\xFB\xFF\xBF")},
      {"aGk", std::nullopt},
      {"aGk=aGk=", std::nullopt},
      {"a===", std::nullopt},
      {"====", std::nullopt},
      {"aG=k", std::nullopt},
      {"aGk-", std::nullopt},
      {"aG k", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto r = decode_base64(text);
    ASSERT_EQ(r.has_value(), expected.has_value());
    if (r) {
      EXPECT_EQ(std::string(r->begin(), r->end()), *expected);
    }
  }
}

TEST(FloatsToJson, WritesTheShortestSinglePrecisionText) {
  const float values[] = {0.1f, 1.0f, -2.5f, 3.4028235e38f, 1e-45f, NAN};
  const Json j = floats_to_json(values);
  EXPECT_EQ(json_write(j), "[0.1,1,-2.5,3.4028235e+38,1e-45,null]");
  for (std::size_t i = 0; i + 1 < std::size(values); ++i) {
    EXPECT_EQ(static_cast<float>(*(*j.as_array())[i].as_f64()), values[i]);
  }
}

}  // namespace
}  // namespace quandel::codec
