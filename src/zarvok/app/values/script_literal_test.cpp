#include "zarvok/app/values/script_literal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zarvok::app {
namespace {

using base::json_write;

// Compact JSON of the literal, or "<none>".
std::string read(std::string_view text) {
  auto value = parse_script_literal(text);
  return value ? json_write(*value) : "<none>";
}

TEST(ScriptLiteral, ReadsLiterals) {
  struct Case {
    const char* text;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"[1, 2,]", "[1,2]"},
      {"()", "[]"},
      {"(7)", "[7]"},
      {"(1, (2, 3))", "[1,[2,3]]"},
      {"[,1]", "<none>"},
      {"{1: 'a', None: 'b', True: 'c', 'x': [1.5L]}", R"({"1":"a","null":"b","true":"c","x":[1.5]})"},
      {"{'k': 1, 'k': 2}", R"({"k":2})"},
      {"{'k': 1, 'j': 3, 'k': 2}", R"({"k":2,"j":3})"},
      {"{}", "{}"},
      {"{'a': 1,}", R"({"a":1})"},
      {"{1.50: 0, False: 1}", R"({"1.5":0,"false":1})"},
      {"{[1]: 2}", "<none>"},
      {"{'a' 1}", "<none>"},
      {"{'a': 1", "<none>"},
      {"[1 2]", "<none>"},
      {R"('it\'s')", R"("it's")"},
      {R"("a\tb\nc\q\\")", R"("a\tb\ncq\\")"},
      {"'unterminated", "<none>"},
      {"'ends in backslash\\", "<none>"},
      {"'\xC3\xA9'", "\"\xC3\xA9\""},
      {"'\xFF'", "<none>"},
      {"12L", "12"},
      {"+12", "12"},
      {"-0", "0"},
      {"007", "7"},
      {"-42", "-42"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9.223372036854776e+18"},
      {"1.5", "1.5"},
      {"-2.5e3", "-2500.0"},
      {".5", "0.5"},
      {"None", "null"},
      {"True", "true"},
      {"False", "false"},
      {"true", "<none>"},
      {"inf", "<none>"},
      {"nan", "<none>"},
      {"1e400", "<none>"},
      {"0x10", "<none>"},
      {"1_000", "<none>"},
      {"abc", "<none>"},
      {"+", "<none>"},
      // A number has one sign at most.
      {"+-1", "<none>"},
      {"+-0", "<none>"},
      {"+-1.5", "<none>"},
      {"+-2L", "<none>"},
      {"-+1", "<none>"},
      {"++1", "<none>"},
      {"--1.0", "<none>"},
      {"+.5", "0.5"},
      {"L", "<none>"},
      {"", "<none>"},
      {"   ", "<none>"},
      {"@", "<none>"},
      {"[1] x", "<none>"},
      {"[1]  \n", "[1]"},
      {" \t{'weapon_types': [1, 2], 'level_lst': (3, 4)}\r\n", R"({"weapon_types":[1,2],"level_lst":[3,4]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.json) << c.text;
}

TEST(ScriptLiteral, LargeMappingKeepsOrderAndLastValue) {
  constexpr int kKeys = 100'000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) text += "'k" + std::to_string(i) + "': " + std::to_string(i) + ", ";
  text += "'k7': 'again'}";
  auto value = parse_script_literal(text);
  ASSERT_TRUE(value);
  ASSERT_EQ(value->size(), std::size_t{kKeys});
  const base::JsonObject& members = *std::as_const(*value).as_object();
  EXPECT_EQ(members[7].key, "k7");
  EXPECT_EQ(*members[7].value.as_string(), "again");
  EXPECT_EQ(members[kKeys - 1].key, "k" + std::to_string(kKeys - 1));
  EXPECT_EQ(value->find("k54321")->as_i64(), 54321);
}

TEST(ScriptLiteral, NestingLimit) {
  const std::string open(64, '['), close(64, ']');
  EXPECT_EQ(read(open + close), std::string(64, '[') + std::string(64, ']'));
  EXPECT_EQ(read(open + "1" + close), "<none>");  // the number is the 65th value
  EXPECT_EQ(read(std::string(63, '[') + "1" + std::string(63, ']')), std::string(63, '[') + "1" + std::string(63, ']'));
  // Deep hostile input stops at the limit without recursing further.
  EXPECT_EQ(read(std::string(1'000'000, '{')), "<none>");
  EXPECT_EQ(read(std::string(1'000'000, '(')), "<none>");
}

TEST(ScriptLiteral, CursorStopsAfterTheValue) {
  LiteralCursor cursor{"[1, 2] tail", 0, 0};
  auto value = read_script_literal(cursor);
  ASSERT_TRUE(value);
  EXPECT_EQ(cursor.position, 6u);
  EXPECT_EQ(cursor.depth, 0u);
  LiteralCursor seq{"  (1, 2) rest", 0, 0};
  auto array = read_script_sequence(seq, '(', ')');
  ASSERT_TRUE(array);
  EXPECT_EQ(json_write(*array), "[1,2]");
  EXPECT_EQ(seq.position, 8u);
}

}  // namespace
}  // namespace zarvok::app
