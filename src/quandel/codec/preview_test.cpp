#include "quandel/codec/preview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quandel::codec {
namespace {

using zarvok::base::Json;

const ProtocolCatalog& preview_catalog() {
  static const ProtocolCatalog catalog = [] {
    auto r = parse_catalog(R"({"version":1,
      "structures":[{"name":"pair","fields":[["a","uint8",false],["b","string",false]]}],
      "protocols":[{"group":"game","direction":"server_to_client","name":"c_pairs","id":1,
                    "fields":[["p","pair",false],["ps","pair",true]]}]})");
    if (!r) std::abort();
    return std::move(*r);
  }();
  return catalog;
}

std::string preview(std::vector<WireValue> args, std::string_view name = "c_unknown") {
  return preview_call_args(preview_catalog(), name, Direction::ServerToClient, args);
}

TEST(Preview, WritesScriptLiterals) {
  const WireValue pair = WireValue::Struct({WireValue::UInt(1), WireValue::Text("x")});
  struct Case {
    std::vector<WireValue> args;
    const char* expected;
  };
  const Case cases[] = {
      {{WireValue::Int(7), WireValue::List({WireValue::UInt(1), WireValue::UInt(2)})}, "[7,[1,2,],]"},
      {{}, "[]"},
      {{WireValue::Int(-3), WireValue::Float(1.5), WireValue::Float(-0.0004)}, "[-3,1.500,-0.000,]"},
      {{WireValue::Text("it's")}, "[\"it's\",]"},
      {{WireValue::Text("a'b\"c")}, "['a\\'b\"c',]"},
      {{WireValue::Text("")}, "['',]"},
      {{WireValue::Text("t\tn\nr\r\\")}, "['t\\tn\\nr\\r\\\\',]"},
      {{WireValue::Text("\xC3\xA9\x01")}, "['\\xc3\\xa9\\x01',]"},
      {{WireValue::Bytes({0x00, 'A', 0x7F})}, "['\\x00A\\x7f',]"},
      {{WireValue::Vector2(3, 4)}, "[vector(3, 0, 4),]"},
      {{WireValue::Vector3(1, 2.5f, 0)}, "[vector(1, 2.5, 0),]"},
      {{WireValue::Rotation(0, 0, 0, 1)}, "[rotation(0, 0, 0, 1),]"},
      {{pair}, "[[1,'x',],]"},  // no structure known: a list of its values
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview(c.args), c.expected);
  }
}

TEST(Preview, StructuresOfAKnownCallShowTheirFieldNames) {
  const WireValue pair = WireValue::Struct({WireValue::UInt(1), WireValue::Text("x")});
  EXPECT_EQ(preview({pair, WireValue::List({pair})}, "c_pairs"), "[{'a':1,'b':'x',},[{'a':1,'b':'x',},],]");
  // Extra arguments beyond the fields are written by their own kinds.
  EXPECT_EQ(preview({pair, WireValue::List({}), pair}, "c_pairs"), "[{'a':1,'b':'x',},[],[1,'x',],]");
}

TEST(Preview, TextsShowTheirFirstEightyBytes) {
  const std::string hundred = std::string(80, 'a') + std::string(20, 'b');
  EXPECT_EQ(preview({WireValue::Text(hundred)}), "['" + std::string(80, 'a') + "',]");
}

TEST(Preview, StopsAtThreeHundredCharacters) {
  std::vector<WireValue> many(500, WireValue::UInt(12345));
  const std::string p = preview({WireValue::List(many)});
  ASSERT_EQ(p.size(), 303u);
  EXPECT_EQ(p.substr(300), "...");
  EXPECT_EQ(p.substr(0, 8), "[[12345,");

  std::vector<WireValue> args(400, WireValue::UInt(0));
  const std::string flat = preview(args);
  ASSERT_EQ(flat.size(), 303u);
  EXPECT_EQ(flat.substr(300), "...");

  // Characters, not bytes: escapes of non-ASCII bytes are plain characters, but a multi-byte character pushed
  // whole counts once.
  ValuePreview v;
  preview_push_text(v, std::string(299, 'x') + "\xC3\xA9" + "y");
  EXPECT_EQ(v.chars, 300u);
  EXPECT_TRUE(v.truncated);
  EXPECT_EQ(v.text, std::string(299, 'x') + "\xC3\xA9");
}

TEST(Preview, ValueAndDepthLimits) {
  ValuePreview full;
  full.nodes = kPreviewMaxNodes;
  preview_wire_value(preview_catalog(), full, WireValue::UInt(1), {}, 0);
  EXPECT_TRUE(full.truncated);
  EXPECT_EQ(full.text, "");

  ValuePreview deep;
  preview_wire_value(preview_catalog(), deep, WireValue::UInt(1), {}, kPreviewMaxDepth);
  EXPECT_TRUE(deep.truncated);
  EXPECT_EQ(deep.text, "");

  WireValue nested = WireValue::UInt(9);
  for (int i = 0; i < 40; ++i) nested = WireValue::List({nested});
  const std::string p = preview({nested});
  std::string closes;
  for (int i = 0; i < 32; ++i) closes += ",]";
  EXPECT_EQ(p, "[" + std::string(32, '[') + closes + ",]...") << "the value at depth 32 is left out";
}

TEST(PreviewFloat, WritesLikePercentG) {
  const std::pair<double, const char*> cases[] = {
      {1, "1"},        {0.5, "0.5"},       {123.4567, "123.457"}, {1.5e7, "1.5e+07"},
      {1e-5, "1e-05"}, {100000, "100000"}, {1e6, "1e+06"},        {0.0001, "0.0001"},
      {-2.5, "-2.5"},  {NAN, "nan"},       {INFINITY, "inf"},     {-INFINITY, "-inf"},
      {0, "0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(preview_float(v), text) << v;
}

TEST(PreviewJson, WritesJsonArgumentsWithVectorPositions) {
  auto args =
      zarvok::base::json_parse(R"([[1,2.5,3],[1,2,3],null,true,false,1.5,12,"it's",{"k":[1e2]},[1,2],[1,2,"x"]])");
  ASSERT_TRUE(args.has_value());
  const auto& a = *args->as_array();
  EXPECT_EQ(preview_json_args(a, 0, 9),
            "[vector(1, 2.5, 3),[1,2,3,],None,True,False,1.500,12,\"it's\",{'k':[100.000,],},[1,2,],[1,2,'x',],]");
  EXPECT_EQ(preview_json_args(std::span(a).subspan(10), 0, 0), "[[1,2,'x',],]");

  Json deep = Json(1);
  for (int i = 0; i < 40; ++i) deep = Json(zarvok::base::JsonArray{deep});
  const std::string p = preview_json_args(std::span(&deep, 1), 5, 5);
  EXPECT_EQ(p.substr(p.size() - 3), "...");
  EXPECT_EQ(p.find('1'), std::string::npos);
}

}  // namespace
}  // namespace quandel::codec
