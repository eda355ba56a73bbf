#include "base/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json_internal.hpp"

namespace zarvok::base {
namespace {

using namespace std::string_literals;

std::string round_trip(std::string_view text, const JsonReadOptions& options = {}) {
  auto parsed = json_parse(text, options);
  if (!parsed) return "error: " + parsed.error().to_string();
  return json_write(*parsed);
}

TEST(JsonRead, KeepsTextsAndOrder) {
  const std::string big_integer(400, '7');
  struct Case {
    std::string input;
    std::string written;
  };
  const Case cases[] = {
      {" \t\r\n[1.50, 1e2, -0, 0.0e-0, 1E+2]\n", "[1.50,1e2,-0,0.0e-0,1E+2]"},
      {"18446744073709551616", "18446744073709551616"},
      // Numbers past the range of a double stay exactly as written, wherever they sit.
      {"[1e400,-1E-400,{\"x\":2.5e99999}]", "[1e400,-1E-400,{\"x\":2.5e99999}]"},
      {"[2e10425,1e52,0.5E-3,-120]", "[2e10425,1e52,0.5E-3,-120]"},
      {big_integer, big_integer},
      {"{\"n\":-" + big_integer + ".5e-3,\"s\":\"1e400\"}", "{\"n\":-" + big_integer + ".5e-3,\"s\":\"1e400\"}"},
      {R"({"b":1,"a":{"z":[],"y":{}},"c":null})", R"({"b":1,"a":{"z":[],"y":{}},"c":null})"},
      // A repeated key replaces the earlier value where the first one stood.
      {R"({"a":1,"b":2,"a":[3]})", R"({"a":[3],"b":2})"},
      {R"(["\u0000x", "\ud83d\ude00", "\u00e9\/\b\f\n\r\t"])",
       "[\"\\u0000x\",\"\xF0\x9F\x98\x80\",\"\xC3\xA9/\\b\\f\\n\\r\\t\"]"},
      {"[true,false,null]", "[true,false,null]"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.input), c.written) << c.input;

  auto nul = json_parse(R"(["a\u0000b"])");
  ASSERT_TRUE(nul);
  EXPECT_EQ(*(*nul->as_array())[0].as_string(), "a\0b"s);
}

TEST(JsonRead, ErrorsCarryPosition) {
  struct Case {
    std::string input;
    std::string message;
    std::size_t offset, line, column;
    bool refuse_duplicates = false;
  };
  const Case cases[] = {
      {"", "The document is empty.", 0, 1, 1},
      {"  \n ", "The document is empty.", 4, 2, 2},
      {"[1,]", "Invalid value.", 3, 1, 4},
      {"[1,\n2,\n  x]", "Invalid value.", 9, 3, 3},
      {"{\"a\" 1}", "Missing a colon after a name of object member.", 5, 1, 6},
      {"[1.]", "Miss fraction part in number.", 3, 1, 4},
      {"[1] [2]", "The document root must not be followed by other values.", 4, 1, 5},
      // A NUL byte does not end the input early.
      {"[1] \0 "s, "The document root must not be followed by other values.", 4, 1, 5},
      {"[1,\0 2]"s, "Invalid value.", 3, 1, 4},
      {"[\"a\0b\"]"s, "Missing a closing quotation mark in string.", 3, 1, 4},
      {"[\"a\nb\"]", "Invalid escape character in string.", 3, 1, 4},
      // Strings must be UTF-8: a broken sequence, an overlong form, an encoded surrogate, past U+10FFFF.
      {"[\"\xC3\x28\"]", "Invalid encoding in string.", 2, 1, 3},
      {"[\"\xC0\x80\"]", "Invalid encoding in string.", 2, 1, 3},
      {"[\"ab\xED\xA0\x80\"]", "Invalid encoding in string.", 4, 1, 5},
      {"[\"\xF4\x90\x80\x80\"]", "Invalid encoding in string.", 2, 1, 3},
      {"\xEF\xBB\xBF[]", "Invalid value.", 0, 1, 1},
      {R"(["\ud800"])", "The surrogate pair in string is invalid.", 2, 1, 3},
      {R"(["ok", "x\udc00"])", "The surrogate pair in string is invalid.", 7, 1, 8},
      {R"({"\udc00":1})", "The surrogate pair in string is invalid.", 1, 1, 2},
      // Long numbers go through a second read: errors after them keep their own position and message.
      {"[1e400 x]", "Missing a comma or ']' after an array element.", 7, 1, 8},
      {"[1e400,\n 01]", "Missing a comma or ']' after an array element.", 10, 2, 3},
      {"[1e400, 1.e5]", "Miss fraction part in number.", 10, 1, 11},
      // A number that the grammar ends before a second exponent is followed by a stray byte on the second read
      // as on the first, whether or not a long number came before it.
      {"[1e52e15]", "Missing a comma or ']' after an array element.", 5, 1, 6},
      {"[2e10425,1e52e15]", "Missing a comma or ']' after an array element.", 13, 1, 14},
      {"[2e10425,1e52e15]", "Missing a comma or ']' after an array element.", 13, 1, 14, true},
      {"[2e10425,1.5E3e1]", "Missing a comma or ']' after an array element.", 14, 1, 15},
      {"[46.4073709,{\"k\":1,\"k\":2e10425,\"k\":1e52e15}]", "Missing a comma or '}' after an object member.", 39, 1,
       40},
      {"[46.4073709,{\"k\":1,\"k\":2e10425,\"k\":1e52e15}]", "duplicate key \"k\"", 19, 1, 20, true},
      {"{\"a\":1,\n \"a\":2}", "duplicate key \"a\"", 9, 2, 2, true},
      {"{\"q\\\"\\n\":1,\"q\\\"\\n\":2}", "duplicate key \"q\\\"\\n\"", 11, 1, 12, true},
  };
  for (const Case& c : cases) {
    JsonReadOptions options;
    options.refuse_duplicate_keys = c.refuse_duplicates;
    auto parsed = json_parse(c.input, options);
    ASSERT_FALSE(parsed) << c.input;
    const JsonError& e = parsed.error();
    EXPECT_EQ(e.message, c.message) << c.input;
    EXPECT_EQ(e.offset, c.offset) << c.input;
    EXPECT_EQ(e.line, c.line) << c.input;
    EXPECT_EQ(e.column, c.column) << c.input;
    EXPECT_EQ(e.kind, c.message.starts_with("duplicate key") ? JsonError::Kind::DuplicateKey : JsonError::Kind::Syntax)
        << c.input;
  }
  auto bad = json_parse("[1,\n2,\n  x]");
  EXPECT_EQ(bad.error().to_string(), "line 3, column 3: Invalid value.");
  EXPECT_EQ(fmt::format("{}", bad.error()), "line 3, column 3: Invalid value.");
  EXPECT_EQ(bad.error(), (JsonError{"Invalid value.", 9, 3, 3, JsonError::Kind::Syntax}));
}

TEST(JsonRead, DepthLimit) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  for (std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{512}}) {
    JsonReadOptions options;
    options.max_depth = limit;
    EXPECT_TRUE(json_parse(nested(limit), options)) << limit;
    auto refused = json_parse(nested(limit + 1), options);
    ASSERT_FALSE(refused) << limit;
    EXPECT_EQ(refused.error().offset, limit) << "the bracket that goes one level too deep";
    EXPECT_EQ(refused.error().kind, JsonError::Kind::TooDeep);
  }
  // Objects count like arrays, and the default limit holds against far deeper hostile input.
  JsonReadOptions three;
  three.max_depth = 3;
  EXPECT_TRUE(json_parse(R"({"a":[{"b":1}]})", three));
  EXPECT_FALSE(json_parse(R"({"a":[{"b":[]}]})", three));
  auto deep = json_parse(std::string(1'000'000, '['));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().offset, 512u);
  EXPECT_FALSE(json_parse(std::string(1'000'000, '{')));
}

// json_parse reads most documents with a reader of its own and leaves the rest, errors included, to
// RapidJSON's: the two must agree on every input, to the tree or to the error.
void expect_same_as_rapidjson(std::string_view input) {
  for (const bool refuse : {false, true}) {
    JsonReadOptions options;
    options.refuse_duplicate_keys = refuse;
    options.max_depth = 4;
    const auto ours = json_parse(input, options);
    const auto theirs = json_internal::parse_with_rapidjson(input, options);
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << testing::PrintToString(input) << " refuse=" << refuse;
    if (ours) {
      EXPECT_EQ(*ours, *theirs) << testing::PrintToString(input);
      EXPECT_EQ(json_write(*ours), json_write(*theirs)) << testing::PrintToString(input);
    } else {
      EXPECT_EQ(ours.error(), theirs.error()) << testing::PrintToString(input);
    }
  }
}

TEST(JsonRead, BothReadersAgree) {
  const std::string cases[] = {
      // Every kind of value and separator, with white space wherever it may stand.
      " {\"a\" : [ 1 , -0.5e+3 , true , false , null , \"s\" , { } , [ ] ] , \"b\":{\"c\":\"d\"}} \r\n\t",
      "\"\"",
      "0",
      "-0",
      "123456789012345678901234567890",
      "1e400",
      "[1E-2,0.0,-1.5e00]",
      "null",
      "[[[[]]]]",
      "[[[[[]]]]]",
      "{\"a\":{\"b\":{\"c\":{\"d\":1}}}}",
      "{\"a\":{\"b\":{\"c\":{\"d\":{}}}}}",
      // Strings: plain runs longer than a word, escapes of every kind, surrogate pairs, raw UTF-8, NUL.
      "\"a plain string that is longer than one word\"",
      R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\uD83D\uDE00")",
      R"(["\u0000", "x\u001fy", "\ud83d\ude00tail", "ends in escape\n"])",
      "\"caf\xC3\xA9 \xF0\x9F\x94\xA5\"",
      // Repeated keys: replaced in place, or refused.
      R"({"k":1,"j":2,"k":[3]})",
      R"({"a\n":1,"a\u000a":2})",
      // Errors of every kind, each near a place where the readers could part.
      "",
      " ",
      "[",
      "]",
      "{",
      "{\"a\"",
      "{\"a\":",
      "{\"a\":1",
      "{\"a\":1,}",
      "[1,]",
      "[,1]",
      "{,}",
      "{\"a\" 1}",
      "{1:2}",
      "[1 2]",
      "[1]]",
      "[1] x",
      "[1]\0"s,
      "\0"s,
      "nul",
      "nulll",
      "tru",
      "falsey",
      "[01]",
      "[-]",
      "[1.]",
      "[.5]",
      "[1e]",
      "[1e+]",
      "[+1]",
      "[1.5.3]",
      "[0x10]",
      "[Infinity]",
      "[NaN]",
      "\xEF\xBB\xBF[]",
      "\"unterminated",
      "\"\\\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"a\tb\"",
      "\"a\0b\""s,
      "\"\\ud800\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800x\"",
      "\"\\udc00\"",
      "\"\\udbff\\udfff\"",
      "\"\xC3\x28\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xC0\x80\"",
      "{\"\xFF\":1}",
      "[1e400 x]",
      "[2e10425,1e52e15]",
      "[[[[[[]]]]]]",
      "{\"a\":[{\"b\":[{\"c\":1}]}]}",
  };
  for (const std::string& c : cases) expect_same_as_rapidjson(c);

  // Every prefix of a document that has a bit of everything, and every single-byte change of it to a byte that
  // matters to a JSON reader.
  const std::string doc =
      "{\"id\":17,\"name\":\"caf\xC3\xA9 \\\"x\\\"\",\"tags\":[\"a\",\"\\u00e9\",\"\\ud83d\\ude00\"],"
      "\"n\":[-0.5e-3,1e400,0],\"ok\":true,\"none\":null,\"id\":{\"deep\":[[]]}}";
  for (std::size_t i = 0; i <= doc.size(); ++i) expect_same_as_rapidjson(std::string_view(doc).substr(0, i));
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '0', '-', 'e', '.', 'u', '\0', '\x80'};
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (const char r : replacements) {
      std::string changed = doc;
      changed[i] = r;
      expect_same_as_rapidjson(changed);
    }
  }
}

TEST(JsonRead, LargeObjectsAndDuplicates) {
  // Far past the size where repeated keys are found through the hash index.
  constexpr int kMembers = 20'000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) text += fmt::format("\"k{}\":{},", i, i);
  const std::size_t repeat_at = text.size();
  text += "\"k5\":\"again\"}";

  auto replaced = json_parse(text);
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->size(), std::size_t{kMembers});
  EXPECT_EQ((*replaced->as_object())[5].key, "k5");
  EXPECT_EQ(*(*replaced->as_object())[5].value.as_string(), "again");
  EXPECT_EQ(replaced->find("k19999")->as_i64(), 19999);

  JsonReadOptions refuse;
  refuse.refuse_duplicate_keys = true;
  auto refused = json_parse(text, refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "duplicate key \"k5\"");
  EXPECT_EQ(refused.error().offset, repeat_at);

  // Keys repeated only across different objects are not duplicates.
  EXPECT_TRUE(json_parse(R"([{"a":1,"b":{"a":2}},{"a":3}])", refuse));
}

TEST(JsonWrite, Escaping) {
  struct Case {
    std::string input;
    bool ensure_ascii, escape_slash;
    std::string written;
  };
  const Case cases[] = {
      {"plain", false, false, R"("plain")"},
      {"q\"b\\s/", false, false, R"("q\"b\\s/")"},
      {"s/", false, true, R"("s\/")"},
      {"\b\f\n\r\t\x01\x1f\x7f"s, false, false, "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"a\0b"s, false, false, R"("a\u0000b")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false, false, "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, false, R"("\u00e9\u20ac\ud83d\ude00")"},
      {"\xF4\x8F\xBF\xBF", true, false, R"("\udbff\udfff")"},
      {"\x7f\x1f", true, false, R"("\u007f\u001f")"},
      // Bytes that are not UTF-8 (only possible in values built in code) never reach the output.
      {"a\xFF!\xC3", false, false, "\"a\xEF\xBF\xBD!\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", true, false, R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    JsonWriteOptions options;
    options.ensure_ascii = c.ensure_ascii;
    options.escape_slash = c.escape_slash;
    EXPECT_EQ(json_write(Json(c.input), options), c.written) << c.input;
  }
}

TEST(JsonWrite, SeparatorsAndCustomEscaper) {
  auto value = json_parse(R"({"a":[1,"x/y"],"b":{}})");
  ASSERT_TRUE(value);
  JsonWriteOptions spaced;
  spaced.item_separator = ", ";
  spaced.key_separator = ": ";
  spaced.escape_slash = true;
  EXPECT_EQ(json_write(*value, spaced), R"({"a": [1, "x\/y"], "b": {}})");

  JsonWriteOptions custom;
  custom.escape_string = [](std::string& out, std::string_view s) { out += "<" + std::string(s) + ">"; };
  EXPECT_EQ(json_write(*value, custom), R"({<a>:[1,<x/y>],<b>:{}})");
}

TEST(JsonValue, NumberTexts) {
  struct Case {
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {Json(2.0), "2.0"},
      {Json(-0.0), "-0.0"},
      {Json(0.1), "0.1"},
      {Json(1e300), "1e+300"},
      {Json(5e-324), "5e-324"},
      {Json(1.0 / 3.0), "0.3333333333333333"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Json(-std::numeric_limits<double>::infinity()), "null"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(-7), "-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_write(c.value), c.text);
    if (c.value.is_number()) {
      EXPECT_TRUE(Json::number_from_text(c.text)) << c.text;
      auto back = json_parse(c.text);
      ASSERT_TRUE(back) << c.text;
      EXPECT_EQ(back->as_f64(), c.value.as_f64()) << c.text;
    }
  }

  for (const char* valid : {"0", "-0", "1.5", "1e5", "1E-5", "-12.30e+007", "123456789012345678901234567890"})
    EXPECT_TRUE(Json::number_from_text(valid)) << valid;
  for (const char* invalid :
       {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "0x10", "1 ", " 1", "NaN", "Infinity", "1.5.2"})
    EXPECT_FALSE(Json::number_from_text(invalid)) << invalid;
}

TEST(JsonValue, TypedNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
    double f64;
  };
  const Case cases[] = {
      {"3", 3, 3u, 3.0},
      {"-7", -7, std::nullopt, -7.0},
      {"-0", 0, 0u, -0.0},
      {"3.0", std::nullopt, std::nullopt, 3.0},
      {"1e2", std::nullopt, std::nullopt, 100.0},
      {"9223372036854775807", INT64_MAX, 9223372036854775807u, 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808u, 9223372036854775808.0},
      {"-9223372036854775808", INT64_MIN, std::nullopt, -9223372036854775808.0},
      {"-9223372036854775809", std::nullopt, std::nullopt, -9223372036854775808.0},
      {"18446744073709551616", std::nullopt, std::nullopt, 18446744073709551616.0},
      {"1e400", std::nullopt, std::nullopt, HUGE_VAL},
      {"-1e400", std::nullopt, std::nullopt, -HUGE_VAL},
      {"1e-400", std::nullopt, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    auto value = json_parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->as_i64(), c.i64) << c.text;
    EXPECT_EQ(value->as_u64(), c.u64) << c.text;
    EXPECT_EQ(value->as_f64(), c.f64) << c.text;
  }
  EXPECT_FALSE(Json("3").as_i64());
  EXPECT_FALSE(Json(true).as_f64());
}

TEST(JsonValue, MembersAndPaths) {
  auto parsed = json_parse(R"({"weapons":[{"name":"a"},{"name":"b"}],"x":{"":{"y":1}},"n":5})");
  ASSERT_TRUE(parsed);
  Json doc = std::move(*parsed);

  struct Case {
    const char* path;
    const char* found;  // written text, or nullptr when the path leads nowhere
  };
  const Case cases[] = {
      {"", nullptr},           {"weapons/1/name", R"("b")"}, {"weapons/01/name", R"("b")"},
      {"weapons/2", nullptr},  {"weapons/-1", nullptr},      {"weapons/+1", nullptr},
      {"weapons/1x", nullptr}, {"weapons/name", nullptr},    {"x//y", "1"},
      {"n/0", nullptr},        {"missing", nullptr},
  };
  for (const Case& c : cases) {
    const Json* at = doc.at_path(c.path);
    if (std::string_view(c.path).empty()) {
      EXPECT_EQ(at, &doc);
    } else if (c.found) {
      ASSERT_NE(at, nullptr) << c.path;
      EXPECT_EQ(json_write(*at), c.found) << c.path;
    } else {
      EXPECT_EQ(at, nullptr) << c.path;
    }
  }

  // set replaces in place, appends new keys; erase keeps the order of the rest.
  doc.set("weapons", Json(1));
  doc.set("z", Json("last"));
  EXPECT_TRUE(doc.erase("x"));
  EXPECT_FALSE(doc.erase("x"));
  EXPECT_EQ(json_write(doc), R"({"weapons":1,"n":5,"z":"last"})");
  EXPECT_EQ(doc.find("n")->as_i64(), 5);
  EXPECT_EQ(doc.find("nothing"), nullptr);
  EXPECT_EQ(Json(3).find("n"), nullptr);

  Json built;
  built.set("list", Json()).push_back(Json(1));
  built.find("list")->push_back(Json::object()).set("k", Json(nullptr));
  EXPECT_EQ(json_write(built), R"({"list":[1,{"k":null}]})");
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(Json("abc").size(), 0u);
}

// Large objects built key by key: set() keeps its order and replace-in-place rule while indexing the keys, and
// whatever changes the members otherwise (through as_object(), erase, a copy, the reader) leaves it right.
TEST(JsonValue, LargeObjectsBuiltKeyByKey) {
  constexpr int kKeys = 200'000;
  Json built;
  std::vector<std::string> order;
  std::unordered_map<std::string, int> expected;
  for (int i = 0; i < kKeys; ++i) {
    std::string key = fmt::format("k{}", i);
    built.set(key, Json(i));
    order.push_back(key);
    expected[key] = i;
    if (i % 7 == 6) {
      const std::string earlier = fmt::format("k{}", i / 2);
      built.set(earlier, Json(-i));
      expected[earlier] = -i;
    }
  }
  ASSERT_EQ(built.size(), order.size());
  const JsonObject& members = *std::as_const(built).as_object();
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(members[i].key, order[i]);
    ASSERT_EQ(members[i].value.as_i64(), expected[order[i]]) << order[i];
  }
  EXPECT_EQ(built.find("k12345")->as_i64(), expected["k12345"]);
  EXPECT_EQ(built.find("k200000"), nullptr);

  // What each change does to a 100-member object {"m0":0,...,"m99":99}, then the sets that follow it.
  struct Case {
    const char* what;
    void (*change)(Json&);
    const char* set_key;
    std::size_t size_after;
    std::size_t position;  // of set_key after the set
  };
  const Case cases[] = {
      {"key renamed through as_object", [](Json& j) { (*j.as_object())[10].key = "renamed"; }, "renamed", 100, 10},
      {"old name after a rename", [](Json& j) { (*j.as_object())[10].key = "renamed"; }, "m10", 101, 100},
      {"member appended through as_object",
       [](Json& j) {
         j.as_object()->push_back(JsonMember{"pushed", Json(1)});
       },
       "pushed", 101, 100},
      {"member erased before the key", [](Json& j) { EXPECT_TRUE(j.erase("m3")); }, "m50", 99, 49},
      {"erased key set again", [](Json& j) { EXPECT_TRUE(j.erase("m3")); }, "m3", 100, 99},
      {"copy", [](Json& j) { j = Json(j); }, "m99", 100, 99},
      {"read from text", [](Json& j) { j = *json_parse(json_write(j)); }, "m42", 100, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json object;
    for (int i = 0; i < 100; ++i) object.set(fmt::format("m{}", i), Json(i));
    c.change(object);
    object.set(c.set_key, Json("new"));
    ASSERT_EQ(object.size(), c.size_after);
    EXPECT_EQ((*std::as_const(object).as_object())[c.position].key, c.set_key);
    EXPECT_EQ(*object.find(c.set_key)->as_string(), "new");
  }

  // A copy is independent of the object it came from.
  Json original;
  for (int i = 0; i < 100; ++i) original.set(fmt::format("m{}", i), Json(i));
  Json copy = original;
  copy.set("m5", Json("copy"));
  copy.set("extra", Json(1));
  EXPECT_EQ(original.find("m5")->as_i64(), 5);
  EXPECT_EQ(original.find("extra"), nullptr);
  EXPECT_EQ(original.size(), 100u);
}

TEST(JsonValue, EqualityIsOrderedAndTextual) {
  const auto read = [](std::string_view t) { return *json_parse(t); };
  EXPECT_EQ(read(R"({"a":[1,{"b":null}]})"), read(R"( { "a" : [ 1 , { "b" : null } ] } )"));
  EXPECT_NE(read(R"({"a":1,"b":2})"), read(R"({"b":2,"a":1})"));
  EXPECT_NE(read("[1.0]"), read("[1]"));
  EXPECT_NE(read("[1,2]"), read("[1]"));
  EXPECT_NE(read(R"({"a":1})"), read(R"({"b":1})"));
  EXPECT_NE(read("[null]"), read("[false]"));
}

TEST(JsonValue, DeepValuesBuiltInCode) {
  // Far deeper than any reader allows (and than the stack could take one frame per level): writing and
  // destroying a million levels must not recurse per level.
  {
    constexpr std::size_t kDepth = 1'000'000;
    Json deep = Json::array();
    for (std::size_t i = 0; i < kDepth; ++i) {
      Json outer = Json::array();
      outer.push_back(std::move(deep));
      deep = std::move(outer);
    }
    const std::string text = json_write(deep);
    EXPECT_EQ(text, std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']'));
  }

  // Copying and comparing, through arrays and objects in turn.
  constexpr std::size_t kDepth = 200'000;
  Json deep = Json::array();
  for (std::size_t i = 0; i < kDepth; ++i) {
    Json outer = (i % 2 == 0) ? Json::array() : Json::object();
    if (outer.is_array()) {
      outer.push_back(std::move(deep));
    } else {
      outer.set("k", std::move(deep));
    }
    deep = std::move(outer);
  }
  Json copy = deep;
  EXPECT_TRUE(copy == deep);
  EXPECT_EQ(json_write(copy).substr(0, 12), R"({"k":[{"k":[)");
  copy.set("extra", Json(1));
  EXPECT_FALSE(copy == deep);

  // Replacing a value with one of its own children keeps the child intact.
  Json inner = *deep.find("k");
  deep = std::move(*deep.find("k"));
  EXPECT_TRUE(deep == inner);
  EXPECT_TRUE(deep.is_array());
}

}  // namespace
}  // namespace zarvok::base
