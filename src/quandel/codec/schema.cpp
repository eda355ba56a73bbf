#include "quandel/codec/schema.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <span>
#include <tuple>

#include "base/check.hpp"
#include "base/embedded.hpp"
#include "base/json.hpp"

namespace quandel::codec {

using zarvok::base::Json;

namespace {

constexpr std::array<std::string_view, kPrimitiveCount> kPrimitiveNames = {
    "uint8", "uint16", "uint32", "uint64", "int8",    "int16",   "int32",    "int64",
    "float", "double", "string", "bytes",  "vector2", "vector3", "rotation",
};

// ---- step 1: the document as raw records ----

struct RawField {
  std::string name;
  std::string type;
  bool list = false;
};
struct RawStructure {
  std::string name;
  std::vector<RawField> fields;
};
struct RawProtocol {
  std::string group;
  std::string direction;
  std::string name;
  std::uint32_t id = 0;
  std::vector<RawField> fields;
};
struct RawFile {
  std::uint32_t version = 0;
  std::vector<RawStructure> structures;
  std::vector<RawProtocol> protocols;
};

using RawResult = std::expected<void, std::string>;

std::string type_word(const Json& v) {
  switch (v.kind()) {
    case zarvok::base::JsonKind::null:
      return "null";
    case zarvok::base::JsonKind::boolean:
      return fmt::format("boolean `{}`", *v.as_bool() ? "true" : "false");
    case zarvok::base::JsonKind::number:
      return fmt::format("number {}", v.as_number()->text);
    case zarvok::base::JsonKind::string:
      return "string";
    case zarvok::base::JsonKind::array:
      return "sequence";
    case zarvok::base::JsonKind::object:
      return "map";
  }
  return "value";
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", type_word(v), expected);
}

RawResult read_string(const Json& v, std::string& out) {
  const std::string* s = v.as_string();
  if (!s) return std::unexpected(invalid_type(v, "a string"));
  out = *s;
  return {};
}

RawResult read_u32(const Json& v, std::uint32_t& out) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "u32"));
  auto n = v.as_u64();
  if (!n || *n > 0xFFFFFFFFull) {
    return std::unexpected(fmt::format("invalid value: {}, expected u32", type_word(v)));
  }
  out = static_cast<std::uint32_t>(*n);
  return {};
}

RawResult read_field(const Json& v, RawField& out) {
  const auto* a = v.as_array();
  if (!a) return std::unexpected(invalid_type(v, "a tuple of size 3"));
  if (a->size() != 3) {
    return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 3", a->size()));
  }
  if (auto r = read_string((*a)[0], out.name); !r) return r;
  if (auto r = read_string((*a)[1], out.type); !r) return r;
  const bool* b = (*a)[2].as_bool();
  if (!b) return std::unexpected(invalid_type((*a)[2], "a boolean"));
  out.list = *b;
  return {};
}

RawResult read_fields(const Json& v, std::vector<RawField>& out) {
  const auto* a = v.as_array();
  if (!a) return std::unexpected(invalid_type(v, "a sequence"));
  out.resize(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (auto r = read_field((*a)[i], out[i]); !r) return r;
  }
  return {};
}

// A record is an object with the named keys (unknown keys skipped) or an array of the values in key order.
// `readers` reads the value of key i.
using KeyReader = std::function<RawResult(const Json&)>;
RawResult read_record(const Json& v, std::string_view what, std::span<const std::string_view> keys,
                      std::span<const KeyReader> readers) {
  if (const auto* a = v.as_array()) {
    if (a->size() != keys.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected {} with {} elements", a->size(), what, keys.size()));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (auto r = readers[i]((*a)[i]); !r) return r;
    }
    return {};
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, what));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Json* member = v.find(keys[i]);
    if (!member) return std::unexpected(fmt::format("missing field `{}`", keys[i]));
    if (auto r = readers[i](*member); !r) return r;
  }
  return {};
}

RawResult read_structure(const Json& v, RawStructure& out) {
  static constexpr std::string_view keys[] = {"name", "fields"};
  const KeyReader readers[] = {[&](const Json& j) { return read_string(j, out.name); },
                               [&](const Json& j) { return read_fields(j, out.fields); }};
  return read_record(v, "struct RawStructure", keys, readers);
}

RawResult read_protocol(const Json& v, RawProtocol& out) {
  static constexpr std::string_view keys[] = {"group", "direction", "name", "id", "fields"};
  const KeyReader readers[] = {[&](const Json& j) { return read_string(j, out.group); },
                               [&](const Json& j) { return read_string(j, out.direction); },
                               [&](const Json& j) { return read_string(j, out.name); },
                               [&](const Json& j) { return read_u32(j, out.id); },
                               [&](const Json& j) { return read_fields(j, out.fields); }};
  return read_record(v, "struct RawProtocol", keys, readers);
}

template <typename T, typename F>
RawResult read_sequence(const Json& v, std::vector<T>& out, F&& read_one) {
  const auto* a = v.as_array();
  if (!a) return std::unexpected(invalid_type(v, "a sequence"));
  out.resize(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (auto r = read_one((*a)[i], out[i]); !r) return r;
  }
  return {};
}

RawResult read_file(const Json& v, RawFile& out) {
  static constexpr std::string_view keys[] = {"version", "structures", "protocols"};
  const KeyReader readers[] = {[&](const Json& j) { return read_u32(j, out.version); },
                               [&](const Json& j) { return read_sequence(j, out.structures, read_structure); },
                               [&](const Json& j) { return read_sequence(j, out.protocols, read_protocol); }};
  return read_record(v, "struct RawFile", keys, readers);
}

SchemaError invalid(std::string message) { return SchemaError{SchemaError::Kind::Invalid, std::move(message), 0}; }

using NameMap = std::unordered_map<std::string_view, std::uint32_t>;

std::expected<std::vector<Field>, SchemaError> resolve_fields(std::string_view owner, std::vector<RawField>& raw,
                                                              const NameMap& names) {
  std::vector<Field> fields;
  fields.reserve(raw.size());
  for (auto& f : raw) {
    FieldType type;
    if (auto p = primitive_from_name(f.type)) {
      type = FieldType::of(*p);
    } else if (auto it = names.find(f.type); it != names.end()) {
      type = FieldType::of_structure(it->second);
    } else {
      return std::unexpected(invalid(fmt::format("{}.{}: unknown type {}", owner, f.name, f.type)));
    }
    fields.push_back(Field{std::move(f.name), type, f.list});
  }
  return fields;
}

// Depth-first walk over the structure graph; a structure met again while on the current path is a cycle.
std::expected<void, SchemaError> check_structure_cycles(const std::vector<Structure>& structures) {
  enum class Mark : std::uint8_t { Unvisited, OnPath, Finished };
  std::vector<Mark> marks(structures.size(), Mark::Unvisited);
  // An explicit stack keeps a long chain of structures from exhausting the thread's stack.
  struct Frame {
    std::uint32_t index;
    std::size_t next_field;
  };
  for (std::uint32_t root = 0; root < structures.size(); ++root) {
    if (marks[root] == Mark::Finished) continue;
    std::vector<Frame> stack{{root, 0}};
    marks[root] = Mark::OnPath;
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& fields = structures[top.index].fields;
      if (top.next_field == fields.size()) {
        marks[top.index] = Mark::Finished;
        stack.pop_back();
        continue;
      }
      const Field& f = fields[top.next_field++];
      if (!f.type.is_structure()) continue;
      const std::uint32_t child = f.type.structure;
      if (marks[child] == Mark::OnPath) {
        return std::unexpected(invalid(fmt::format("structure {} contains itself", structures[child].name)));
      }
      if (marks[child] == Mark::Finished) continue;
      marks[child] = Mark::OnPath;
      stack.push_back({child, 0});
    }
  }
  return {};
}

std::size_t hash_mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

}  // namespace

std::string_view primitive_name(PrimitiveType t) { return kPrimitiveNames[static_cast<std::size_t>(t)]; }

std::optional<PrimitiveType> primitive_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kPrimitiveNames.size(); ++i) {
    if (kPrimitiveNames[i] == name) return static_cast<PrimitiveType>(i);
  }
  return std::nullopt;
}

std::string_view group_name(Group g) {
  switch (g) {
    case Group::Auth:
      return "Auth";
    case Group::Login:
      return "Login";
    case Group::Game:
      return "Game";
  }
  return "?";
}

std::size_t ProtocolCatalog::KeyHash::operator()(const IdKey& k) const noexcept {
  return hash_mix(std::hash<std::uint32_t>{}(k.id),
                  static_cast<std::size_t>(k.direction) * 4 + static_cast<std::size_t>(k.group));
}

std::size_t ProtocolCatalog::KeyHash::operator()(const NameKey& k) const noexcept {
  return hash_mix(std::hash<std::string_view>{}(k.name),
                  static_cast<std::size_t>(k.direction) * 4 + static_cast<std::size_t>(k.group));
}

std::string SchemaError::to_string() const {
  switch (kind) {
    case Kind::Json:
      return fmt::format("Json(\"{}\")", message);
    case Kind::Version:
      return fmt::format("Version({})", version);
    case Kind::Invalid:
      return fmt::format("Invalid(\"{}\")", message);
  }
  return message;
}

namespace {

// The most bytes one value of a primitive takes, or 0 when it has no bound (strings and byte strings).
constexpr std::size_t primitive_most_bytes(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::Uint8:
    case PrimitiveType::Int8:
      return 1;
    case PrimitiveType::Uint16:
    case PrimitiveType::Int16:
      return 3;
    case PrimitiveType::Uint32:
    case PrimitiveType::Int32:
      return 5;
    case PrimitiveType::Uint64:
    case PrimitiveType::Int64:
      return 10;
    case PrimitiveType::Float:
      return 4;
    case PrimitiveType::Double:
      return 8;
    case PrimitiveType::Vector2:
      return 8;
    case PrimitiveType::Vector3:
      return 12;
    case PrimitiveType::Rotation:
      return 16;
    case PrimitiveType::String:
    case PrimitiveType::Bytes:
      return 0;
  }
  return 0;
}

// Fills in every structure's layout; the structures have no cycles.
void lay_out_structures(std::vector<Structure>& structures) {
  for (Structure& s : structures) {
    StructureLayout& l = s.layout;
    l.plain = std::ranges::none_of(s.fields, [](const Field& f) { return f.list || f.type.is_structure(); });
    if (!l.plain) continue;
    l.most_bytes = 0;
    bool bounded = true;
    for (const Field& f : s.fields) {
      l.primitives.push_back(f.type.primitive);
      const std::size_t k = primitive_most_bytes(f.type.primitive);
      bounded = bounded && k != 0;
      l.most_bytes += k;
    }
    if (!bounded) l.most_bytes = 0;
  }
  // Whether a value takes no bytes, memoised over the acyclic structure graph.
  std::vector<signed char> memo(structures.size(), -1);
  auto no_bytes = [&](auto& self, std::uint32_t i) -> bool {
    if (memo[i] < 0) {
      memo[i] = std::ranges::all_of(structures[i].fields, [&](const Field& f) {
        return !f.list && f.type.is_structure() && self(self, f.type.structure);
      });
    }
    return memo[i] != 0;
  };
  for (std::uint32_t i = 0; i < structures.size(); ++i) structures[i].layout.takes_no_bytes = no_bytes(no_bytes, i);
}

}  // namespace

std::expected<ProtocolCatalog, SchemaError> parse_catalog(std::string_view document) {
  // 1. The whole document as raw records.
  auto json = zarvok::base::json_parse(document);
  if (!json) return std::unexpected(SchemaError{SchemaError::Kind::Json, json.error().to_string(), 0});
  RawFile raw;
  if (auto r = read_file(*json, raw); !r) {
    return std::unexpected(SchemaError{SchemaError::Kind::Json, r.error(), 0});
  }
  // 2. The version.
  if (raw.version != 1) return std::unexpected(SchemaError{SchemaError::Kind::Version, {}, raw.version});

  ProtocolCatalog catalog;
  // 3. Structure names.
  NameMap names;
  for (std::uint32_t i = 0; i < raw.structures.size(); ++i) {
    if (!names.emplace(raw.structures[i].name, i).second) {
      return std::unexpected(invalid(fmt::format("structure {} defined twice", raw.structures[i].name)));
    }
  }
  // 4. Structure fields.
  catalog.structures.reserve(raw.structures.size());
  for (auto& s : raw.structures) {
    auto fields = resolve_fields(s.name, s.fields, names);
    if (!fields) return std::unexpected(fields.error());
    catalog.structures.push_back(Structure{s.name, std::move(*fields), {}});
  }
  // 5. No structure contains itself.
  if (auto r = check_structure_cycles(catalog.structures); !r) return std::unexpected(r.error());
  lay_out_structures(catalog.structures);
  // 6. Protocols.
  catalog.protocols.reserve(raw.protocols.size());
  for (auto& p : raw.protocols) {
    Protocol out;
    if (p.group == "auth") {
      out.group = Group::Auth;
    } else if (p.group == "login") {
      out.group = Group::Login;
    } else if (p.group == "game") {
      out.group = Group::Game;
    } else {
      return std::unexpected(invalid(fmt::format("unknown group {}", p.group)));
    }
    if (p.direction == "client_to_server") {
      out.direction = Direction::ClientToServer;
    } else if (p.direction == "server_to_client") {
      out.direction = Direction::ServerToClient;
    } else {
      return std::unexpected(invalid(fmt::format("unknown direction {}", p.direction)));
    }
    auto fields = resolve_fields(p.name, p.fields, names);
    if (!fields) return std::unexpected(fields.error());
    out.fields = std::move(*fields);
    out.name = std::move(p.name);
    out.id = p.id;
    catalog.protocols.push_back(std::move(out));
  }
  // 7. Sorted by (group, direction, id); equal keys keep their document order.
  {
    std::vector<std::size_t> order(catalog.protocols.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto& ps = catalog.protocols;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::tuple(ps[a].group, ps[a].direction, ps[a].id, a) <
             std::tuple(ps[b].group, ps[b].direction, ps[b].id, b);
    });
    std::vector<Protocol> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(std::move(catalog.protocols[i]));
    catalog.protocols = std::move(sorted);
  }
  // 8. The maps; by name, the lowest id of a shared name wins because the walk is in id order.
  catalog.by_id.reserve(catalog.protocols.size());
  catalog.by_name.reserve(catalog.protocols.size());
  for (std::size_t i = 0; i < catalog.protocols.size(); ++i) {
    const Protocol& p = catalog.protocols[i];
    if (!catalog.by_id.emplace(ProtocolCatalog::IdKey{p.direction, p.group, p.id}, i).second) {
      return std::unexpected(invalid(fmt::format("message id {} used twice in {}", p.id, group_name(p.group))));
    }
    catalog.by_name.emplace(ProtocolCatalog::NameKey{p.direction, p.group, p.name}, i);
  }
  return catalog;
}

const ProtocolCatalog& protocol_catalog() {
  static const ProtocolCatalog catalog = [] {
    auto file = zarvok::base::embedded_file("protocol/catalog.json");
    auto parsed = parse_catalog(file.found ? file.text() : std::string_view{});
    if (!parsed) zarvok::base::fatal("embedded schema is valid: {}", parsed.error().to_string());
    return std::move(*parsed);
  }();
  return catalog;
}

const Protocol* find_protocol(const ProtocolCatalog& catalog, Group group, Direction direction, std::string_view name) {
  auto it = catalog.by_name.find(ProtocolCatalog::NameKey{direction, group, name});
  return it == catalog.by_name.end() ? nullptr : &catalog.protocols[it->second];
}

const Protocol* find_protocol_by_id(const ProtocolCatalog& catalog, Group group, Direction direction,
                                    std::uint32_t id) {
  auto it = catalog.by_id.find(ProtocolCatalog::IdKey{direction, group, id});
  return it == catalog.by_id.end() ? nullptr : &catalog.protocols[it->second];
}

}  // namespace quandel::codec
