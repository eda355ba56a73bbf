#include "zarvok/app/values/value_conversions.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/test_json.hpp"
#include "testdata/python_oracle.hpp"

namespace zarvok::app {
namespace {

using base::Json;
using base::json_parse;
using zarvok::test_support::parse_json;

template <class T>
std::string show(const ValuesResult<T>& r) {
  if (!r)
    return (r.error().kind == ValuesError::Kind::Conversion ? "err:" : "not a conversion error:") + r.error().message;
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok:" + *r;
  } else {
    return "ok:" + std::to_string(*r);
  }
}

TEST(WireConversions, KindsRangesAndMessages) {
  const WireValue i_max = WireValue::UInt(9223372036854775807ull);
  const WireValue i_over = WireValue::UInt(9223372036854775808ull);
  const WireValue minus_one = WireValue::Int(-1);
  const WireValue u_max = WireValue::UInt(std::numeric_limits<std::uint64_t>::max());
  const WireValue u32_over = WireValue::UInt(4294967296ull);
  const WireValue flt = WireValue::Float(1.0);
  const WireValue text = WireValue::Text("Ana");
  const WireValue empty_bytes = WireValue::Bytes({});
  const WireValue bad_bytes = WireValue::Bytes({0xFF});
  const WireValue good_bytes = WireValue::Bytes({0xC3, 0xA9});
  const WireValue list = WireValue::List({WireValue::Int(1)});

  EXPECT_EQ(show(value_as_int(i_max)), "ok:9223372036854775807");
  EXPECT_EQ(show(value_as_int(i_over)), "err:profile integer exceeds i64");
  EXPECT_EQ(show(value_as_int(minus_one)), "ok:-1");
  EXPECT_EQ(show(value_as_int(text)), "err:profile value must be an integer");

  EXPECT_EQ(show(value_to_inventory_u64(minus_one)), "err:negative inventory integer");
  EXPECT_EQ(show(value_to_inventory_u64(u_max)), "ok:18446744073709551615");
  EXPECT_EQ(show(value_to_inventory_u64(WireValue::Int(0))), "ok:0");
  EXPECT_EQ(show(value_to_inventory_u64(flt)), "err:inventory value must be an integer");
  EXPECT_EQ(show(value_to_inventory_u64(text)), "err:inventory value must be an integer");
  EXPECT_EQ(show(value_to_inventory_u64(list)), "err:inventory value must be an integer");

  EXPECT_EQ(show(inventory_value_to_u32(WireValue::UInt(4294967295ull))), "ok:4294967295");
  EXPECT_EQ(show(inventory_value_to_u32(u32_over)), "err:inventory integer exceeds u32");
  EXPECT_EQ(show(inventory_value_to_u32(minus_one)), "err:negative inventory integer");

  EXPECT_EQ(show(value_as_text(empty_bytes)), "ok:");
  EXPECT_EQ(show(value_as_text(bad_bytes)), "err:profile name is not UTF-8");
  EXPECT_EQ(show(value_as_text(good_bytes)), "ok:\xC3\xA9");
  EXPECT_EQ(show(value_as_text(text)), "ok:Ana");
  EXPECT_EQ(show(value_as_text(WireValue::UInt(1))), "err:profile name must be text");
  EXPECT_EQ(show(value_as_text(WireValue::Vector2(1, 2))), "err:profile name must be text");
}

TEST(JsonTruth, ScriptTruthMatchesPython) {
  const std::vector<std::string> docs = {"null",   "true",  "false",
                                         "0",      "-0",    "0.0",
                                         "-0.0",   "0e5",   "1",
                                         "1e-400", "1e400", "0.001",
                                         "\"\"",   "\"0\"", "[]",
                                         "[0]",    "{}",    "{\"k\":null}",
                                         "[[]]",   "-1",    "100000000000000000000000"};
  const auto oracle =
      testing::run_python("import json,sys\nfor line in sys.stdin: print(1 if bool(json.loads(line)) else 0)", docs);
  ASSERT_EQ(oracle.size(), docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(json_truthy(parse_json(docs[i])), oracle[i] == "1") << docs[i];
  }
}

TEST(JsonTruth, NarrowTruth) {
  struct Case {
    const char* doc;
    bool truthy;
  };
  for (const Case& c : std::vector<Case>{{"null", false},
                                         {"false", false},
                                         {"0", false},
                                         {"true", true},
                                         {"\"\"", true},
                                         {"0.0", true},
                                         {"-0", true},
                                         {"[]", true},
                                         {"{}", true},
                                         {"1", true}}) {
    EXPECT_EQ(value_is_truthy(parse_json(c.doc)), c.truthy) << c.doc;
  }
}

TEST(JsonText, ValueToString) {
  EXPECT_EQ(value_to_string(Json("say \"hi\"")), "say \"hi\"");
  EXPECT_EQ(value_to_string(parse_json("1.50")), "1.50");
  EXPECT_EQ(value_to_string(parse_json("{ \"k\" : [1, 2] }")), "{\"k\":[1,2]}");
  EXPECT_EQ(value_to_string(Json()), "null");
  EXPECT_EQ(value_to_string(Json(false)), "false");
}

TEST(JsonText, EscapeMatchesPythonJsonDumps) {
  const std::vector<std::string> texts = {"plain",
                                          "\xC3\xA9",
                                          "\xF0\x9F\x98\x80",
                                          "\x7F",
                                          "a/b",
                                          "q\"uote\\back",
                                          "\b\f\n\r\t",
                                          std::string("\0x", 2),
                                          "\x1F\x20\x7E",
                                          "\xE7\xBB\xA7\xE7\xBB\xAD",
                                          "\xEF\xBF\xBF",
                                          ""};
  std::vector<std::string> hex;
  for (const std::string& t : texts) hex.push_back(testing::to_hex(t));
  const auto oracle = testing::run_python(
      "import json,sys\nfor line in sys.stdin: print(json.dumps(bytes.fromhex(line.strip()).decode())[1:-1])", hex);
  ASSERT_EQ(oracle.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(escape_json_text(texts[i]), oracle[i]) << hex[i];
  EXPECT_EQ(escape_json_text("\xC3\xA9"), "\\u00e9");
  EXPECT_EQ(escape_json_text("\xF0\x9F\x98\x80"), "\\ud83d\\ude00");
}

TEST(JsonText, AppearanceObjectKeys) {
  auto empty = appearance_object_keys(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const ValuesError not_an_object{ValuesError::Kind::Conversion, "expected an appearance object"};
  EXPECT_EQ(appearance_object_keys(parse_json("[1]")).error(), not_an_object);
  EXPECT_EQ(appearance_object_keys(Json()).error(), not_an_object);
  // Eight keys: the set grows once (at the sixth) and lists its keys in slot order, not the object's order.
  // The expected order comes from a separate model of the runtime's string hash and set.
  Json object = Json::object();
  for (const char* k : {"tattoos", "preset", "a", "b", "hair_color", "face", "makeup", "x1"}) object.set(k, Json(1));
  auto listed = appearance_object_keys(object);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::string>{"a", "tattoos", "b", "makeup", "hair_color", "face", "preset", "x1"}));
}

TEST(JsonText, ErrorText) {
  EXPECT_EQ(json_error_text(base::JsonError{"bad", 0, 0, 0}), "bad");
  EXPECT_EQ(json_error_text(base::JsonError{"bad", 7, 2, 5}), "bad at line 2 column 5");
  auto failed = json_parse("{\n  \"a\": }");
  ASSERT_FALSE(failed);
  EXPECT_NE(json_error_text(failed.error()).find(" at line 2 column "), std::string::npos);
}

TEST(JsonText, ContentEquality) {
  EXPECT_TRUE(
      dyn_values_equal(parse_json(R"({"a":1,"b":[1,{"c":null}]})"), parse_json(R"({"b":[1,{"c":null}],"a":1})")));
  EXPECT_FALSE(dyn_values_equal(parse_json("[1,2]"), parse_json("[2,1]")));
  EXPECT_FALSE(dyn_values_equal(parse_json("1.0"), parse_json("1")));  // numbers compare by their text
  EXPECT_FALSE(dyn_values_equal(parse_json(R"({"a":1})"), parse_json(R"({"a":1,"b":2})")));
  EXPECT_FALSE(dyn_values_equal(parse_json(R"({"a":1,"b":2})"), parse_json(R"({"a":1,"c":2})")));
  EXPECT_FALSE(dyn_values_equal(parse_json("\"1\""), parse_json("1")));
  const Json original = parse_json(R"({"k":[1,"x"]})");
  Json copy = clone_dyn_value(original);
  copy.find("k")->push_back(Json(2));
  EXPECT_EQ(original.find("k")->size(), 2u);
}

TEST(JsonText, ReprText) {
  EXPECT_EQ(json_repr_text(parse_json("[]")), "[]");
  EXPECT_EQ(json_repr_text(parse_json("[null,true,false,1,1.50,1e2,\"it's\"]")),
            "[None,True,False,1,1.5,100.0,'it\\'s']");
  EXPECT_EQ(json_repr_text(parse_json("{\"a\":[1,2]}")), "{'a':[1,2]}");
  const std::string long_text(100, 'x');
  EXPECT_EQ(json_repr_text(Json(long_text)), "'" + std::string(80, 'x') + "'...");
  Json many = Json::array();
  for (int i = 0; i < 200; ++i) many.push_back(Json(i));
  const std::string repr = json_repr_text(many);
  EXPECT_EQ(repr.size(), 303u);
  EXPECT_EQ(repr.substr(300), "...");
  Json deep = Json(1);
  for (int i = 0; i < 40; ++i) deep = Json(base::JsonArray{deep});
  const std::string deep_repr = json_repr_text(deep);
  EXPECT_EQ(deep_repr, std::string(32, '[') + "...");
}

}  // namespace
}  // namespace zarvok::app
