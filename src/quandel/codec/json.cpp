#include "quandel/codec/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/strings.hpp"
#include "base/utf8.hpp"

namespace quandel::codec {

namespace {

std::unexpected<BridgeError> does_not_fit(std::string_view field_name, const Json& value) {
  return std::unexpected(BridgeError{BridgeError::Kind::DoesNotFit,
                                     fmt::format("{}: {} does not fit", field_name, zarvok::base::json_write(value))});
}

// The error of one of a call's arguments, behind the call's name.
std::unexpected<BridgeError> in_call(std::string_view name, BridgeError error) {
  error.message = fmt::format("{}: {}", name, error.message);
  return std::unexpected(std::move(error));
}

std::optional<std::uint64_t> parse_u64(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  return zarvok::base::parse_uint<std::uint64_t>(t);
}

std::optional<std::int64_t> parse_i64(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Read the magnitude unsigned so that the smallest value parses too.
  const std::optional<std::uint64_t> magnitude = zarvok::base::parse_uint<std::uint64_t>(t);
  if (!magnitude) return std::nullopt;
  const std::uint64_t m = *magnitude;
  constexpr std::uint64_t kMaxMagnitude = 9223372036854775808ull;  // 2^63
  if (negative) {
    if (m > kMaxMagnitude) return std::nullopt;
    return m == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
  }
  if (m >= kMaxMagnitude) return std::nullopt;
  return static_cast<std::int64_t>(m);
}

// A JSON number as a finite double, or none.
std::optional<double> finite_number(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  auto d = v.as_f64();
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

std::expected<WireValue, BridgeError> integer_from_json(std::string_view name, const Json& value) {
  if (const bool* b = value.as_bool()) return WireValue::UInt(*b ? 1 : 0);
  const auto* n = value.as_number();
  if (!n) return does_not_fit(name, value);
  if (auto u = parse_u64(n->text)) return WireValue::UInt(*u);
  if (auto i = parse_i64(n->text)) return WireValue::Int(*i);
  if (auto d = finite_number(value); d && std::trunc(*d) == *d && std::fabs(*d) < 9e15) {
    return WireValue::Int(static_cast<std::int64_t>(*d));
  }
  return does_not_fit(name, value);
}

std::expected<WireValue, BridgeError> vector_from_json(std::string_view name, PrimitiveType type, const Json& value) {
  const Json* source = &value;
  if (value.is_object()) {
    source = value.find("$vector");
    if (!source) source = value.find("$rotation");
    if (!source) return does_not_fit(name, value);
  }
  const auto* a = source->as_array();
  const std::size_t n = type == PrimitiveType::Vector2 ? 2 : type == PrimitiveType::Vector3 ? 3 : 4;
  if (!a || a->size() != n) return does_not_fit(name, value);
  float c[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    auto d = finite_number((*a)[i]);
    if (!d) return does_not_fit(name, value);
    c[i] = static_cast<float>(*d);  // beyond the 32-bit range this is infinite; the encoder refuses it
  }
  if (n == 2) return WireValue::Vector2(c[0], c[1]);
  if (n == 3) return WireValue::Vector3(c[0], c[1], c[2]);
  return WireValue::Rotation(c[0], c[1], c[2], c[3]);
}

std::expected<WireValue, BridgeError> structure_from_json(const ProtocolCatalog& catalog, std::string_view name,
                                                          const FieldType& type, const Json& value) {
  const Structure& s = catalog.structure(type);
  std::vector<WireValue> fields;
  if (const auto* a = value.as_array()) {
    if (a->size() != s.fields.size()) return does_not_fit(name, value);
    fields.reserve(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
      auto v = json_field_to_wire(catalog, s.fields[i], (*a)[i]);
      if (!v) return std::unexpected(std::move(v.error()));
      fields.push_back(std::move(*v));
    }
    return WireValue::Struct(std::move(fields));
  }
  if (!value.is_object()) return does_not_fit(name, value);
  fields.reserve(s.fields.size());
  for (const Field& f : s.fields) {
    const Json* entry = value.find(f.name);
    if (!entry) {
      fields.push_back(f.list ? WireValue::List({}) : default_value(catalog, f.type));
      continue;
    }
    auto v = json_field_to_wire(catalog, f, *entry);
    if (!v) return std::unexpected(std::move(v.error()));
    fields.push_back(std::move(*v));
  }
  return WireValue::Struct(std::move(fields));
}

int base64_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<WireValue, BridgeError> json_to_wire(const ProtocolCatalog& catalog, std::string_view field_name,
                                                   const FieldType& type, const Json& value) {
  if (type.is_structure()) return structure_from_json(catalog, field_name, type, value);
  switch (type.primitive) {
    case PrimitiveType::Uint8:
    case PrimitiveType::Uint16:
    case PrimitiveType::Uint32:
    case PrimitiveType::Uint64:
    case PrimitiveType::Int8:
    case PrimitiveType::Int16:
    case PrimitiveType::Int32:
    case PrimitiveType::Int64:
      return integer_from_json(field_name, value);
    case PrimitiveType::Float:
    case PrimitiveType::Double:
      if (auto d = finite_number(value)) return WireValue::Float(*d);
      return does_not_fit(field_name, value);
    case PrimitiveType::String:
      if (const auto* s = value.as_string()) return WireValue::Text(*s);
      return does_not_fit(field_name, value);
    case PrimitiveType::Bytes:
      if (const auto* s = value.as_string()) return WireValue::Bytes(WireBytes(s->begin(), s->end()));
      if (const Json* b = value.find("$bytes"); b && b->is_string()) {
        if (auto bytes = decode_base64(*b->as_string())) return WireValue::Bytes(std::move(*bytes));
      }
      return does_not_fit(field_name, value);
    case PrimitiveType::Vector2:
    case PrimitiveType::Vector3:
    case PrimitiveType::Rotation:
      return vector_from_json(field_name, type.primitive, value);
  }
  return does_not_fit(field_name, value);
}

std::expected<WireValue, BridgeError> json_field_to_wire(const ProtocolCatalog& catalog, const Field& field,
                                                         const Json& value) {
  if (!field.list) return json_to_wire(catalog, field.name, field.type, value);
  const auto* a = value.as_array();
  if (!a)
    return std::unexpected(BridgeError{BridgeError::Kind::NotAList, fmt::format("{}: expected a list", field.name)});
  std::vector<WireValue> items;
  items.reserve(a->size());
  for (const Json& element : *a) {
    auto v = json_to_wire(catalog, field.name, field.type, element);
    if (!v) return std::unexpected(std::move(v.error()));
    items.push_back(std::move(*v));
  }
  return WireValue::List(std::move(items));
}

std::expected<std::vector<std::uint8_t>, BridgeError> json_call_to_wire(const ProtocolCatalog& catalog,
                                                                        Direction direction, std::string_view name,
                                                                        std::span<const Json> args,
                                                                        const CodecLimits& limits) {
  const Protocol* protocol = nullptr;
  Group group = Group::Game;
  for (Group g : {Group::Game, Group::Login, Group::Auth}) {
    if ((protocol = find_protocol(catalog, g, direction, name))) {
      group = g;
      break;
    }
  }
  if (!protocol) {
    return std::unexpected(BridgeError{BridgeError::Kind::NoSuchMessage, fmt::format("{}: no such message", name)});
  }
  if (args.size() != protocol->fields.size()) {
    return std::unexpected(
        BridgeError{BridgeError::Kind::ArgumentCount,
                    fmt::format("{}: {} arguments for {} fields", name, args.size(), protocol->fields.size())});
  }
  std::vector<WireValue> values;
  values.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto v = json_field_to_wire(catalog, protocol->fields[i], args[i]);
    if (!v) return in_call(name, std::move(v.error()));
    values.push_back(std::move(*v));
  }
  auto bytes = encode_call(catalog, direction, group, name, values, limits);
  if (!bytes) return in_call(name, BridgeError{BridgeError::Kind::Encode, bytes.error().text()});
  return std::move(*bytes);
}

std::expected<std::vector<std::uint8_t>, BridgeError> json_call_to_wire(Direction direction, std::string_view name,
                                                                        std::span<const Json> args,
                                                                        const CodecLimits& limits) {
  return json_call_to_wire(protocol_catalog(), direction, name, args, limits);
}

Json wire_to_json(const ProtocolCatalog& catalog, const FieldType& type, const WireValue& value) {
  switch (value.kind()) {
    case WireKind::Int:
      return Json(*value.as_int());
    case WireKind::UInt:
      return Json(*value.as_uint());
    case WireKind::Float: {
      const double d = *value.as_float();
      return std::isfinite(d) ? Json(d) : Json();
    }
    case WireKind::Text:
      return Json(std::string(*value.as_text()));
    case WireKind::Bytes: {
      // Bytes as UTF-8 text, one U+FFFD per maximal invalid subpart.
      const auto& bytes = *value.as_bytes();
      const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return Json(zarvok::base::utf8_lossy(raw, zarvok::base::Utf8Replace::maximal_subpart));
    }
    case WireKind::Vector2: {
      const auto* v = value.as_vector2();
      const float c[] = {v->x, v->y};
      return floats_to_json(c);
    }
    case WireKind::Vector3: {
      const auto* v = value.as_vector3();
      const float c[] = {v->x, v->y, v->z};
      return floats_to_json(c);
    }
    case WireKind::Rotation: {
      const auto* v = value.as_rotation();
      const float c[] = {v->x, v->y, v->z, v->w};
      return floats_to_json(c);
    }
    case WireKind::List: {
      zarvok::base::JsonArray out;
      out.reserve(value.as_list()->size());
      for (const WireValue& item : *value.as_list()) out.push_back(wire_to_json(catalog, type, item));
      return Json(std::move(out));
    }
    case WireKind::Struct: {
      if (!type.is_structure()) return Json();
      const Structure& s = catalog.structure(type);
      const auto& values = *value.as_struct();
      const std::size_t n = std::min(values.size(), s.fields.size());
      zarvok::base::JsonObject out;
      out.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        out.push_back({s.fields[i].name, wire_to_json(catalog, s.fields[i].type, values[i])});
      }
      return Json(std::move(out));
    }
  }
  return Json();
}

std::vector<Json> message_to_json(const ProtocolCatalog& catalog, const DecodedMessage& message) {
  std::vector<Json> out;
  if (!message.protocol) return out;
  const auto& fields = message.protocol->fields;
  const std::size_t n = std::min(fields.size(), message.values.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(wire_to_json(catalog, fields[i].type, message.values[i]));
  return out;
}

std::vector<Json> message_to_json(const DecodedMessage& message) {
  return message_to_json(protocol_catalog(), message);
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t block = 0; block < text.size(); block += 4) {
    const bool last = block + 4 == text.size();
    std::size_t pad = 0;
    int v[4];
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[block + k];
      if (c == '=') {
        // Padding only at the end of the last block.
        if (!last || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad != 0) return std::nullopt;  // a character after "="
      v[k] = base64_index(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t bits = static_cast<std::uint32_t>(v[0]) << 18 | static_cast<std::uint32_t>(v[1]) << 12 |
                               static_cast<std::uint32_t>(v[2]) << 6 | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

Json floats_to_json(std::span<const float> values) {
  zarvok::base::JsonArray out;
  out.reserve(values.size());
  for (float f : values) {
    if (!std::isfinite(f)) {
      out.emplace_back();
      continue;
    }
    // fmt writes the shortest text that reads back to the same float ("0.1", "1e+30").
    auto number = Json::number_from_text(fmt::format("{}", f));
    out.push_back(number ? std::move(*number) : Json(static_cast<double>(f)));
  }
  return Json(std::move(out));
}

}  // namespace quandel::codec
