// The protocol catalogue: every call between the game and its servers, with its group, direction, numeric id
// and typed fields, and the named structures those fields use. The embedded document is parsed once, on first
// use, and is read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quandel::codec {

// The primitive field types, numbered in their catalogue order.
enum class PrimitiveType : std::uint8_t {
  Uint8 = 0,
  Uint16,
  Uint32,
  Uint64,
  Int8,
  Int16,
  Int32,
  Int64,
  Float,
  Double,
  String,
  Bytes,
  Vector2,
  Vector3,
  Rotation,
};
inline constexpr std::size_t kPrimitiveCount = 15;

// "uint8", "vector3", ...
std::string_view primitive_name(PrimitiveType t);
// The primitive whose type name is exactly `name`, or none.
std::optional<PrimitiveType> primitive_from_name(std::string_view name);

enum class Group : std::uint8_t { Auth = 0, Login = 1, Game = 2 };
enum class Direction : std::uint8_t { ClientToServer = 0, ServerToClient = 1 };

// "Auth", "Login", "Game".
std::string_view group_name(Group g);

// A field's type: a primitive, or a structure given by its index in ProtocolCatalog::structures.
struct FieldType {
  enum class Kind : std::uint8_t { Primitive, Structure };
  Kind kind = Kind::Primitive;
  PrimitiveType primitive = PrimitiveType::Uint8;
  std::uint32_t structure = 0;

  static FieldType of(PrimitiveType p) { return {Kind::Primitive, p, 0}; }
  static FieldType of_structure(std::uint32_t index) { return {Kind::Structure, PrimitiveType::Uint8, index}; }
  bool is_structure() const { return kind == Kind::Structure; }
  friend bool operator==(const FieldType&, const FieldType&) = default;
};

struct Field {
  std::string name;
  FieldType type;
  bool list = false;
};

// How values of a structure are written and read, worked out once when the catalogue loads.
struct StructureLayout {
  bool plain = false;                     // every field is a single primitive
  std::vector<PrimitiveType> primitives;  // plain: the fields' types, in field order
  std::size_t most_bytes = 0;             // plain and no string or bytes field: the most bytes one value takes; else 0
  bool takes_no_bytes = false;            // every field is a single value of such a structure (or there is none)
};

struct Structure {
  std::string name;
  std::vector<Field> fields;
  StructureLayout layout;  // filled in by parse_catalog
};

struct Protocol {
  std::string name;
  std::vector<Field> fields;
  std::uint32_t id = 0;
  Direction direction = Direction::ClientToServer;
  Group group = Group::Game;
};

struct ProtocolCatalog {
  std::vector<Structure> structures;  // document order
  std::vector<Protocol> protocols;    // sorted by (group, direction, id)

  struct IdKey {
    Direction direction;
    Group group;
    std::uint32_t id;
    friend bool operator==(const IdKey&, const IdKey&) = default;
  };
  struct NameKey {
    Direction direction;
    Group group;
    std::string_view name;  // points into protocols[i].name
    friend bool operator==(const NameKey&, const NameKey&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const IdKey& k) const noexcept;
    std::size_t operator()(const NameKey& k) const noexcept;
  };
  std::unordered_map<IdKey, std::size_t, KeyHash> by_id;
  std::unordered_map<NameKey, std::size_t, KeyHash> by_name;

  ProtocolCatalog() = default;
  // The maps point into the protocols' names: a catalogue moves, it never copies.
  ProtocolCatalog(const ProtocolCatalog&) = delete;
  ProtocolCatalog& operator=(const ProtocolCatalog&) = delete;
  ProtocolCatalog(ProtocolCatalog&&) = default;
  ProtocolCatalog& operator=(ProtocolCatalog&&) = default;

  const Structure& structure(const FieldType& t) const { return structures[t.structure]; }
};

struct SchemaError {
  enum class Kind : std::uint8_t { Json, Version, Invalid };
  Kind kind = Kind::Invalid;
  std::string message;        // Json: the reader's error; Invalid: the reason
  std::uint32_t version = 0;  // Version: the version found

  // Json("..."), Version(2), Invalid("...").
  std::string to_string() const;
};

// Parses and validates a catalogue document.
std::expected<ProtocolCatalog, SchemaError> parse_catalog(std::string_view document);

// The process's catalogue, parsed from the embedded document on first use (concurrent first callers wait).
// An invalid embedded document is a defect of the build: the process stops with "embedded schema is valid: ...".
const ProtocolCatalog& protocol_catalog();

// Lookups; nullptr when there is no such call. Names compare byte for byte; among calls that share a name in
// one group and direction, the one with the lowest id is found.
const Protocol* find_protocol(const ProtocolCatalog& catalog, Group group, Direction direction, std::string_view name);
const Protocol* find_protocol_by_id(const ProtocolCatalog& catalog, Group group, Direction direction, std::uint32_t id);

}  // namespace quandel::codec
