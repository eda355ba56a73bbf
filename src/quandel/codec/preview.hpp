// Short, bounded previews of call arguments for the test log, written like the script runtime's literals:
// None, True, quoted texts, lists in square brackets, dictionaries in braces. A preview never grows past 300
// characters (then "..." is appended) and never visits more than 1024 values, whatever the arguments hold.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "quandel/codec/schema.hpp"
#include "quandel/codec/wire_value.hpp"

namespace quandel::codec {

inline constexpr std::uint64_t kPreviewMaxChars = 300;
inline constexpr std::uint64_t kPreviewMaxNodes = 1024;
inline constexpr std::uint32_t kPreviewMaxDepth = 32;
inline constexpr std::size_t kPreviewTextBytes = 80;

struct ValuePreview {
  std::string text;
  std::uint64_t chars = 0;  // characters written (not bytes)
  std::uint64_t nodes = 0;  // values visited
  bool truncated = false;   // something was left out
};

// What is known of a value's field type.
struct PreviewHint {
  enum class Kind : std::uint8_t { Primitive = 0, Structure = 1, Unknown = 2 };
  Kind kind = Kind::Unknown;
  std::uint32_t structure = 0;  // index into the catalogue's structures, for Structure

  static PreviewHint of(const FieldType& t) {
    return t.is_structure() ? PreviewHint{Kind::Structure, t.structure} : PreviewHint{Kind::Primitive, 0};
  }
};

// Appends one character at a time; at 300 characters sets `truncated` and stops.
void preview_push_text(ValuePreview& p, std::string_view text);
// Appends a quoted literal of the first 80 bytes.
void preview_text(ValuePreview& p, std::string_view bytes);
void preview_wire_value(const ProtocolCatalog& catalog, ValuePreview& p, const WireValue& value, PreviewHint hint,
                        std::uint32_t depth);
// name(a, b, c)
void preview_floats(ValuePreview& p, std::string_view name, std::span<const float> values);
// The preview of a call's arguments, typed by the catalogue's Game entry of that name and direction when there is
// one.
std::string preview_call_args(std::string_view name, Direction direction, std::span<const WireValue> args);
std::string preview_call_args(const ProtocolCatalog& catalog, std::string_view name, Direction direction,
                              std::span<const WireValue> args);
// The preview of JSON arguments; an argument at position p or q that is an array of three finite numbers is
// written as vector(x, y, z).
std::string preview_json_args(std::span<const zarvok::base::Json> args, std::size_t p, std::size_t q);

// One JSON value at a depth.
void preview_json_value(ValuePreview& p, const zarvok::base::Json& value, std::uint32_t depth);
// A double as C's "%g" writes it: six significant digits, "nan", "inf", "-inf".
std::string preview_float(double v);

}  // namespace quandel::codec
