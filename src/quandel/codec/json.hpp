// The JSON bridge: call arguments between JSON values and WireValues, guided by the catalogue's field types.
//
// JSON to wire accepts, per field type: integers as booleans, integral number texts or whole doubles below 9e15
// in magnitude; floats as finite numbers; texts as strings; bytes as strings (their UTF-8) or {"$bytes": base64};
// vectors and rotations as arrays of 2, 3 or 4 numbers, bare or under "$vector" / "$rotation"; structures as an
// array of every field or an object by field name (missing fields take their defaults). Range checks are the
// encoder's.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "quandel/codec/schema.hpp"
#include "quandel/codec/wire.hpp"
#include "quandel/codec/wire_value.hpp"

namespace quandel::codec {

using zarvok::base::Json;

// Why JSON arguments did not become a call. `message` is the whole text, the value's or field's name first
// ("n: null does not fit", "tags: expected a list") and, for a call, the call's name before that ("s_two: n: null
// does not fit", "s_none: no such message", "s_two: 1 arguments for 2 fields", "s_two: ids: value out of range").
struct BridgeError {
  enum class Kind : std::uint8_t {
    DoesNotFit = 0,     // a value the field type cannot take
    NotAList = 1,       // a list field given something else
    NoSuchMessage = 2,  // no call of that name in the direction
    ArgumentCount = 3,  // not one argument per field
    Encode = 4,         // the encoder refused the values (its text follows the name)
  };
  Kind kind = Kind::DoesNotFit;
  std::string message;

  const std::string& text() const { return message; }
  friend bool operator==(const BridgeError&, const BridgeError&) = default;
};

// One value of a field type; `field_name` only names the value in errors ("{name}: {json} does not fit").
std::expected<WireValue, BridgeError> json_to_wire(const ProtocolCatalog& catalog, std::string_view field_name,
                                                   const FieldType& type, const Json& value);
// One field's value, a JSON array for a list field.
std::expected<WireValue, BridgeError> json_field_to_wire(const ProtocolCatalog& catalog, const Field& field,
                                                         const Json& value);
// The encoded call, the name looked up in the Game, then Login, then Auth group of the direction.
std::expected<std::vector<std::uint8_t>, BridgeError> json_call_to_wire(Direction direction, std::string_view name,
                                                                        std::span<const Json> args,
                                                                        const CodecLimits& limits);
// As json_call_to_wire, against a given catalogue.
std::expected<std::vector<std::uint8_t>, BridgeError> json_call_to_wire(const ProtocolCatalog& catalog,
                                                                        Direction direction, std::string_view name,
                                                                        std::span<const Json> args,
                                                                        const CodecLimits& limits);

Json wire_to_json(const ProtocolCatalog& catalog, const FieldType& type, const WireValue& value);
// One JSON value per field of a decoded call, in field order.
std::vector<Json> message_to_json(const DecodedMessage& message);
std::vector<Json> message_to_json(const ProtocolCatalog& catalog, const DecodedMessage& message);

// Standard base64 with padding, no white space.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Each component as the shortest text that reads back to the same 32-bit float; null when not finite.
Json floats_to_json(std::span<const float> values);

}  // namespace quandel::codec

template <>
struct fmt::formatter<quandel::codec::BridgeError> : fmt::formatter<std::string_view> {
  auto format(const quandel::codec::BridgeError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
