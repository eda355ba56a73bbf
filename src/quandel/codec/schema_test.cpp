#include "quandel/codec/schema.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quandel/codec/lobby_calls.hpp"

namespace quandel::codec {
namespace {

// A document with the given structure and protocol records (JSON texts).
std::string doc(std::string structures, std::string protocols, std::string version = "1") {
  return "{\"version\":" + version + ",\"structures\":[" + structures + "],\"protocols\":[" + protocols + "]}";
}

std::string proto(std::string name, std::string id, std::string fields = "", std::string group = "game",
                  std::string direction = "client_to_server") {
  return "{\"group\":\"" + group + "\",\"direction\":\"" + direction + "\",\"name\":\"" + name + "\",\"id\":" + id +
         ",\"fields\":[" + fields + "]}";
}

std::string strct(std::string name, std::string fields) {
  return "{\"name\":\"" + name + "\",\"fields\":[" + fields + "]}";
}

struct Failure {
  const char* what;
  std::string document;
  SchemaError::Kind kind;
  std::string message;  // for Invalid; empty to skip
  std::uint32_t version = 0;
};

TEST(ParseCatalog, RefusesBadDocumentsWithTheFirstFailure) {
  const Failure cases[] = {
      {"malformed JSON", "{\"version\":1,", SchemaError::Kind::Json, ""},
      {"text after the object", doc("", "") + " x", SchemaError::Kind::Json, ""},
      {"missing key", "{\"version\":1,\"structures\":[]}", SchemaError::Kind::Json, ""},
      {"version 2", doc("", "", "2"), SchemaError::Kind::Version, "", 2},
      {"negative version", doc("", "", "-1"), SchemaError::Kind::Json, ""},
      {"version above u32", doc("", "", "4294967296"), SchemaError::Kind::Json, ""},
      {"version 2 with a malformed record", doc("", "{\"name\":1}", "2"), SchemaError::Kind::Json, ""},
      {"id above u32", doc("", proto("s_a", "4294967296")), SchemaError::Kind::Json, ""},
      {"triple of two", doc(strct("A", "[\"x\",\"uint8\"]"), ""), SchemaError::Kind::Json, ""},
      {"triple of four", doc(strct("A", "[\"x\",\"uint8\",false,1]"), ""), SchemaError::Kind::Json, ""},
      {"list flag 0", doc(strct("A", "[\"x\",\"uint8\",0]"), ""), SchemaError::Kind::Json, ""},
      {"list flag text", doc(strct("A", "[\"x\",\"uint8\",\"false\"]"), ""), SchemaError::Kind::Json, ""},
      {"structure twice", doc(strct("A", "") + "," + strct("A", ""), ""), SchemaError::Kind::Invalid,
       "structure A defined twice"},
      {"type differing in case", doc(strct("S", "[\"f\",\"Uint8\",false]"), ""), SchemaError::Kind::Invalid,
       "S.f: unknown type Uint8"},
      {"unknown type in a protocol", doc("", proto("s_a", "1", "[\"g\",\"nope\",true]")), SchemaError::Kind::Invalid,
       "s_a.g: unknown type nope"},
      {"structure holding itself", doc(strct("A", "[\"a\",\"A\",false]"), ""), SchemaError::Kind::Invalid,
       "structure A contains itself"},
      {"structure listing itself", doc(strct("A", "[\"a\",\"A\",true]"), ""), SchemaError::Kind::Invalid,
       "structure A contains itself"},
      {"ring A B A", doc(strct("A", "[\"b\",\"B\",false]") + "," + strct("B", "[\"a\",\"A\",true]"), ""),
       SchemaError::Kind::Invalid, "structure A contains itself"},
      {"group with a capital", doc("", proto("s_a", "1", "", "Game")), SchemaError::Kind::Invalid,
       "unknown group Game"},
      {"unknown direction", doc("", proto("s_a", "1", "", "game", "sideways")), SchemaError::Kind::Invalid,
       "unknown direction sideways"},
      {"same id twice", doc("", proto("s_a", "5") + "," + proto("s_b", "5")), SchemaError::Kind::Invalid,
       "message id 5 used twice in Game"},
      {"same id twice in auth", doc("", proto("s_a", "5", "", "auth") + "," + proto("s_b", "5", "", "auth")),
       SchemaError::Kind::Invalid, "message id 5 used twice in Auth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_catalog(c.document);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << r.error().to_string();
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    if (c.kind == SchemaError::Kind::Version) {
      EXPECT_EQ(r.error().version, c.version);
    }
  }
}

TEST(ParseCatalog, ErrorsPrintTheirKind) {
  EXPECT_EQ(parse_catalog(doc("", "", "2")).error().to_string(), "Version(2)");
  EXPECT_EQ(parse_catalog(doc(strct("A", "") + "," + strct("A", ""), "")).error().to_string(),
            "Invalid(\"structure A defined twice\")");
  auto json = parse_catalog("{\"version\":1,\"structures\":[]}");
  EXPECT_EQ(json.error().to_string().rfind("Json(", 0), 0u);
  EXPECT_NE(json.error().message.find("protocols"), std::string::npos) << "a missing key is named";
}

TEST(ParseCatalog, AcceptsUnknownKeysArraysAndForwardReferences) {
  const std::string d =
      "{\"catalog_generated_at\":\"2026-01-01T00:00:00.000000+00:00\",\"extra\":{\"a\":[1]},\"version\":1,"
      "\"structures\":[{\"fields\":[[\"b\",\"B\",true]],\"name\":\"A\",\"note\":1},[\"B\",[[\"x\",\"uint8\",false]]],"
      "{\"name\":\"uint8\",\"fields\":[[\"s\",\"string\",false]]}],"
      "\"protocols\":[[\"game\",\"server_to_client\",\"c_a\",7,[[\"a\",\"A\",false],[\"p\",\"uint8\",false]]],"
      "{\"id\":3,\"fields\":[],\"name\":\"s_a\",\"group\":\"login\",\"direction\":\"client_to_server\",\"z\":null}]}";
  auto r = parse_catalog(d);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const ProtocolCatalog& c = *r;
  ASSERT_EQ(c.structures.size(), 3u);
  EXPECT_EQ(c.structures[0].fields[0].type, FieldType::of_structure(1));  // A refers to B, defined after it
  EXPECT_TRUE(c.structures[0].fields[0].list);
  const Protocol* p = find_protocol(c, Group::Game, Direction::ServerToClient, "c_a");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->id, 7u);
  // A structure named like a primitive cannot be referred to: the primitive wins.
  EXPECT_EQ(p->fields[1].type, FieldType::of(PrimitiveType::Uint8));
  const Protocol* empty = find_protocol(c, Group::Login, Direction::ClientToServer, "s_a");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->fields.empty());
}

TEST(ParseCatalog, SortsAndLooksUpByGroupDirectionAndId) {
  auto r = parse_catalog(doc("", proto("c_logout", "203", "", "game", "server_to_client") + "," +
                                     proto("c_logout", "9", "", "game", "server_to_client") + "," + proto("s_x", "9") +
                                     "," + proto("s_x", "9", "", "login") + "," + proto("s_y", "1", "", "auth")));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const ProtocolCatalog& c = *r;
  // (group, direction, id) ascending.
  std::vector<std::pair<Group, std::uint32_t>> order;
  for (const auto& p : c.protocols) order.emplace_back(p.group, p.id);
  const std::vector<std::pair<Group, std::uint32_t>> expected = {
      {Group::Auth, 1}, {Group::Login, 9}, {Group::Game, 9}, {Group::Game, 9}, {Group::Game, 203}};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(c.protocols[2].direction, Direction::ClientToServer);

  // A shared name is found with its lowest id; both ids are found by id.
  EXPECT_EQ(find_protocol(c, Group::Game, Direction::ServerToClient, "c_logout")->id, 9u);
  EXPECT_NE(find_protocol_by_id(c, Group::Game, Direction::ServerToClient, 203), nullptr);
  EXPECT_EQ(find_protocol_by_id(c, Group::Game, Direction::ServerToClient, 203)->name, "c_logout");
  // Lookups name the group and the direction.
  EXPECT_EQ(find_protocol(c, Group::Game, Direction::ClientToServer, "c_logout"), nullptr);
  EXPECT_EQ(find_protocol(c, Group::Auth, Direction::ClientToServer, "s_x"), nullptr);
  EXPECT_EQ(find_protocol_by_id(c, Group::Login, Direction::ClientToServer, 9)->name, "s_x");
  EXPECT_EQ(find_protocol(c, Group::Game, Direction::ClientToServer, "s_x "), nullptr);
}

TEST(ProtocolCatalog, EmbeddedDocumentParsesOnceForEveryThread) {
  std::vector<const ProtocolCatalog*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &protocol_catalog(); });
  for (auto& t : threads) t.join();
  for (const auto* c : seen) EXPECT_EQ(c, seen[0]);
  const ProtocolCatalog& c = protocol_catalog();
  EXPECT_EQ(c.structures.size(), 151u);

  // Calls whose ids and fields are stated in the table.
  const Protocol* add = find_protocol(c, Group::Game, Direction::ClientToServer, "s_relation_add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->id, 1601u);
  ASSERT_EQ(add->fields.size(), 3u);
  EXPECT_EQ(add->fields[2].type, FieldType::of(PrimitiveType::String));
  EXPECT_EQ(find_protocol(c, Group::Game, Direction::ServerToClient, "c_logout")->id, 9u);
  EXPECT_NE(find_protocol_by_id(c, Group::Game, Direction::ServerToClient, 203), nullptr);
  EXPECT_EQ(find_protocol(c, Group::Auth, Direction::ServerToClient, "c_auth_error")->id, 206u);
  // The structure of the vehicle datagram, in its wire order.
  const Structure* vehicle = nullptr;
  for (const auto& s : c.structures) {
    if (s.name == "vehicle_state") vehicle = &s;
  }
  ASSERT_NE(vehicle, nullptr);
  ASSERT_EQ(vehicle->fields.size(), 10u);
  EXPECT_EQ(vehicle->fields[4].type, FieldType::of(PrimitiveType::Rotation));

  // Every lobby call is a client game call of the catalogue.
  for (std::string_view name : lobby_calls()) {
    EXPECT_NE(find_protocol(c, Group::Game, Direction::ClientToServer, name), nullptr) << name;
  }
}

// The document and its provenance table agree, and the document passes the reader's rules as the generator
// checks them.
TEST(ProtocolCatalog, DataFileMatchesItsTable) {
  const std::string command =
      std::string(ZARVOK_SYSTEM_PYTHON) + " " + ZARVOK_SOURCE_DIR + "/tools/catalog/catalog.py check > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace quandel::codec
